/*
 * Defines the error category behind MailFailureKind codes: one function-local static instance
 * named "corvane.mail". Its message turns each kind into a short English phrase meant for logs,
 * and gives a fallback phrase for any other value.
 */
#include "mail/mail_failure_kind.h"

#include <string>

namespace corvane {

namespace {

class MailFailureCategory final : public std::error_category
{
public:
    const char *name() const noexcept override { return "corvane.mail"; }

    // For logs and records only: what the user reads is the failure's text.
    std::string message(int value) const override
    {
        switch (static_cast<MailFailureKind>(value)) {
        case MailFailureKind::InvalidServer:
            return "mail server box cannot be read";
        case MailFailureKind::OutsideAddress:
            return "@ outside an address";
        case MailFailureKind::ReplyTooLong:
            return "mail server reply too long";
        case MailFailureKind::StartTlsMissing:
            return "mail server offers no STARTTLS";
        case MailFailureKind::PasswordWithheld:
            return "password withheld from an unverified mail server";
        }
        // Reached only for a value that matches none of the five enumerators, since the switch
        // returns for each of them.
        return "unknown mail failure kind";
    }
};

} // namespace

const std::error_category &mailFailureCategory() noexcept
{
    static const MailFailureCategory category;
    return category;
}

} // namespace corvane
