#pragma once
// The program without a window: a QCoreApplication (no display is needed or
// touched), the service, and the signals that reload and end it.
#include <QString>

int runHeadless(int &argc, char **argv, const QString &settingsPath, bool checkAll);
