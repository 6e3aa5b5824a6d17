/*
 * Gives TlsError its own std::error_category, so that a TlsError turns into a std::error_code
 * (through make_error_code in the header) with a short English text, and a timeout compares equal
 * to std::errc::timed_out. tlsCategory() hands out one function-local object. Categories compare
 * by address, so every code built through it, and the category test in isCertificateProblem,
 * depend on that single instance.
 */
#include "net/tls_error.h"

#include <string>

namespace corvane {

namespace {

class TlsCategory : public std::error_category
{
public:
    const char *name() const noexcept override { return "corvane.tls"; }

    std::string message(int value) const override
    {
        // A value outside the enumeration matches no case and falls through to the generic text
        // below; 0, for instance, gives "TLS error".
        switch (static_cast<TlsError>(value)) {
        case TlsError::certificateExpired:
            return "certificate expired";
        case TlsError::certificateNotYetValid:
            return "certificate not yet valid";
        case TlsError::certificateNameMismatch:
            return "certificate issued for other names";
        case TlsError::unknownIssuer:
            return "certificate from an unknown issuer";
        case TlsError::selfSigned:
            return "self-signed certificate";
        case TlsError::chainTooLong:
            return "certificate chain too long";
        case TlsError::certificatesTooLarge:
            return "certificates too large";
        case TlsError::certificateRejected:
            return "certificate rejected";
        case TlsError::protocolTooOld:
            return "TLS version too old";
        case TlsError::handshakeFailed:
            return "TLS handshake failed";
        case TlsError::notTls:
            return "peer does not speak TLS";
        case TlsError::closedDuringHandshake:
            return "connection closed during the TLS handshake";
        case TlsError::handshakeTimedOut:
            return "TLS handshake timed out";
        case TlsError::connectionBroken:
            return "TLS connection broken";
        case TlsError::cutWithoutCloseNotify:
            return "TLS stream ended without close_notify";
        case TlsError::serverSpeaksTls:
            return "peer answered plain text with TLS";
        case TlsError::noApplicationProtocol:
            return "peer speaks none of the protocols offered";
        }
        return "TLS error";
    }

    // A handshake that ran out of time is a timeout like any other, so
    // code that asks for std::errc::timed_out finds it.
    std::error_condition default_error_condition(int value) const noexcept override
    {
        if (static_cast<TlsError>(value) == TlsError::handshakeTimedOut)
            return std::errc::timed_out;
        // Every other value maps to a condition in this same category with the same number, so it
        // compares equal only to its own TlsError.
        return std::error_category::default_error_condition(value);
    }
};

} // namespace

const std::error_category &tlsCategory() noexcept
{
    // A function-local static is built once, on the first call, with initialisation that is
    // thread-safe under C++11. Each call then returns the same address, which category comparison
    // needs.
    static const TlsCategory category;
    return category;
}

bool isCertificateProblem(const std::error_code &error) noexcept
{
    // Without this check, a code from another category that happens to carry the same integer,
    // such as a system error 1, would pass as certificateExpired.
    if (error.category() != tlsCategory())
        return false;
    // Only the eight certificate kinds answer true. Protocol, timeout and connection kinds answer
    // false.
    switch (static_cast<TlsError>(error.value())) {
    case TlsError::certificateExpired:
    case TlsError::certificateNotYetValid:
    case TlsError::certificateNameMismatch:
    case TlsError::unknownIssuer:
    case TlsError::selfSigned:
    case TlsError::chainTooLong:
    case TlsError::certificatesTooLarge:
    case TlsError::certificateRejected:
        return true;
    default:
        return false;
    }
}

} // namespace corvane
