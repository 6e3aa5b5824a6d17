/*
 * Builds the plain texts of the status band and the tray tooltip from the last check, the failure
 * count, the 24-hour uptime, the last mail outcome and the certificate warning. Each function
 * returns a fixed sentence when its input is absent. Failure messages keep their own line breaks
 * in the status band but are put on one line in the tooltip and mail texts.
 */
#include "app/status_texts.h"

#include "mail/mail_failure_messages.h"

namespace {

QString clockTime(const QDateTime &time)
{
    // Converted to local time first, so a time kept in UTC or another zone shows on the user's
    // clock, as 24-hour HH:mm:ss.
    return time.toLocalTime().toString(QStringLiteral("HH:mm:ss"));
}

// A failure's message on one line, for the tooltip.
QString oneLine(QString text)
{
    // CR LF is replaced before lone LF, so a CR LF pair becomes one space rather than two.
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

} // namespace

QString lastCheckText(const std::optional<CheckResult> &last)
{
    if (!last)
        return QStringLiteral("No check yet.");
    if (last->ok)
        return QStringLiteral("%1  OK in %2 ms").arg(clockTime(last->time)).arg(last->latencyMs);
    QString message = last->message;
    // CR LF becomes LF so that each break in the server's message starts exactly one new line
    // below the time.
    message.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // What failed still shows: it may be the server after all.
    if (last->notChecked)
        return QStringLiteral("%1  %2\n%3")
            .arg(clockTime(last->time), corvane::notCheckedText(*last->notChecked), message);
    return QStringLiteral("%1  failed after %2 ms\n%3").arg(clockTime(last->time)).arg(last->latencyMs).arg(message);
}

QString failuresInRowText(int failures)
{
    return QString::number(failures);
}

QString uptimeText(const std::optional<Uptime> &uptime)
{
    if (!uptime)
        return QStringLiteral("No check in the last 24 hours.");
    // share is a fraction: 0.993 of 143 checks gives "99.3 % of 143 checks"; exactly one check
    // takes the singular "check".
    return QStringLiteral("%1 % of %2 %3")
        .arg(uptime->share * 100, 0, 'f', 1)
        .arg(uptime->checks)
        .arg(uptime->checks == 1 ? QStringLiteral("check") : QStringLiteral("checks"));
}

QString lastMailText(const std::optional<MailOutcome> &last)
{
    if (!last)
        return QStringLiteral("No mail notice yet.");
    const QString text = last->delivered
        ? QStringLiteral("Sent at %1").arg(clockTime(last->time))
        : QStringLiteral("Not sent at %1: %2").arg(clockTime(last->time), oneLine(last->why));
    // A login sent in the clear is added after "; " whether the mail was delivered or not.
    return last->passwordSentUnencrypted ? text + QStringLiteral("; ") + corvane::MailTexts::passwordSentUnencrypted()
                                         : text;
}

QString certificateText(const QString &warning)
{
    return warning.isEmpty() ? QStringLiteral("No warning.") : warning;
}

QString trayHintText(const std::optional<CheckResult> &last, int failuresInRow, const std::optional<Uptime> &uptime)
{
    if (!last)
        return QStringLiteral("Corvane\nNo check yet.");
    QString hint;
    if (last->ok)
        hint = QStringLiteral("Corvane: OK at %1 (%2 ms)").arg(clockTime(last->time)).arg(last->latencyMs);
    else if (last->notChecked)
        hint = QStringLiteral("Corvane at %1\n%2")
                   .arg(clockTime(last->time), corvane::notCheckedText(*last->notChecked));
    else
        hint = QStringLiteral("Corvane: failed at %1\n%2").arg(clockTime(last->time), oneLine(last->message));
    // A single failure adds nothing; three in a row add " (3 in a row)" to the end of the last
    // line.
    if (failuresInRow > 1)
        hint += QStringLiteral(" (%1 in a row)").arg(failuresInRow);
    if (uptime)
        hint += QStringLiteral("\nUptime 24 h: %1 %").arg(uptime->share * 100, 0, 'f', 1);
    return hint;
}

QString trayHintText(int up, int total, const QStringList &failing, const QString &notChecked)
{
    constexpr int namesShown = 5;
    // A name is the user's, and a tooltip has no room for a paragraph.
    constexpr int nameLength = 40;
    QString hint = QStringLiteral("Corvane: %1 of %2 up").arg(up).arg(total);
    // The not-checked line comes before the failing names.
    if (!notChecked.isEmpty())
        hint += u'\n' + notChecked;
    if (failing.isEmpty())
        return hint;
    QStringList names;
    // Names over 40 characters keep 39 and end in "…", so none exceeds 40; with seven failing,
    // five are named and " and 2 more" follows.
    for (qsizetype i = 0; i < failing.size() && i < namesShown; ++i)
        names << (failing[i].size() > nameLength ? failing[i].left(nameLength - 1) + QChar(0x2026) : failing[i]);
    hint += QStringLiteral("\nFailing: ") + names.join(QStringLiteral(", "));
    if (failing.size() > namesShown)
        hint += QStringLiteral(" and %1 more").arg(failing.size() - namesShown);
    return hint;
}
