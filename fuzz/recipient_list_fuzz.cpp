// The recipient list as a user (or a settings file) may type it, then the
// "To" header it becomes: encoded words and folding on hostile names.
#include "mail/encoded_words.h"
#include "mail/header_folding.h"
#include "mail/mail_error.h"
#include "mail/mail_message.h"
#include "mail/recipient_list.h"

#include <cstdint>
#include <cstdlib>

using corvane::EncodedWordMode;
using corvane::foldHeaderLine;
using corvane::formatToHeader;
using corvane::MailCharset;
using corvane::parseRecipientList;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const MailCharset charset = size > 0 && data[0] % 2 ? MailCharset{"ISO-2022-JP", EncodedWordMode::B}
                                                        : MailCharset{"ISO-8859-1", EncodedWordMode::Q};
    QByteArray header;
    try {
        header = foldHeaderLine("To: " + formatToHeader(parseRecipientList(text), charset));
    } catch (const MailError &) {
        return 0; // "@ Outside address", or a control character in an address
    }
    // Every line break in the header is a fold: CR LF and a blank or TAB.
    for (qsizetype i = 0; i < header.size(); ++i) {
        if (header[i] == '\n' && (i == 0 || header[i - 1] != '\r'))
            std::abort();
        if (header[i] == '\r'
            && !(i + 2 < header.size() && header[i + 1] == '\n' && (header[i + 2] == ' ' || header[i + 2] == '\t')))
            std::abort();
    }
    return 0;
}
