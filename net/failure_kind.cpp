/*
 * Gives FailureKind values a category, so an error_code built from a kind carries a name and text
 * and compares through the standard error machinery. failureKindCategory hands out one
 * function-local static object; error categories compare by identity, so every code made from a
 * kind must refer to this same instance for equality tests on kinds to hold.
 */
#include "net/failure_kind.h"

#include <string>

namespace corvane {

namespace {

class FailureKindCategory final : public std::error_category
{
public:
    const char *name() const noexcept override { return "corvane"; }

    // For logs and records only: what the user reads is the failure's text.
    std::string message(int value) const override
    {
        // Every enumerator has its case; a value with no enumerator, such as 0 or a number past
        // the last kind, reaches the fallback text after the switch.
        switch (static_cast<FailureKind>(value)) {
        case FailureKind::Unclassified:
            return "unclassified failure";
        case FailureKind::ClosedByPeer:
            return "connection closed by the peer";
        case FailureKind::LineTooLong:
            return "line too long";
        case FailureKind::HeadTooLarge:
            return "answer head too large";
        case FailureKind::BodyTooLarge:
            return "answer body too large";
        case FailureKind::Refused:
            return "answer refused by the server";
        case FailureKind::Redirected:
            return "answer redirected";
        case FailureKind::UndefinedAnswer:
            return "answer cut off in its headers";
        case FailureKind::InvalidPort:
            return "port is not a whole number";
        case FailureKind::ControlCharacter:
            return "control character in what would be sent";
        case FailureKind::InvalidAddress:
            return "host written as numbers is no IPv4 address";
        case FailureKind::LookupsBackedUp:
            return "too many name lookups still waiting";
        case FailureKind::NoHttp11:
            return "server does not speak HTTP/1.1";
        case FailureKind::ConditionFailed:
            return "a condition of the monitor does not hold";
        case FailureKind::NotHostAndPort:
            return "a port check's address is not host:port";
        case FailureKind::Busy:
            return "a download is already under way";
        }
        return "unknown failure kind";
    }
};

} // namespace

const std::error_category &failureKindCategory() noexcept
{
    // Built once, on first call, with thread-safe initialisation, and its address stays the same
    // for the program's life.
    static const FailureKindCategory category;
    return category;
}

} // namespace corvane
