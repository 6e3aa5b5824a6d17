#pragma once
// Helpers for driving the real notification area on an X server: waiting
// for the tray, finding Qt's widgets on screen, and the pointer via xdotool.
#include <QApplication>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QTest>
#include <QWidget>

#include <functional>

// Turns the event loop until `done` holds; false after ten seconds.
inline bool waitUntil(const std::function<bool()> &done, int limitMs = 10000)
{
    return QTest::qWaitFor(done, limitMs);
}

// Why the real-tray tests cannot run here, or empty when they can.
inline QString realTrayMissing()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return QStringLiteral("no X display (DISPLAY unset): run under scripts/with-test-env.sh, "
                              "which starts Xvfb with a tray");
    // The tray may still be starting next to the tests.
    if (!waitUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }))
        return QStringLiteral("no system tray on DISPLAY %1").arg(qEnvironmentVariable("DISPLAY"));
    return {};
}

// The test command promises a tray; elsewhere its absence only skips.
inline bool trayPromised()
{
    return qEnvironmentVariable("CORVANE_TEST_ENV") == QLatin1String("inner");
}

inline QWidget *visibleTopLevel(const char *className)
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->inherits(className))
            return widget;
    return nullptr;
}

// Runs xdotool with the given arguments; false when it failed or is missing.
inline bool xdotool(const QStringList &arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

inline bool clickAt(QPoint where, int button = 1, int repeat = 1)
{
    return xdotool({"mousemove", QString::number(where.x()), QString::number(where.y()), "click", "--repeat",
                    QString::number(repeat), "--delay", "60", QString::number(button)});
}
