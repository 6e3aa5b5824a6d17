#include "app/settings_file.h"

#include "app/profile_file.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString section = QStringLiteral("Corvane");

} // namespace

QString settingsFilePath(const QString &programFilePath)
{
    // Only the file name counts: a dot in a directory name is no extension.
    const QFileInfo program(programFilePath);
    QString name = program.fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot >= 0)
        name.truncate(dot);
    name += QStringLiteral(".ini");
    const QString directory = programFilePath.left(programFilePath.size() - program.fileName().size());
    return directory + name;
}

StoredSettings loadSettings(const QString &path)
{
    const ProfileFile file = ProfileFile::read(path).value_or(ProfileFile());
    const StoredSettings defaults;
    StoredSettings values;
    values.url = file.readString(section, u"URL", defaults.url);
    values.mailTo = file.readString(section, u"To", defaults.mailTo);
    values.smtpServer = file.readString(section, u"SMTP", defaults.smtpServer);
    values.mailFrom = file.readString(section, u"From", defaults.mailFrom);
    values.subject = file.readString(section, u"Subject", defaults.subject);
    values.authentication = file.readBool(section, u"Auth", defaults.authentication);
    values.userName = file.readString(section, u"UserName", defaults.userName);
    values.password = file.readString(section, u"Password", QString());
    values.interval = file.readInteger(section, u"Interval", defaults.interval);
    values.minimizeToTray = file.readBool(section, u"Minimize", defaults.minimizeToTray);
    values.startMinimized = file.readBool(section, u"StartMin", defaults.startMinimized);
    values.enableMail = file.readBool(section, u"Enable", defaults.enableMail);
    values.stopOnError = file.readBool(section, u"Stop", defaults.stopOnError);
    return values;
}

QString saveSettings(const QString &path, const StoredSettings &values, FilePassword filePassword)
{
    const QString failure = QStringLiteral("Unable to write to %1.")
                                .arg(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()));
    // The file is read again so that what others wrote into it since the
    // start survives. One that exists but cannot be read is not replaced:
    // its contents would be lost.
    std::optional<ProfileFile> file = ProfileFile::read(path);
    if (!file)
        return failure;
    file->writeString(section, u"URL", values.url);
    file->writeString(section, u"To", values.mailTo);
    file->writeString(section, u"SMTP", values.smtpServer);
    file->writeString(section, u"From", values.mailFrom);
    file->writeString(section, u"Subject", values.subject);
    file->writeBool(section, u"Auth", values.authentication);
    file->writeString(section, u"UserName", values.userName);
    if (filePassword == FilePassword::Remove)
        file->removeKey(section, u"Password");
    file->writeInteger(section, u"Interval", values.interval);
    file->writeBool(section, u"Minimize", values.minimizeToTray);
    file->writeBool(section, u"StartMin", values.startMinimized);
    file->writeBool(section, u"Enable", values.enableMail);
    file->writeBool(section, u"Stop", values.stopOnError);
    if (!file->save(path))
        return failure;
    return QString();
}
