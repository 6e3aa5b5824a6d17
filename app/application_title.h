#pragma once
#include <QString>

// The title that labels the taskbar entry and captions every message box:
// the program file's name up to its first dot, every letter after the first
// in lower case ("Corvane.exe" and "/usr/bin/CORVANE" both give "Corvane").
QString applicationTitleFor(const QString &programFilePath);

// The title for the running program.
QString applicationTitle();
