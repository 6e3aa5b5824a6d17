#include "app/settings_file.h"

#include "app/profile_file.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString section = QStringLiteral("Corvane");

// The keys in the order the load reads them and the save writes them.
enum Key { URL, To, SMTP, From, Subject, Auth, UserName, Password, Interval, Minimize, StartMin, Enable, Stop };
const QList<QStringView> keys = {u"URL",      u"To",       u"SMTP",     u"From",     u"Subject", u"Auth", u"UserName",
                                 u"Password", u"Interval", u"Minimize", u"StartMin", u"Enable",  u"Stop"};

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
    const QList<std::optional<QString>> text = file.values(section, keys);
    const auto textOr = [&](Key key, const QString &fallback) { return text[key].value_or(fallback); };
    const StoredSettings defaults;
    StoredSettings values;
    values.url = textOr(URL, defaults.url);
    values.mailTo = textOr(To, defaults.mailTo);
    values.smtpServer = textOr(SMTP, defaults.smtpServer);
    values.mailFrom = textOr(From, defaults.mailFrom);
    values.subject = textOr(Subject, defaults.subject);
    values.authentication = profileBool(text[Auth], defaults.authentication);
    values.userName = textOr(UserName, defaults.userName);
    values.password = textOr(Password, QString());
    values.interval = profileInteger(text[Interval], defaults.interval);
    values.minimizeToTray = profileBool(text[Minimize], defaults.minimizeToTray);
    values.startMinimized = profileBool(text[StartMin], defaults.startMinimized);
    values.enableMail = profileBool(text[Enable], defaults.enableMail);
    values.stopOnError = profileBool(text[Stop], defaults.stopOnError);
    return values;
}

QString saveSettings(const QString &path, const StoredSettings &values, FilePassword filePassword)
{
    const QString failure
        = QStringLiteral("Unable to write to %1.").arg(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()));
    // The file is read again so that what others wrote into it since the
    // start survives. One that exists but cannot be read is not replaced:
    // its contents would be lost.
    std::optional<ProfileFile> file = ProfileFile::read(path);
    if (!file)
        return failure;
    QList<ProfileFile::Change> changes = {
        {keys[URL], values.url},
        {keys[To], values.mailTo},
        {keys[SMTP], values.smtpServer},
        {keys[From], values.mailFrom},
        {keys[Subject], values.subject},
        {keys[Auth], profileBoolText(values.authentication)},
        {keys[UserName], values.userName},
        {keys[Interval], profileIntegerText(values.interval)},
        {keys[Minimize], profileBoolText(values.minimizeToTray)},
        {keys[StartMin], profileBoolText(values.startMinimized)},
        {keys[Enable], profileBoolText(values.enableMail)},
        {keys[Stop], profileBoolText(values.stopOnError)},
    };
    // Never written: the credential store holds it.
    if (filePassword == FilePassword::Remove)
        changes.insert(Password, {keys[Password], std::nullopt});
    file->apply(section, changes);
    if (!file->save(path))
        return failure;
    return QString();
}
