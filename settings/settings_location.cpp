#include "settings/settings_location.h"

#include "settings/settings_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

QString userConfigHome()
{
    // The XDG rules ignore a relative value: it would depend on the folder
    // the program was started from.
    const QString fromEnvironment = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!fromEnvironment.isEmpty() && QDir::isAbsolutePath(fromEnvironment))
        return QDir::cleanPath(fromEnvironment);
    return QDir::homePath() + QStringLiteral("/.config");
}

QString settingsLocation(const QString &programFilePath, const QString &configHome)
{
    QString beside = settingsFilePath(programFilePath);
    const QFileInfo besideInfo(beside);
    // An existing file wins even when it is read-only: the user put it there
    // on purpose, and a close that cannot write it says so.
    if (besideInfo.exists() || QFileInfo(besideInfo.absolutePath()).isWritable())
        return beside;

    const QString home = configHome.isEmpty() ? userConfigHome() : configHome;
    const QString folder = home + QStringLiteral("/corvane");
    if (!QFileInfo::exists(folder) && QDir().mkpath(folder))
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return folder + u'/' + besideInfo.fileName();
}
