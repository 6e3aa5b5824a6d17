/*
 * Turns the program's mail settings and a notice's text into a MailNotice and hands it to a
 * MailNotifier. makeMailNotice fills in everything but the recipients. queueMailNotice then reads
 * the recipients and either queues the notice for sending or queues a failure, so the caller's
 * `done` runs in the same queue order either way.
 */
#include "mail/mail_notice_builder.h"

#include "mail/mail_charset.h"
#include "mail/mail_error.h"
#include "mail/notice_body.h"

namespace corvane {

MailNotice makeMailNotice(const MailSettings &settings, const QString &text, const MailAbout &about,
                          const QDateTime &now, const QLocale &locale)
{
    MailNotice notice;
    notice.server = settings.server;
    notice.heloName = localHostName();
    notice.message.setSenderAddress(settings.mailFrom);
    notice.message.setSubject(settings.subject);
    notice.message.setCharset(mailCharsetFor(locale));
    notice.message.setBodyLines(noticeBodyLines(text, now, locale));
    notice.monitorUrl = about.url;
    notice.monitorId = about.historyId;
    notice.monitorLine = about.monitorLine;
    // The body's time line uses the local `now`, while the record keeps the moment in UTC.
    notice.askedAt = now.toUTC();
    // A blank subject falls back to the text's first line: subject "  " and text "Server
    // down\nsince 5" give "Server down". A subject that is not blank is kept untrimmed.
    notice.headline
        = settings.subject.trimmed().isEmpty() ? text.section(QLatin1Char('\n'), 0, 0).trimmed() : settings.subject;
    notice.authentication = settings.authentication;
    // Without authentication the name and password stay empty, whatever the settings hold.
    if (notice.authentication) {
        notice.userName = settings.userName;
        notice.password = settings.password;
    }
    return notice;
}

void queueMailNotice(MailNotifier &notifier, const MailSettings &settings, MailNotice notice, MailNotifier::Done done)
{
    try {
        notice.message.setRecipients(settings.mailTo);
    } catch (const MailError &) {
        // No recipient can be read from the list, so there is nobody to
        // connect for.
        notifier.sendFailed(notice.server, std::current_exception(), std::move(done));
        return;
    }
    notifier.send(std::move(notice), std::move(done));
}

} // namespace corvane
