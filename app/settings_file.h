#pragma once
// The settings file: the thirteen settings of the window in the one section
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
#include <QString>

struct StoredSettings
{
    QString url = QStringLiteral("localhost:80");
    QString mailTo;
    QString smtpServer;
    QString mailFrom;
    QString subject = QStringLiteral("Mail from Corvane");
    bool authentication = false;
    QString userName;
    // Loaded: the file's "Password" key when it holds a non-empty one, else
    // empty. Never written to the file.
    QString password;
    // As stored, not clamped: the interval box clamps it to its range.
    int interval = 600;
    bool minimizeToTray = false;
    bool startMinimized = false;
    bool enableMail = true;
    bool stopOnError = true;

    bool operator==(const StoredSettings &) const = default;
};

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
