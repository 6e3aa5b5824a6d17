#include "channels/answer_text.h"

#include "channels/channel_texts.h"
#include "channels/message_template.h"
#include "net/outside_text.h"

#include <QStringList>
#include <QUrl>

namespace corvane {

QString maskSecret(QString text, const QString &secret)
{
    // A secret of a character or two would mask half the answer and hide
    // nothing worth hiding.
    if (secret.size() < 4)
        return text;
    const QStringList forms{secret, QString::fromLatin1(QUrl::toPercentEncoding(secret)),
                            escapeFor(TemplateEscape::Json, secret), secret.toHtmlEscaped()};
    for (const QString &form : forms)
        text.replace(form, ChannelTexts::maskedSecret(), Qt::CaseInsensitive);
    return text;
}

QString answerExcerpt(const QByteArray &body, const QString &secret)
{
    // Masked before it is cut, so no cut can leave part of the secret.
    const QString masked = maskSecret(QString::fromUtf8(body), secret);
    QString shown;
    const QStringList lines = masked.split(u'\n');
    for (const QString &line : lines) {
        if (!shown.isEmpty())
            shown += u'\n';
        QString clean = line;
        if (clean.endsWith(u'\r'))
            clean.chop(1);
        shown += displayableOutsideText(clean, kMaxAnswerShown);
        if (shown.size() >= kMaxAnswerShown)
            break;
    }
    return fitText(shown, kMaxAnswerShown);
}

} // namespace corvane
