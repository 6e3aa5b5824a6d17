/*
 * Builds the program's display title from a file path: the name is cut at its first dot, then
 * every letter after the first is lowered.
 */
#include "app/application_title.h"

#include <QCoreApplication>
#include <QFileInfo>

QString applicationTitleFor(const QString &programFilePath)
{
    QString name = QFileInfo(programFilePath).fileName();
    name.truncate(name.indexOf(QLatin1Char('.')) < 0 ? name.size() : name.indexOf(QLatin1Char('.')));
    // A name that starts with a dot is cut to nothing and comes back empty.
    if (name.isEmpty())
        return name;
    return name.left(1) + name.mid(1).toLower();
}

QString applicationTitle()
{
    return applicationTitleFor(QCoreApplication::applicationFilePath());
}
