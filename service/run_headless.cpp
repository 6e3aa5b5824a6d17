/*
 * Builds the core application and a HeadlessService from the arguments and systemd's
 * STATE_DIRECTORY and CREDENTIALS_DIRECTORY, wires signals to it and runs the event loop until
 * finished() quits.
 */
#include "service/run_headless.h"

#include "service/headless_service.h"
#include "settings/settings_location.h"
#include "system/termination_signals.h"

#include <QCoreApplication>

#include <csignal>

int runHeadless(int &argc, char **argv, const QString &settingsPath, bool checkAll)
{
    QCoreApplication application(argc, argv);
    HeadlessService::Options options;
    options.settingsPath
        = settingsPath.isEmpty() ? settingsLocation(QCoreApplication::applicationFilePath()) : settingsPath;
    options.checkAll = checkAll;
    options.stateDirectory = qEnvironmentVariable("STATE_DIRECTORY");
    options.credentialsDirectory = qEnvironmentVariable("CREDENTIALS_DIRECTORY");
    HeadlessService service(options);
    TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::received, &service, [&service](int signalNumber) {
        // SIGHUP reloads the settings; any other signal received stops the service, and a second
        // one gives up on pending deliveries.
        if (signalNumber == SIGHUP)
            service.reload();
        else
            service.stop();
    });
    // Queued, so quit runs after finish() has returned.
    QObject::connect(&service, &HeadlessService::finished, &application, &QCoreApplication::quit, Qt::QueuedConnection);
    service.start();
    return application.exec();
}
