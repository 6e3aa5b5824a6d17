/*
 * Rejects any address or display name that holds a character below 32 or DEL (127) by throwing
 * MailError of kind ControlCharacter.
 */
#include "mail/mail_address.h"

#include "mail/mail_error.h"

namespace corvane {

void requirePlainText(const QString &addressOrName)
{
    for (const QChar c : addressOrName) {
        if (c.unicode() < 32 || c.unicode() == 127)
            throw MailError(MailTexts::controlCharacterInAddress(), FailureKind::ControlCharacter);
    }
}

} // namespace corvane
