#include "check/scratch_path.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

#include <optional>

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
    // Every check asks; the answer for a runtime folder setting is worked out
    // once, which spares looks at the disk per check.
    static thread_local std::optional<QString> lastRuntime;
    static thread_local QString lastRoot;
    if (lastRuntime && *lastRuntime == runtime)
        return lastRoot;
    lastRuntime = runtime;
    if (QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir())
        lastRoot = QDir(runtime).filePath(QStringLiteral("corvane"));
    else
        lastRoot = QDir(QDir::tempPath()).filePath(QStringLiteral("corvane-%1").arg(::getuid()));
    return lastRoot;
}

QString scratchFolderFor(const QString &settingsPath)
{
    const QString root = scratchRootFolder();
    // Asked at every check for the same settings file: hashing its path once
    // is enough.
    static thread_local QString lastSettings;
    static thread_local QString lastRoot;
    static thread_local QString lastFolder;
    if (!lastFolder.isEmpty() && settingsPath == lastSettings && root == lastRoot)
        return lastFolder;
    const QByteArray key = QFileInfo(settingsPath).absoluteFilePath().toUtf8();
    const QByteArray digest = QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(16);
    QString folder = QDir(root).filePath(QString::fromLatin1(digest));
    // A relative path depends on the working folder, which may change.
    if (!QDir::isAbsolutePath(settingsPath))
        return folder;
    lastSettings = settingsPath;
    lastRoot = root;
    lastFolder = folder;
    return lastFolder;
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
