#include "check/scratch_path.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

#include <unistd.h>

namespace corvane {

QString urlExtension(const QString &urlText)
{
    for (qsizetype i = urlText.size() - 1; i >= 0; --i) {
        const QChar c = urlText.at(i);
        if (c == QLatin1Char('.'))
            return urlText.mid(i);
        if (c == QLatin1Char('\\') || c == QLatin1Char(':'))
            return QString();
    }
    return QString();
}

QString scratchFileName(const QString &urlText, const QString &settingsPath)
{
    QString base = QFileInfo(settingsPath).fileName();
    if (base.endsWith(QLatin1String(".ini"), Qt::CaseInsensitive))
        base.chop(4);
    QString extension = urlExtension(urlText);
    for (qsizetype i = 0; i < extension.size(); ++i) {
        if (extension.at(i) == QLatin1Char('/') || extension.at(i) == QLatin1Char('\\')) {
            extension.truncate(i);
            break;
        }
    }
    return base + extension;
}

QString scratchRootFolder()
{
    // The runtime folder is the user's own (0700, on a RAM disk, emptied at
    // log-out); the temporary folder is shared, so the name says whose it is.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir())
        return QDir(runtime).filePath(QStringLiteral("corvane"));
    return QDir(QDir::tempPath()).filePath(QStringLiteral("corvane-%1").arg(::getuid()));
}

QString scratchFolderFor(const QString &settingsPath)
{
    const QByteArray key = QFileInfo(settingsPath).absoluteFilePath().toUtf8();
    const QByteArray digest = QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(16);
    return QDir(scratchRootFolder()).filePath(QString::fromLatin1(digest));
}

QString scratchPathFor(const QString &urlText, const QString &settingsPath)
{
    return QDir(scratchFolderFor(settingsPath)).filePath(scratchFileName(urlText, settingsPath));
}

QString scratchPathFor(const QString &urlText, const QString &settingsPath, const QString &)
{
    return scratchPathFor(urlText, settingsPath);
}

} // namespace corvane
