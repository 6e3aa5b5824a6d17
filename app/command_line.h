#pragma once
// What the command line asks for. Read before any application object
// exists: the answer decides whether the program needs a display at all.
//
//   corvane [--settings FILE]                       the window
//   corvane --headless [--settings FILE] [--check-all]
//   corvane --help | --version
//
// Qt's own options (-platform, -session, ...) are the window's and pass
// through to it; headless refuses them, as it has no use for them.
#include <QString>
#include <QStringList>

struct CommandLine
{
    enum class Action { Window, Headless, Help, Version, Refused };

    Action action = Action::Window;
    // Empty: where the program looks by default (settings_location.h).
    QString settingsPath;
    // Headless: every monitor runs, whatever its Checking says.
    bool checkAll = false;
    // Refused: why, in one line.
    QString error;
};

// `arguments` as main() has them, the program's name first.
CommandLine parseCommandLine(const QStringList &arguments);

// The usage text for --help and for a refused command line.
QString usageText();

// Exit statuses of a refused command line and of --help.
inline constexpr int usageExitStatus = 2;
