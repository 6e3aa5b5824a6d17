/*
 * Reads and writes the program's settings file through ProfileFile: the "Corvane" section holds
 * the program settings and the first monitor, its "Monitors" key lists the ids of further
 * monitors, and each listed id has its own "Monitor <id>" section. Rows are read and written
 * through forEachSetting over the settings table, with holds() choosing a section's rows, so
 * settingKeys(), readSection() and sectionChanges() depend on walking the rows in one order.
 * Loading keeps defaults for unreadable values, skips bad or repeated ids with a capped number of
 * warning lines, and keeps the part of the list past the monitor limit as raw text. Saving reads
 * the file again, writes all sections in one apply() and puts the unread text back after the kept
 * ids.
 */
#include "settings/settings_file.h"

#include "settings/monitor_ids.h"
#include "settings/profile_file.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QStringTokenizer>

#include <algorithm>
#include <array>
#include <chrono>
#include <limits>
#include <utility>

namespace {

const QString section = QStringLiteral("Corvane");
const QString monitorsKey = QStringLiteral("Monitors");
// Lines about skipped monitors beyond this are counted, not listed: a
// hostile list must not flood the terminal or the window.
constexpr qsizetype maxSkippedLines = 20;

// The rows a section holds: every row in "Corvane", the monitor's rows in a
// monitor's own section.
enum class SectionRows { All, Monitor };

// The main section holds program and monitor rows alike; a monitor's section holds only rows whose
// scope is Monitor.
bool holds(SectionRows rows, const SettingRow &row)
{
    return rows == SectionRows::All || row.scope == SettingScope::Monitor;
}

// The keys of a section, in table order.
QList<QStringView> settingKeys(SectionRows rows)
{
    QList<QStringView> keys;
    // A default StoredSettings only gives forEachSetting something to visit; just the rows' keys
    // are kept.
    StoredSettings values;
    forEachSetting(values, [&](const SettingRow &row, const auto &) {
        if (holds(rows, row))
            keys << row.key;
    });
    return keys;
}

// A value as the file holds it; booleans are the integers 0 and 1.
QString valueText(const QString &value)
{
    return value;
}
QString valueText(int value)
{
    return profileIntegerText(value);
}
QString valueText(bool value)
{
    return profileBoolText(value);
}

// Reads one value, or leaves the default in place when it cannot be read.
void readValue(const std::optional<QString> &text, QString &value)
{
    value = text.value_or(value);
}
// A number out of the setting's range counts as unreadable.
void readValue(const SettingRow &row, const std::optional<QString> &text, int &value)
{
    // profileInteger gives the current value back when the text is missing or no integer, so the
    // default survives.
    const int read = profileInteger(text, value);
    // A Clamped row keeps any integer read; for other rows a number outside lowest..highest keeps
    // the default, e.g. with range 1..60 the text "90" leaves the value as it was.
    if (row.kind == SettingKind::Clamped || (read >= row.lowest && read <= row.highest))
        value = read;
}
void readValue(const std::optional<QString> &text, bool &value)
{
    value = profileBool(text, value);
}
// For int the non-template overload is the better match, so only text and boolean values pass
// through here, with the row dropped.
template <typename Value> void readValue(const SettingRow &, const std::optional<QString> &text, Value &value)
{
    readValue(text, value);
}

// Reads the table's settings from a section's texts (in settingKeys() order).
StoredSettings readSection(const QList<std::optional<QString>> &text, SectionRows rows)
{
    StoredSettings values;
    qsizetype index = 0;
    forEachSetting(values, [&](const SettingRow &row, auto &value) {
        // index moves only on held rows, so `text` must come from settingKeys() with the same
        // `rows`; a shorter list would be read past its end.
        if (holds(rows, row))
            readValue(row, text[index++], value);
    });
    return values;
}

// The changes that write a section's settings; the password by filePassword.
QList<ProfileFile::Change> sectionChanges(const StoredSettings &values, SectionRows rows, FilePassword filePassword)
{
    QList<ProfileFile::Change> changes;
    forEachSetting(values, [&](const SettingRow &row, const auto &value) {
        if (!holds(rows, row))
            return;
        if constexpr (std::is_same_v<std::decay_t<decltype(value)>, QString>) {
            // An OptionalText row left empty is removed from the file rather than written as an
            // empty value.
            if (row.kind == SettingKind::OptionalText && value.isEmpty()) {
                changes.append({row.key, std::nullopt});
                return;
            }
        }
        // A Secret row under any other FilePassword gets no change, so whatever line the file has
        // for it stays as it is.
        if (row.kind != SettingKind::Secret)
            changes.append({row.key, valueText(value)});
        else if (filePassword == FilePassword::Remove)
            changes.append({row.key, std::nullopt}); // never written: the credential store holds it
    });
    return changes;
}

QString writeFailure(const QString &path)
{
    return QStringLiteral("Unable to write to %1.").arg(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()));
}

// The interval box's range, from the table.
std::pair<int, int> intervalRange()
{
    std::pair<int, int> range;
    StoredSettings values;
    forEachSetting(values, [&](const SettingRow &row, const auto &value) {
        // The interval row is found by comparing the visited value's address with values.interval.
        if (static_cast<const void *>(&value) == &values.interval)
            range = {row.lowest, row.highest};
    });
    return range;
}

// The keys Condition1... and Degraded1..., in order.
constexpr std::array<QString StoredSettings::*, 20> conditionMembers{
    &StoredSettings::condition1,  &StoredSettings::condition2,  &StoredSettings::condition3,
    &StoredSettings::condition4,  &StoredSettings::condition5,  &StoredSettings::condition6,
    &StoredSettings::condition7,  &StoredSettings::condition8,  &StoredSettings::condition9,
    &StoredSettings::condition10, &StoredSettings::condition11, &StoredSettings::condition12,
    &StoredSettings::condition13, &StoredSettings::condition14, &StoredSettings::condition15,
    &StoredSettings::condition16, &StoredSettings::condition17, &StoredSettings::condition18,
    &StoredSettings::condition19, &StoredSettings::condition20};
constexpr std::array<QString StoredSettings::*, 10> degradedMembers{
    &StoredSettings::degraded1, &StoredSettings::degraded2, &StoredSettings::degraded3, &StoredSettings::degraded4,
    &StoredSettings::degraded5, &StoredSettings::degraded6, &StoredSettings::degraded7, &StoredSettings::degraded8,
    &StoredSettings::degraded9, &StoredSettings::degraded10};

// A list keeps each text at its key's place (an empty key between two set
// ones stays empty), so a message can name the key; the empty end is cut.
template <std::size_t N>
QStringList textsOf(const StoredSettings &values, const std::array<QString StoredSettings::*, N> &members)
{
    // Texts are trimmed, then empty ones at the end dropped: condition1 "a", condition2 "",
    // condition3 "b" and the rest empty give ["a", "", "b"].
    QStringList texts;
    for (QString StoredSettings::*member : members)
        texts << (values.*member).trimmed();
    while (!texts.isEmpty() && texts.back().isEmpty())
        texts.removeLast();
    return texts;
}

// More texts than keys are not written: the list is cut as a load cuts it.
template <std::size_t N>
void putTexts(StoredSettings &values, const std::array<QString StoredSettings::*, N> &members, const QStringList &texts)
{
    // Keys past the end of `texts` are cleared, and texts past N are dropped.
    for (std::size_t i = 0; i < N; ++i)
        values.*members[i] = std::cmp_less(i, texts.size()) ? texts[static_cast<qsizetype>(i)] : QString();
}

MonitorSettings monitorFrom(const StoredSettings &values, const QString &id)
{
    MonitorSettings monitor;
    monitor.id = id;
    monitor.name = values.name;
    monitor.url = values.url;
    const auto [lowest, highest] = intervalRange();
    // The stored interval is clamped into the table's range; alerts then take stopOnError and
    // interval from the monitor so the two agree.
    monitor.interval = std::chrono::seconds(std::clamp(values.interval, lowest, highest));
    monitor.stopOnError = values.stopOnError;
    monitor.alerts.failuresBeforeNotice = values.failuresBeforeNotice;
    monitor.alerts.noticeOnRecovery = values.noticeOnRecovery;
    monitor.alerts.remindEveryHours = values.remindEveryHours;
    monitor.alerts.notifyEveryCheck = values.notifyEveryCheck;
    monitor.alerts.stopOnError = monitor.stopOnError;
    monitor.alerts.interval = monitor.interval;
    monitor.certificateWarningDays = values.certificateWarningDays;
    monitor.checking = values.checking;
    monitor.local = values.local;
    monitor.conditions = textsOf(values, conditionMembers);
    monitor.degraded = textsOf(values, degradedMembers);
    monitor.notify = values.notify;
    return monitor;
}

void putMonitor(StoredSettings &values, const MonitorSettings &monitor)
{
    values.name = monitor.name;
    values.url = monitor.url;
    // count() may exceed int, so it is clamped to int's limits before narrowing; the table's range
    // is not applied here.
    const qint64 seconds = std::chrono::duration_cast<std::chrono::seconds>(monitor.interval).count();
    values.interval = static_cast<int>(
        std::clamp<qint64>(seconds, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    values.stopOnError = monitor.stopOnError;
    values.failuresBeforeNotice = monitor.alerts.failuresBeforeNotice;
    values.noticeOnRecovery = monitor.alerts.noticeOnRecovery;
    values.remindEveryHours = monitor.alerts.remindEveryHours;
    values.notifyEveryCheck = monitor.alerts.notifyEveryCheck;
    values.certificateWarningDays = monitor.certificateWarningDays;
    values.checking = monitor.checking;
    values.local = monitor.local;
    putTexts(values, conditionMembers, monitor.conditions);
    putTexts(values, degradedMembers, monitor.degraded);
    values.notify = monitor.notify;
}

// The entries of a "Monitors" list: ids between commas, blanks around them
// ignored, empty entries passed over.
template <typename Visit> void forEachListed(QStringView list, Visit visit)
{
    for (QStringView entry : QStringTokenizer(list, u',')) {
        entry = entry.trimmed();
        // A visitor returning false stops the walk; entries after it are not visited.
        if (!entry.isEmpty() && !visit(entry))
            return;
    }
}

// The first ids of a "Monitors" list that are read: valid ids, each once,
// up to `limit`, and where the part that is not read begins.
struct ListedIds
{
    QStringList ids;
    qsizetype unreadFrom = -1; // -1: the whole list is read
    QStringList problems;
    qsizetype moreProblems = 0;
};

ListedIds listedIds(const QString &list, qsizetype limit)
{
    ListedIds listed;
    QSet<QString> seen;
    // Only the first maxSkippedLines problems are kept as text; later ones are only counted.
    auto problem = [&](const QString &line) {
        if (listed.problems.size() < maxSkippedLines)
            listed.problems << line;
        else
            ++listed.moreProblems;
    };
    forEachListed(list, [&](QStringView entry) {
        const QString id = entry.toString();
        if (!corvane::isValidMonitorId(id)) {
            // At most 60 characters of a bad entry are quoted back.
            problem(QStringLiteral("the monitor list names \"%1\", which is no monitor id; it is skipped.")
                        .arg(entry.left(60)));
            return true;
        }
        // Repeats are found by monitorIdKey(), so two spellings with one key count as the same id.
        if (seen.contains(corvane::monitorIdKey(id))) {
            problem(QStringLiteral("the monitor list names \"%1\" twice; the second is skipped.").arg(id));
            return true;
        }
        // This check comes after the validity and repeat checks, so skipped entries take no place;
        // the first new valid id past the limit marks where the unread text starts. With limit 2
        // and "a, b, c, d", "c" gives offset 6.
        if (listed.ids.size() == limit) {
            // entry points into the list's own buffer, so the pointer difference is an offset into
            // `list`.
            listed.unreadFrom = entry.data() - list.constData();
            return false;
        }
        seen.insert(corvane::monitorIdKey(id));
        listed.ids << id;
        return true;
    });
    return listed;
}

qsizetype listedCount(QStringView list)
{
    qsizetype count = 0;
    // Every non-empty entry counts, valid or not.
    forEachListed(list, [&](QStringView) {
        ++count;
        return true;
    });
    return count;
}

} // namespace

QString settingsFilePath(const QString &programFilePath)
{
    // Only the file name counts: a dot in a directory name is no extension.
    const QFileInfo program(programFilePath);
    // "/opt/app.d/corvane" gives "/opt/app.d/corvane.ini", and "corvane.bin" in the same directory
    // gives the same name; only the last dot of the file name is cut.
    QString name = program.fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot >= 0)
        name.truncate(dot);
    name += QStringLiteral(".ini");
    // The directory is the path minus the file name, so its separators stay as they were given.
    const QString directory = programFilePath.left(programFilePath.size() - program.fileName().size());
    return directory + name;
}

ProgramSettings programSettings(const StoredSettings &values)
{
    ProgramSettings program;
// CORVANE_SETTINGS expands the macro once per row; pasting the scope picks a copy for Program rows
// and nothing for Monitor rows.
#define CORVANE_PROGRAM_COPY_Program(member) program.member = values.member;
#define CORVANE_PROGRAM_COPY_Monitor(member)
#define CORVANE_PROGRAM_COPY(scope, key, member, kind, fallback, lowest, highest) CORVANE_PROGRAM_COPY_##scope(member)
    CORVANE_SETTINGS(CORVANE_PROGRAM_COPY)
#undef CORVANE_PROGRAM_COPY
#undef CORVANE_PROGRAM_COPY_Monitor
#undef CORVANE_PROGRAM_COPY_Program
    return program;
}

MonitorSettings firstMonitor(const StoredSettings &values)
{
    return monitorFrom(values, QString());
}

StoredSettings storedSettings(const ProgramSettings &program, const MonitorSettings &first)
{
    StoredSettings values;
#define CORVANE_PROGRAM_PUT_Program(member) values.member = program.member;
#define CORVANE_PROGRAM_PUT_Monitor(member)
#define CORVANE_PROGRAM_PUT(scope, key, member, kind, fallback, lowest, highest) CORVANE_PROGRAM_PUT_##scope(member)
    CORVANE_SETTINGS(CORVANE_PROGRAM_PUT)
#undef CORVANE_PROGRAM_PUT
#undef CORVANE_PROGRAM_PUT_Monitor
#undef CORVANE_PROGRAM_PUT_Program
    putMonitor(values, first);
    return values;
}

StoredSettings loadSettings(const QString &path)
{
    // A file that cannot be read gives an empty profile, so every setting keeps its default.
    const ProfileFile file = ProfileFile::read(path).value_or(ProfileFile());
    return readSection(file.values(section, settingKeys(SectionRows::All)), SectionRows::All);
}

QString saveSettings(const QString &path, const StoredSettings &values, FilePassword filePassword)
{
    // The file is read again so that what others wrote into it since the
    // start survives. One that exists but cannot be read is not replaced:
    // its contents would be lost.
    std::optional<ProfileFile> file = ProfileFile::read(path);
    if (!file)
        return writeFailure(path);
    QList<ProfileFile::Change> changes = sectionChanges(values, SectionRows::All, filePassword);
    // A missing Monitors key is written empty; an existing list is not in the changes and stays as
    // it is.
    if (!file->longValue(section, monitorsKey))
        changes.append({monitorsKey, QString()});
    file->apply(section, changes);
    if (!file->save(path))
        return writeFailure(path);
    return QString();
}

QString monitorSection(const QString &id)
{
    return QStringLiteral("Monitor ") + id;
}

SettingsFileContents loadSettingsFile(const QString &path)
{
    const ProfileFile file = ProfileFile::read(path).value_or(ProfileFile());
    SettingsFileContents contents;
    const StoredSettings main = readSection(file.values(section, settingKeys(SectionRows::All)), SectionRows::All);
    contents.program = programSettings(main);
    contents.monitors = {firstMonitor(main)};

    const QString list = file.longValue(section, monitorsKey).value_or(QString());
    // One place is kept back because the first monitor comes from the main section.
    ListedIds listed = listedIds(list, SettingsFileContents::maxMonitors - 1);
    if (listed.unreadFrom >= 0) {
        // The unread text is kept verbatim for the next save and its entries counted for the user.
        contents.unreadMonitors = list.sliced(listed.unreadFrom);
        contents.unreadMonitorCount = listedCount(contents.unreadMonitors);
    }
    QList<QString> sections;
    sections.reserve(listed.ids.size());
    for (const QString &id : std::as_const(listed.ids))
        sections << monitorSection(id);
    // Every section in one pass: thousands of monitors cost one read.
    const QList<QStringView> keys = settingKeys(SectionRows::Monitor);
    // The values and the section flags come back in the order of `sections`, so index i fits
    // listed.ids[i].
    const QList<QList<std::optional<QString>>> texts = file.values(sections, keys);
    const QList<bool> present = file.hasSections(sections);
    for (qsizetype i = 0; i < listed.ids.size(); ++i) {
        // A listed id without its section is skipped with a message, under the same cap as the
        // list's other problems.
        if (!present[i]) {
            if (listed.problems.size() < maxSkippedLines)
                listed.problems << QStringLiteral("the monitor list names \"%1\", which has no section [%2]; it is "
                                                  "skipped.")
                                       .arg(listed.ids[i], sections[i]);
            else
                ++listed.moreProblems;
            continue;
        }
        contents.monitors << monitorFrom(readSection(texts[i], SectionRows::Monitor), listed.ids[i]);
    }
    contents.skipped = listed.problems;
    if (listed.moreProblems > 0)
        contents.skipped << QStringLiteral("%1 more monitors of the list are skipped.").arg(listed.moreProblems);
    // Each skipped line is also logged as a warning.
    for (const QString &line : std::as_const(contents.skipped))
        qWarning("Corvane: %s", qUtf8Printable(line));
    return contents;
}

QString saveSettingsFile(const QString &path, const SettingsFileContents &contents, FilePassword filePassword)
{
    std::optional<ProfileFile> file = ProfileFile::read(path);
    if (!file)
        return writeFailure(path);
    // With no monitors at all, a default first monitor is written to the main section.
    const MonitorSettings first = contents.monitors.isEmpty() ? MonitorSettings{} : contents.monitors.front();

    QList<ProfileFile::SectionChanges> changes;
    QStringList ids;
    QSet<QString> kept;
    // Monitors from the second on get sections; an invalid or repeated id is left out of both the
    // list and the sections without a message.
    for (qsizetype i = 1; i < contents.monitors.size(); ++i) {
        const MonitorSettings &monitor = contents.monitors[i];
        if (!corvane::isValidMonitorId(monitor.id) || kept.contains(corvane::monitorIdKey(monitor.id)))
            continue;
        kept.insert(corvane::monitorIdKey(monitor.id));
        ids << monitor.id;
        StoredSettings values;
        putMonitor(values, monitor);
        changes.append({monitorSection(monitor.id), sectionChanges(values, SectionRows::Monitor, filePassword), false});
    }
    // Kept ids come first, then the unread text: ids "a", "b" and unread "c, d" give "a,b,c, d".
    QString list = ids.join(u',');
    if (!contents.unreadMonitors.isEmpty())
        list += (list.isEmpty() ? QString() : QStringLiteral(",")) + contents.unreadMonitors;

    // A monitor the file listed and the list has lost goes with its section;
    // one that the unread part still names stays.
    const ListedIds before
        = listedIds(file->longValue(section, monitorsKey).value_or(QString()), SettingsFileContents::maxMonitors - 1);
    QSet<QString> gone;
    for (const QString &id : before.ids) {
        if (!kept.contains(corvane::monitorIdKey(id)))
            gone.insert(corvane::monitorIdKey(id));
    }
    // An id the unread text still names keeps its section; the walk ends once nothing is left to
    // spare.
    forEachListed(contents.unreadMonitors, [&](QStringView entry) {
        gone.remove(corvane::monitorIdKey(entry.toString()));
        return !gone.isEmpty();
    });
    for (const QString &id : before.ids) {
        if (gone.contains(corvane::monitorIdKey(id)))
            changes.append({monitorSection(id), {}, true});
    }

    QList<ProfileFile::Change> mainChanges
        = sectionChanges(storedSettings(contents.program, first), SectionRows::All, filePassword);
    mainChanges.append({monitorsKey, list});
    // The main section goes first, so if it is missing it is added before any monitor section that
    // is added.
    changes.prepend({section, mainChanges, false});
    file->apply(changes);
    if (!file->save(path))
        return writeFailure(path);
    return QString();
}
