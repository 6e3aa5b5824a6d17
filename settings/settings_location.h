#pragma once
// Where the settings file lies. A program unpacked into a folder of its own
// keeps it beside itself, named after itself; an installed one (a folder the
// user cannot write, such as /usr/bin) keeps it in the user's configuration
// folder under the same name, so every user has their own and a close can
// always save. The scratch file and the history go wherever it goes.
#include <QString>

// The settings file for the program at programFilePath: beside the program
// when a settings file already lies there or the user may write into the
// program's folder; otherwise in configHome/corvane/ (configHome being
// $XDG_CONFIG_HOME or ~/.config when empty). Creates that folder, readable by
// the user alone, when it is chosen and missing; a folder that cannot be
// created shows up at the first save as "Unable to write to ...".
QString settingsLocation(const QString &programFilePath, const QString &configHome = QString());

// The user's configuration folder by the XDG rules: $XDG_CONFIG_HOME when it
// is an absolute path, otherwise ~/.config.
QString userConfigHome();
