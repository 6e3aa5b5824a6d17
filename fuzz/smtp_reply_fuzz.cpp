// The SMTP reply reader on whatever a server may send: lines cut by the
// line reader, replies put together, and the EHLO reply's schemes and
// extensions (STARTTLS) read.
#include "mail/mail_error.h"
#include "mail/smtp_reply.h"
#include "net/line_reader.h"
#include "net/net_failure.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using corvane::announcedAuthSchemes;
using corvane::announcesExtension;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // A small line limit lets the fuzzer reach the too-long path cheaply.
    LineReader lines(size > 0 && data[0] % 2 ? 64 : LineReader::kMaxLineLength);
    SmtpReplyReader replies;
    std::string_view input(reinterpret_cast<const char *>(data), size);
    try {
        while (auto line = lines.take(input)) {
            if (auto reply = replies.feed(QByteArray::fromStdString(*line))) {
                if (reply->lines.isEmpty() || reply->code < 0 || reply->code > 999)
                    std::abort();
                for (const QByteArray &scheme : announcedAuthSchemes(*reply)) {
                    if (scheme.isEmpty() || scheme.contains(' ') || scheme != scheme.toUpper())
                        std::abort();
                }
                // Only a line after the first can announce an extension.
                if (announcesExtension(*reply, "STARTTLS") && reply->lines.size() < 2)
                    std::abort();
            }
        }
    } catch (const NetFailure &) {
        // MailError among them: a too long reply is a failure like any other.
    }
    return 0;
}
