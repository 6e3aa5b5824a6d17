#include "check/scratch_path.h"

#include <QDir>
#include <QFileInfo>

namespace {
// Appended when the plain rule would hit a file we must not touch.
const QString guardSuffix = QStringLiteral(".probe");

bool sameFile(const QString &a, const QString &b)
{
    if (b.isEmpty())
        return false;
    const Qt::CaseSensitivity caseRule =
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
        Qt::CaseInsensitive;
#else
        Qt::CaseSensitive;
#endif
    if (QDir::cleanPath(a).compare(QDir::cleanPath(b), caseRule) == 0)
        return true;
    // Links and the like: two existing names of one file.
    const QFileInfo left(a), right(b);
    return left.exists() && right.exists() && left.canonicalFilePath() == right.canonicalFilePath();
}
} // namespace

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

QString scratchPathFor(const QString &urlText, const QString &settingsPath, const QString &programPath)
{
    QString base = settingsPath;
    if (base.endsWith(QLatin1String(".ini"), Qt::CaseInsensitive))
        base.chop(4);
    const QString path = base + urlExtension(urlText);
    if (sameFile(path, settingsPath) || sameFile(path, programPath))
        return path + guardSuffix;
    return path;
}
