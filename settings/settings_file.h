#pragma once
// The settings file: the program's settings and its monitors' (settings_table.h).
// The section "Corvane" holds the program's settings and the first monitor's,
// as it always has; each further monitor has a section "Monitor <id>", and
// "Monitors" in "Corvane" lists their ids in list order:
//
//   [Corvane]
//   URL=shop.example:443
//   ...
//   Name=Shop
//   Checking=1
//   Monitors=api,mail
//   [Monitor api]
//   URL=api.example/health
//   ...
//
//   SettingsFileContents all = loadSettingsFile(path);   // never fails
//   QString error = saveSettingsFile(path, all, FilePassword::Remove);
//
// The window edits "Corvane" alone for now (loadSettings(), saveSettings()),
// which leaves the further monitors' sections and their list as they are.
//
// The SMTP password is the exception: it lives in the credential store
// (password_store.h). The file holds a "Password" key only when someone put
// one there by hand; a load hands it out so the window can use it, and a save
// removes it once the store holds the password. SettingsStore
// (settings_store.h) runs that sequence for the window.
#include "check/monitor_settings.h"
#include "settings/settings_table.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

// The section "Corvane" as the file holds it: the program's settings and the
// first monitor's. A default-made one holds every default. The members are
// the rows of settings_table.h.
struct StoredSettings
{
#define CORVANE_SETTING_MEMBER(scope, key, member, kind, fallback, lowest, highest)                                    \
    SettingValue<SettingKind::kind>::Type member = fallback;
    CORVANE_SETTINGS(CORVANE_SETTING_MEMBER)
#undef CORVANE_SETTING_MEMBER

    bool operator==(const StoredSettings &) const = default;
};

// The settings that are the whole program's: the Program rows of the table.
struct ProgramSettings
{
#define CORVANE_PROGRAM_MEMBER_Program(member, kind, fallback) SettingValue<SettingKind::kind>::Type member = fallback;
#define CORVANE_PROGRAM_MEMBER_Monitor(member, kind, fallback)
#define CORVANE_PROGRAM_MEMBER(scope, key, member, kind, fallback, lowest, highest)                                    \
    CORVANE_PROGRAM_MEMBER_##scope(member, kind, fallback)
    CORVANE_SETTINGS(CORVANE_PROGRAM_MEMBER)
#undef CORVANE_PROGRAM_MEMBER
#undef CORVANE_PROGRAM_MEMBER_Monitor
#undef CORVANE_PROGRAM_MEMBER_Program

    bool operator==(const ProgramSettings &) const = default;
};

// One row of the settings table, for code that goes through every setting.
struct SettingRow
{
    QStringView key;
    SettingKind kind;
    SettingScope scope;
    int lowest;
    int highest;
};

// Calls visit(row, member) for every setting of `values`, in table order;
// member is a reference to the QString, int or bool.
template <typename Settings, typename Visit> void forEachSetting(Settings &values, Visit visit)
{
#define CORVANE_SETTING_VISIT(scope, key, member, kind, fallback, lowest, highest)                                     \
    visit(SettingRow{u"" #key, SettingKind::kind, SettingScope::scope, lowest, highest}, values.member);
    CORVANE_SETTINGS(CORVANE_SETTING_VISIT)
#undef CORVANE_SETTING_VISIT
}

// The settings file beside the program: its path with the extension of the
// file name replaced by ".ini", or ".ini" appended when the name has no dot.
QString settingsFilePath(const QString &programFilePath);

// The program's settings and the first monitor's, from or into "Corvane".
// A monitor's interval is kept in the range its box has, as the box would;
// the first monitor's id is empty (its section names no id).
ProgramSettings programSettings(const StoredSettings &values);
MonitorSettings firstMonitor(const StoredSettings &values);
StoredSettings storedSettings(const ProgramSettings &program, const MonitorSettings &first);

// Every setting of "Corvane" from the file; the default for each one the
// file lacks or holds in a form that cannot be read. A missing, unreadable or
// broken file gives what can be read, never an error. Writes nothing.
StoredSettings loadSettings(const QString &path);

// What a save does with a "Password" key in the file.
enum class FilePassword {
    Remove, // the credential store holds the password now (or it is empty)
    Keep,   // the store failed: the key stays as it is, so nothing is lost
};

// Writes every setting of "Corvane" but the password, in the table's order,
// keeping the file's other sections and keys in their places; "Monitors" is
// added (empty) when missing and otherwise left as it is. All or nothing: the
// new file replaces the old one only once it is complete. Returns an empty
// string, or "Unable to write to <path>." when nothing was written.
QString saveSettings(const QString &path, const StoredSettings &values, FilePassword filePassword);

// The whole file: the program's settings and every monitor.
struct SettingsFileContents
{
    // At most this many monitors are read, the first one included; a file
    // that lists more keeps the rest (see unreadMonitors).
    static constexpr qsizetype maxMonitors = 5000;

    ProgramSettings program;
    // The first monitor ("Corvane", empty id), then the further ones in
    // list order; never empty.
    QList<MonitorSettings> monitors{firstMonitor(StoredSettings{})};
    // The part of the list past maxMonitors, as the file has it: not read,
    // and listed again after the others by a save, whose sections stay.
    QString unreadMonitors;
    // How many ids unreadMonitors holds, for the window to say so.
    qsizetype unreadMonitorCount = 0;
    // Why listed monitors were skipped, one line each (also on stderr); at
    // most a screenful, the last line counting the rest.
    QStringList skipped;
};

// The section of a further monitor.
QString monitorSection(const QString &id);

// Every setting and monitor from the file, by the rules of loadSettings().
// A listed id that is no id, comes twice (in any letter case) or has no
// section is skipped with a line on stderr. A section that is not listed is
// not read, and a save keeps it as it is. Writes nothing.
SettingsFileContents loadSettingsFile(const QString &path);

// Writes the program's settings and every monitor, and the list of further
// monitors (their ids, then unreadMonitors); the section of a monitor that
// the file listed and `contents` no longer holds is removed. Monitors with
// an invalid or repeated id are not written. Otherwise as saveSettings().
QString saveSettingsFile(const QString &path, const SettingsFileContents &contents, FilePassword filePassword);
