#pragma once
// Several notices in one mail: which notices may share one, and the mail
// that lists them. A burst of failures (the user's own network gone, say)
// then reaches the user as a mail or two rather than one per monitor.
#include "mail/mail_notice.h"

#include <cstddef>
#include <vector>

namespace corvane {

// The most notices one mail lists; the rest start the next mail. Keeps the
// message a size every server takes and a reader can take in.
constexpr std::size_t kMaxNoticesPerMail = 100;

// Whether `later` may go out in the mail that `earlier` waits in: both name
// their monitor, and both go the same way (server, HELO name, login, sender,
// recipients, subject, character set). A notice that names no monitor (with
// one monitor, or the test mail) always has a mail of its own.
bool mayShareMail(const MailNotice &earlier, const MailNotice &later);

// The one mail for `notices` (at least one, each able to share with the one
// before): the first one's settings, and a body that lists every notice in
// order, each as its monitor line and its own lines, with an empty line
// between them. A single notice is sent as it is, its monitor line in front.
MailNotice batchedMail(const std::vector<MailNotice> &notices);

} // namespace corvane
