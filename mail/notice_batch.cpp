#include "mail/notice_batch.h"

#include "mail/notice_body.h"

namespace corvane {

bool mayShareMail(const MailNotice &earlier, const MailNotice &later)
{
    if (earlier.monitorLine.isEmpty() || later.monitorLine.isEmpty())
        return false;
    // Without a login the name and password are not used, but the box may
    // still hold them: they do not keep two notices apart.
    const bool sameLogin = earlier.authentication == later.authentication
        && (!earlier.authentication || (earlier.userName == later.userName && earlier.password == later.password));
    const MailMessage &a = earlier.message;
    const MailMessage &b = later.message;
    return sameLogin && earlier.server == later.server && earlier.heloName == later.heloName
        && a.senderAddress() == b.senderAddress() && a.recipients() == b.recipients() && a.subject() == b.subject()
        && a.charset() == b.charset();
}

MailNotice batchedMail(const std::vector<MailNotice> &notices)
{
    MailNotice mail = notices.front();
    QStringList body;
    for (const MailNotice &notice : notices) {
        if (!body.isEmpty())
            body.append(QString());
        body += noticeBlockLines(notice.monitorLine, notice.message.bodyLines());
    }
    mail.message.setBodyLines(body);
    return mail;
}

} // namespace corvane
