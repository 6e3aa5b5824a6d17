// Corvane: watches whether a web server can still be reached.
#include "app/application_title.h"
#include "app/autostart.h"
#include "app/bring_to_front.h"
#include "app/command_line.h"
#include "app/single_instance.h"
#include "app/start_at_login_box.h"
#include "app/tform1.h"
#include "service/run_headless.h"
#include "settings/settings_location.h"
#include "system/termination_signals.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>

#include <cstdio>

namespace {
// How long a second start waits for a closing copy: its notices get 15 s
// at most, and its save and shutdown a little more.
constexpr int closingWaitMs = 20000;
} // namespace

int main(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const CommandLine commandLine = parseCommandLine(arguments);
    switch (commandLine.action) {
    case CommandLine::Action::Help:
        std::fputs(qPrintable(usageText()), stdout);
        return 0;
    case CommandLine::Action::Version:
        std::printf("Corvane %s\n", CORVANE_VERSION);
        return 0;
    case CommandLine::Action::Refused:
        std::fprintf(stderr, "corvane: %s\n\n%s", qPrintable(commandLine.error), qPrintable(usageText()));
        return usageExitStatus;
    case CommandLine::Action::Headless:
        return runHeadless(argc, argv, commandLine.settingsPath, commandLine.checkAll);
    case CommandLine::Action::Window:
        break;
    }

    QApplication application(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/corvane.png")));
    // Ties the window to its .desktop file: the desktop's icon and name for
    // it, and the notifications it sends.
    QGuiApplication::setDesktopFileName(desktopId);

    const QString settingsPath = commandLine.settingsPath.isEmpty()
        ? settingsLocation(QCoreApplication::applicationFilePath())
        : QFileInfo(commandLine.settingsPath).absoluteFilePath();
    // One monitor per settings file: a second start shows the first window.
    SingleInstance instance(settingsPath);
    if (!instance.claim()) {
        const SingleInstance::Answer answer = instance.activateRunning();
        if (answer == SingleInstance::Answer::Activated)
            return 0;
        // A copy that is closing only delivers its last notices, within a
        // bounded time: this start takes its place once it has ended, so
        // the user never gets back a window that no longer checks.
        if (answer != SingleInstance::Answer::Closing || !instance.waitForClaim(closingWaitMs)) {
            QMessageBox::warning(nullptr, applicationTitle(),
                                 (answer == SingleInstance::Answer::Closing
                                      ? QStringLiteral("Corvane is closing with the settings file %1. "
                                                       "Start it again once it has ended.")
                                      : QStringLiteral("Corvane is already running with the settings file %1, "
                                                       "but does not answer."))
                                     .arg(QDir::toNativeSeparators(settingsPath)));
            return 1;
        }
    }

    TForm1 Form1(settingsPath);
    addStartAtLoginBox(&Form1, Autostart(QCoreApplication::applicationFilePath(), settingsPath));
    instance.setClosingQuery([&Form1] { return Form1.closingDown(); });
    QObject::connect(&instance, &SingleInstance::activationRequested, &Form1, [&Form1] { bringToFront(Form1); });
    QObject::connect(&Form1, &TForm1::closed, &application, &QCoreApplication::quit, Qt::QueuedConnection);
    // Told to end from outside: one save, then the ordinary close. A save
    // that fails must not keep a shutdown or a service manager waiting on a
    // box nobody may see, so the reason goes to standard error instead.
    TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::received, &Form1, [&Form1](int) {
        Form1.closeUnattended([](const QStringList &errors) {
            for (const QString &error : errors)
                std::fprintf(stderr, "%s: %s\n", qPrintable(applicationTitle()), qPrintable(error));
            QCoreApplication::exit(1);
        });
    });
    Form1.show();
    return application.exec();
}
