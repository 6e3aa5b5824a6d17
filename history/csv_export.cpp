/*
 * Writes a monitor's stored checks as CSV through a QSaveFile, building lines in memory and
 * writing them in chunks of about 64 KiB, and guards text fields against spreadsheet formulas. The
 * store's reading and the file's writing are judged separately, and the file is committed only
 * when both succeeded.
 */
#include "history/csv_export.h"

#include "history/outcome_words.h"

#include <QDateTime>
#include <QSaveFile>

namespace {

// Spaces of every width, and the invisible ones a spreadsheet skips before
// it looks for a formula (zero-width space, joiners, byte order mark).
bool isBlank(QChar c)
{
    return c.isSpace() || c.category() == QChar::Other_Format;
}

bool startsFormula(const QString &text)
{
    for (const QChar c : text) {
        // A control character is a formula start, not a blank to skip, even where isSpace holds:
        // "\t=1" gets its apostrophe at the tab.
        if (isBlank(c) && c.category() != QChar::Other_Control)
            continue;
        return c == u'=' || c == u'+' || c == u'-' || c == u'@' || c.category() == QChar::Other_Control;
    }
    return false;
}

} // namespace

QString writeCsvFile(HistoryStore &store, const QString &monitorId, const QString &fileName, qint64 fromMs, qint64 toMs)
{
    // Unbuffered, so a write that finds no room fails here and is seen,
    // rather than in a flush whose failure a commit would not report.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return file.errorString();
    constexpr qsizetype chunkBytes = qsizetype{64} * 1024;
    QByteArray chunk = csvHeader();
    bool written = true;
    const auto flush = [&] {
        // Once a write falls short, written stays false and later chunks are not written at all.
        written = written && file.write(chunk) == chunk.size();
        chunk.clear();
    };
    const bool read = store.forEachBetween(monitorId, fromMs, toMs, [&](const StoredCheck &check) {
        chunk += csvLine(check);
        if (chunk.size() >= chunkBytes)
            flush();
    });
    flush();
    // A failed read is reported before a failed write, with the store's detail as the reason.
    if (!read) {
        file.cancelWriting();
        return store.faultDetail();
    }
    // The error text is taken before cancelWriting, which may change it.
    if (!written) {
        QString error = file.errorString();
        file.cancelWriting();
        return error;
    }
    if (!file.commit())
        return file.errorString();
    return {};
}

QByteArray csvHeader()
{
    return QByteArrayLiteral("time_utc,url,outcome,http_status,response_ms,message,notice_sent\r\n");
}

QByteArray csvLine(const StoredCheck &check)
{
    // UTC with milliseconds; the text holds no comma, so it needs no quoting.
    const QString time = QDateTime::fromMSecsSinceEpoch(check.timeMs, Qt::UTC).toString(Qt::ISODateWithMs);
    // A status of 0 or below leaves its field empty; latency and the 0 or 1 notice flag are plain
    // numbers and need no quoting.
    const QStringList fields{
        time,
        csvField(check.url),
        csvField(outcomeWords(check.outcome)),
        check.httpStatus > 0 ? QString::number(check.httpStatus) : QString(),
        QString::number(check.latencyMs),
        csvField(check.message),
        check.noticeSent ? QStringLiteral("1") : QStringLiteral("0"),
    };
    return fields.join(QLatin1Char(',')).toUtf8() + "\r\n";
}

QString csvField(const QString &text)
{
    QString field = text;
    // Done before the formula test, so a NUL first becomes U+FFFD and is judged as that.
    field.replace(QChar(u'\0'), QChar(QChar::ReplacementCharacter));
    if (startsFormula(field))
        field.prepend(QLatin1Char('\''));
    // Tested after the apostrophe is added: "=a,b" becomes "'=a,b", which has a comma and is
    // written as "'=a,b" in quotes.
    const bool quote = field.contains(QLatin1Char(',')) || field.contains(QLatin1Char('"'))
        || field.contains(QLatin1Char('\n')) || field.contains(QLatin1Char('\r'));
    if (!quote)
        return field;
    field.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + field + QLatin1Char('"');
}
