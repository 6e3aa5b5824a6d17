// Corvane: watches whether a web server can still be reached.
#include "app/application_title.h"
#include "app/termination_signals.h"
#include "app/tform1.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/corvane.png")));

    TForm1 Form1;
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
