#include "app/autostart.h"

#include "settings/settings_location.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QTextStream>

Autostart::Autostart(const QString &programFilePath, const QString &settingsPath, const QString &configHome)
    : program_(programFilePath)
    , settings_(settingsPath)
    , configHome_(configHome.isEmpty() ? userConfigHome() : configHome)
{
}

QString Autostart::quotedExecArgument(const QString &path)
{
    // The desktop entry rules: inside double quotes, ", `, $ and \ take a
    // backslash; the key's own escaping then doubles every backslash; and a
    // literal % is written %%.
    QString quoted;
    for (const QChar c : path) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    quoted.replace(u'\\', QStringLiteral("\\\\"));
    quoted.replace(u'%', QStringLiteral("%%"));
    return u'"' + quoted + u'"';
}

namespace {
// The entry as the program wrote it before it marked its entries: a file
// that is exactly this is still ours.
QString unmarkedEntry(const QString &programFilePath)
{
    QString text;
    QTextStream out(&text);
    out << "[Desktop Entry]\n"
        << "Type=Application\n"
        << "Name=Corvane\n"
        << "Comment=Watch whether a web server can be reached\n"
        << "Exec=" << Autostart::quotedExecArgument(programFilePath) << "\n"
        << "Icon=" << desktopId << "\n"
        << "Terminal=false\n"
        << "X-GNOME-Autostart-enabled=true\n";
    return text;
}

// A string value of a desktop entry: these escapes, and a leading blank kept.
QString escapedValue(const QString &value)
{
    QString escaped;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c == u'\\')
            escaped += QStringLiteral("\\\\");
        else if (c == u'\n')
            escaped += QStringLiteral("\\n");
        else if (c == u'\r')
            escaped += QStringLiteral("\\r");
        else if (c == u'\t')
            escaped += QStringLiteral("\\t");
        else if (c == u' ' && i == 0)
            escaped += QStringLiteral("\\s");
        else
            escaped += c;
    }
    return escaped;
}
} // namespace

QByteArray Autostart::desktopEntry(const QString &programFilePath, const QString &settingsPath)
{
    return (unmarkedEntry(programFilePath) + settingsKey + u'=' + escapedValue(settingsPath) + u'\n').toUtf8();
}

#if !defined(Q_OS_WIN)
namespace {
// Where the entry is a file of its own: with `on`, writes `entry` whole (a
// failed write leaves the old file as it was); without, removes the file.
// Empty, or a message for the user.
QString placeEntryFile(const QString &path, bool on, const QByteArray &entry)
{
    if (!on) {
        if (QFileInfo::exists(path) && !QFile::remove(path))
            return QStringLiteral("Unable to remove %1.").arg(path);
        return QString();
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(entry) != entry.size() || !file.commit())
        return QStringLiteral("Unable to write to %1.").arg(path);
    return QString();
}
} // namespace
#endif

#if defined(Q_OS_WIN)

namespace {
const QString runKey = QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
const QString valueName = QStringLiteral("Corvane");
} // namespace

QString Autostart::entryLocation() const
{
    return runKey + u'\\' + valueName;
}

bool Autostart::isEnabled() const
{
    return QSettings(runKey, QSettings::NativeFormat).contains(valueName);
}

QString Autostart::setEnabled(bool on) const
{
    QSettings run(runKey, QSettings::NativeFormat);
    if (on)
        run.setValue(valueName, u'"' + QDir::toNativeSeparators(program_) + u'"');
    else
        run.remove(valueName);
    run.sync();
    if (run.status() != QSettings::NoError)
        return QStringLiteral("Unable to write to %1.").arg(entryLocation());
    return QString();
}

#elif defined(Q_OS_MACOS)

QString Autostart::entryLocation() const
{
    return QDir::homePath() + QStringLiteral("/Library/LaunchAgents/") + desktopId + QStringLiteral(".plist");
}

bool Autostart::isEnabled() const
{
    return QFileInfo::exists(entryLocation());
}

QString Autostart::setEnabled(bool on) const
{
    const QString program = program_.toHtmlEscaped();
    const QByteArray plist = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                            "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                                            "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                                            "<plist version=\"1.0\">\n<dict>\n"
                                            "  <key>Label</key><string>%1</string>\n"
                                            "  <key>ProgramArguments</key><array><string>%2</string></array>\n"
                                            "  <key>RunAtLoad</key><true/>\n"
                                            "</dict>\n</plist>\n")
                                 .arg(desktopId, program)
                                 .toUtf8();
    return placeEntryFile(entryLocation(), on, plist);
}

#else

QString Autostart::entryLocation() const
{
    return configHome_ + QStringLiteral("/autostart/") + desktopId + QStringLiteral(".desktop");
}

namespace {
struct EntryFile
{
    bool exists = false;
    bool ours = false;
    bool unmarked = false; // ours, from before entries named their settings
    QString settings;      // the settings file an entry of ours names
    bool switchedOff = false;
};

QString unescapedValue(const QByteArray &raw)
{
    const QString value = QString::fromUtf8(raw);
    QString plain;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] != u'\\' || i + 1 == value.size()) {
            plain += value[i];
            continue;
        }
        const QChar next = value[++i];
        plain += next == u'n' ? QChar(u'\n')
            : next == u'r'    ? QChar(u'\r')
            : next == u't'    ? QChar(u'\t')
            : next == u's'    ? QChar(u' ')
                              : next;
    }
    return plain;
}

EntryFile readEntry(const QString &path, const QString &program)
{
    EntryFile entry;
    QFile file(path);
    // A link there, even one that leads nowhere, is judged by what it
    // leads to: nothing of ours is written through it unless that is ours.
    // A folder there is nobody's entry: writing simply fails.
    const QFileInfo info(path);
    if ((!info.exists() && !info.isSymLink()) || (info.isDir() && !info.isSymLink()))
        return entry;
    entry.exists = true;
    if (!file.open(QIODevice::ReadOnly))
        return entry;
    // An entry is small; a huge file is no entry of ours and is read no
    // further than this.
    const QByteArray text = file.read(qint64{64} * 1024);
    bool inMainGroup = false;
    for (const QByteArray &raw : text.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('[')) {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (!inMainGroup || equals < 0)
            continue;
        const QByteArray key = line.left(equals).trimmed();
        const QByteArray value = line.mid(equals + 1).trimmed();
        // How desktop settings tools switch an entry off without removing it.
        if ((key == "Hidden" && value == "true") || (key == "X-GNOME-Autostart-enabled" && value == "false"))
            entry.switchedOff = true;
        if (key == settingsKey.toUtf8()) {
            entry.ours = true;
            entry.settings = unescapedValue(value);
        }
    }
    if (!entry.ours && text == unmarkedEntry(program).toUtf8()) {
        // Written by this very program before entries were marked.
        entry.ours = true;
        entry.unmarked = true;
    }
    return entry;
}
} // namespace

bool Autostart::isEnabled() const
{
    const EntryFile entry = readEntry(entryLocation(), program_);
    return entry.ours && !entry.switchedOff && (entry.unmarked || entry.settings == settings_);
}

QString Autostart::setEnabled(bool on) const
{
    const QString path = entryLocation();
    const EntryFile entry = readEntry(path, program_);
    const bool mine = entry.ours && (entry.unmarked || entry.settings == settings_);
    if (entry.exists && !mine) {
        // Unticking has nothing of ours to remove.
        if (!on)
            return QString();
        if (!entry.ours)
            return QStringLiteral("A file of another program is in the way: %1.").arg(path);
        return QStringLiteral("Corvane already starts at login with the settings file %1 (%2).")
            .arg(entry.settings, path);
    }
    return placeEntryFile(path, on, on ? desktopEntry(program_, settings_) : QByteArray());
}

#endif
