#pragma once
// Starting the program with the user's session: an XDG autostart entry on
// Linux (~/.config/autostart/<id>.desktop), the Run key of the user's
// registry on Windows, a LaunchAgent on macOS. Each starts this very
// program file, so the copy that set it up is the one that comes back.
#include <QString>

// The reverse-DNS name the program is known by on the desktop: its .desktop
// file, its icon, its AppStream data and its autostart entry.
inline const QString desktopId = QStringLiteral("io.github.corvane.Corvane");

// The key of our own that marks an entry as Corvane's: it names the
// settings file of the copy that wrote it. A file at the entry's path
// without it is another program's, and is never changed or removed.
inline const QString settingsKey = QStringLiteral("X-Corvane-Settings");

class Autostart
{
public:
    // programFilePath is what the entry starts, settingsPath the settings
    // file it belongs to; configHome is the user's configuration folder
    // (tests); empty means the XDG default.
    Autostart(const QString &programFilePath, const QString &settingsPath, const QString &configHome = QString());

    // Whether the session will start the program: the entry is ours, names
    // this settings file and is not switched off (Hidden=true, as desktop
    // settings tools leave it).
    bool isEnabled() const;

    // Writes or removes the entry; only an entry of ours is replaced or
    // removed. Returns an empty string, or a message for the user that says
    // what could not be done.
    QString setEnabled(bool on) const;

    // Where the entry lies on this platform (a file, or the registry value).
    QString entryLocation() const;

    // The autostart entry's text for the program at programFilePath with
    // its settings file.
    static QByteArray desktopEntry(const QString &programFilePath, const QString &settingsPath);

    // The program's path as one argument of a desktop entry's Exec key.
    static QString quotedExecArgument(const QString &path);

private:
    QString program_;
    QString settings_;
    QString configHome_;
};
