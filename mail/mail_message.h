#pragma once
// The message of a mail notice and its writer: the exact lines that follow
// "DATA" (headers, one empty line, body lines), each ended by CR LF.
#include "mail/mail_address.h"
#include "mail/mail_charset.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

class MailMessage
{
public:
    void setSenderAddress(const QString &address) { sender_ = address; }
    const QString &senderAddress() const { return sender_; }

    // Replaces the recipients with those read from the list text.
    // Throws MailError("@ Outside address"); the old list is gone either way.
    void setRecipients(const QString &listText);
    void setRecipients(const QList<corvane::MailAddress> &recipients) { recipients_ = recipients; }
    const QList<corvane::MailAddress> &recipients() const { return recipients_; }

    void setSubject(const QString &subject) { subject_ = subject; }
    const QString &subject() const { return subject_; }

    void setBodyLines(const QStringList &lines) { body_ = lines; }
    const QStringList &bodyLines() const { return body_; }

    // The set that the subject and display names are encoded in; taken
    // from the user's locale when the notice is asked for.
    void setCharset(const corvane::MailCharset &charset) { charset_ = charset; }
    const corvane::MailCharset &charset() const { return charset_; }

    // The message as written after "DATA", dated localTime, up to (not
    // including) the final ".". Every line ends in CR LF and none begins
    // with a lone "." (RFC 5321 section 4.5.2), whatever the body holds; a
    // body line over 998 octets goes out as several lines that fit.
    // Throws MailError for an address holding a control character.
    QByteArray write(const QDateTime &localTime) const;

private:
    QString sender_;
    QList<corvane::MailAddress> recipients_;
    QString subject_;
    QStringList body_;
    corvane::MailCharset charset_ = {"ISO-8859-1", corvane::EncodedWordMode::Q};
};

namespace corvane {

// The "To" header's value: recipients in order, separated by ", ".
// Throws MailError for an address holding a control character.
QByteArray formatToHeader(const QList<MailAddress> &recipients, const MailCharset &charset);

} // namespace corvane
