#pragma once
// The settings file: the settings of the window (settings_table.h) in the one section
// "Corvane", loaded once at start-up and saved at every close request.
//
//   StoredSettings values = loadSettings(path);      // never fails
//   QString error = saveSettings(path, values, FilePassword::Remove);
//
// The SMTP password is the exception: it lives in the credential store
// (password_store.h). The file holds a "Password" key only when someone put
// one there by hand; loadSettings() hands it out so the window can use it,
// and a save removes it once the store holds the password. SettingsStore
// (settings_store.h) runs that sequence for the window.
#include "settings/settings_table.h"

#include <QString>
#include <QStringView>

// The settings as the file holds them; a default-made one holds every
// default. The members are the rows of settings_table.h.
struct StoredSettings
{
#define CORVANE_SETTING_MEMBER(key, member, kind, fallback, lowest, highest)                                           \
    SettingValue<SettingKind::kind>::Type member = fallback;
    CORVANE_SETTINGS(CORVANE_SETTING_MEMBER)
#undef CORVANE_SETTING_MEMBER

    bool operator==(const StoredSettings &) const = default;
};

// One row of the settings table, for code that goes through every setting.
struct SettingRow
{
    QStringView key;
    SettingKind kind;
    int lowest;
    int highest;
};

// Calls visit(row, member) for every setting of `values`, in table order;
// member is a reference to the QString, int or bool.
template <typename Settings, typename Visit> void forEachSetting(Settings &values, Visit visit)
{
#define CORVANE_SETTING_VISIT(key, member, kind, fallback, lowest, highest)                                            \
    visit(SettingRow{u"" #key, SettingKind::kind, lowest, highest}, values.member);
    CORVANE_SETTINGS(CORVANE_SETTING_VISIT)
#undef CORVANE_SETTING_VISIT
}

// The settings file beside the program: its path with the extension of the
// file name replaced by ".ini", or ".ini" appended when the name has no dot.
QString settingsFilePath(const QString &programFilePath);

// Every setting from the file; the default for each one the file lacks or
// holds in a form that cannot be read. A missing, unreadable or broken file
// gives what can be read, never an error. Writes nothing.
StoredSettings loadSettings(const QString &path);

// What a save does with a "Password" key in the file.
enum class FilePassword {
    Remove, // the credential store holds the password now (or it is empty)
    Keep,   // the store failed: the key stays as it is, so nothing is lost
};

// Writes every setting but the password, in the table's order, into the
// file, keeping its other sections and keys in their places. All or nothing:
// the new file replaces the old one only once it is complete. Returns an
// empty string, or "Unable to write to <path>." when nothing was written.
QString saveSettings(const QString &path, const StoredSettings &values, FilePassword filePassword);
