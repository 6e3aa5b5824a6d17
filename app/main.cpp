// Corvane: watches whether a web server can still be reached.
#include "app/application_title.h"
#include "app/tform1.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/corvane.png")));

    TForm1 Form1;
    QObject::connect(&Form1, &TForm1::closed, &application, &QCoreApplication::quit, Qt::QueuedConnection);
    Form1.show();
    return application.exec();
}
