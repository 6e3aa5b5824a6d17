#include "history/csv_export.h"

#include <QDateTime>

QByteArray csvHeader()
{
    return QByteArrayLiteral("time_utc,url,outcome,http_status,response_ms,message,notice_sent\r\n");
}

QByteArray csvLine(const StoredCheck &check)
{
    const QString time = QDateTime::fromMSecsSinceEpoch(check.timeMs, Qt::UTC).toString(Qt::ISODateWithMs);
    const QStringList fields{
        time,
        csvField(check.url),
        csvField(check.outcome),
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
    if (!field.isEmpty()) {
        const QChar first = field.front();
        if (first == u'=' || first == u'+' || first == u'-' || first == u'@'
            || first.category() == QChar::Other_Control)
            field.prepend(QLatin1Char('\''));
    }
    const bool quote = field.contains(QLatin1Char(',')) || field.contains(QLatin1Char('"'))
        || field.contains(QLatin1Char('\n')) || field.contains(QLatin1Char('\r'));
    if (!quote)
        return field;
    field.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + field + QLatin1Char('"');
}
