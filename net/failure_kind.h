#pragma once
// The kinds of failure that have no system error code of their own. A
// failure's kind is a std::error_code: a socket or file error keeps the
// system's code, a time limit that ran out is std::errc::timed_out, and the
// rest are the values below. Code that reacts to a failure tests its kind,
// never its text.
#include <system_error>

namespace corvane {

enum class FailureKind {
    // A failure that was given no kind (kept apart from success).
    Unclassified = 1,
    // The peer closed the connection in the middle of an exchange.
    ClosedByPeer,
    // A status, header or reply line longer than the line limit.
    LineTooLong,
    // An answer's head larger than the head limit.
    HeadTooLarge,
    // A successful answer's body larger than the body limit.
    BodyTooLarge,
    // The server refused: an answer outside 2xx (the status line says which).
    Refused,
    // The server redirected: a "Location" header or a 3xx other than 304.
    Redirected,
    // A 2xx answer whose headers the server cut off.
    UndefinedAnswer,
    // The port text is no whole number.
    InvalidPort,
    // The address or a header we would send holds a control character.
    ControlCharacter,
    // A download was asked for while another one was under way.
    Busy,
    // (New kinds go last: the history keeps a failure's kind by its number.)
    // A host written as numbers that is no IPv4 address read as decimal.
    InvalidAddress,
    // No longer given (a lookup now waits for its turn); kept so that older
    // records still read back, and the kinds after it keep their numbers.
    LookupsBackedUp,
    // The server speaks HTTP/2 only, and the probe speaks HTTP/1.1.
    NoHttp11,
    // The answer came, but one of the monitor's conditions does not hold.
    ConditionFailed,
    // A tcp:// or tls:// address with more than host:port after its scheme.
    NotHostAndPort,
};

const std::error_category &failureKindCategory() noexcept;

inline std::error_code make_error_code(FailureKind kind) noexcept
{
    return {static_cast<int>(kind), failureKindCategory()};
}

} // namespace corvane

template <> struct std::is_error_code_enum<corvane::FailureKind> : std::true_type
{
};
