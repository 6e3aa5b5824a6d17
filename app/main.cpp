// Corvane: watches whether a web server can still be reached.
#include "app/application_title.h"
#include "app/termination_signals.h"
#include "app/tform1.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/corvane.png")));

    TForm1 Form1;
    QObject::connect(&Form1, &TForm1::closed, &application, &QCoreApplication::quit, Qt::QueuedConnection);
    // Told to end from outside: close as the title bar would, settings saved.
    TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::received, &Form1, &QWidget::close);
    Form1.show();
    return application.exec();
}
