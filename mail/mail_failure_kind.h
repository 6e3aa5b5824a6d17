#pragma once
// The kinds of mail failure that neither the network (failure_kind.h) nor
// the system has a code for. A mail failure's kind is a std::error_code like
// a check's: a socket error keeps the system's code, a time limit is
// std::errc::timed_out, a refusal is FailureKind::Refused, and the rest are
// the values below.
#include <system_error>

namespace corvane {

enum class MailFailureKind {
    // The Smtp server box cannot be read as a host and a port.
    InvalidServer = 1,
    // The recipient list has an "@" after an address's closing ">".
    OutsideAddress,
    // A reply of more lines than a reply may have.
    ReplyTooLong,
    // Port 587 and the server does not offer STARTTLS.
    StartTlsMissing,
    // STARTTLS was offered but the certificate failed the check, so the
    // login was not sent.
    PasswordWithheld,
};

const std::error_category &mailFailureCategory() noexcept;

inline std::error_code make_error_code(MailFailureKind kind) noexcept
{
    return {static_cast<int>(kind), mailFailureCategory()};
}

} // namespace corvane

template <> struct std::is_error_code_enum<corvane::MailFailureKind> : std::true_type
{
};
