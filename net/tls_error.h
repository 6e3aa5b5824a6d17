#pragma once
// The kinds of TLS failure, as std::error_code values: code branches on the
// kind (a NetFailure's cause()), the user reads the text from tls_messages.h.
#include <system_error>

namespace corvane {

enum class TlsError {
    certificateExpired = 1,
    certificateNotYetValid,
    certificateNameMismatch,
    unknownIssuer,
    selfSigned,
    chainTooLong,
    certificatesTooLarge,
    certificateRejected,
    protocolTooOld,
    handshakeFailed,
    notTls,
    closedDuringHandshake,
    handshakeTimedOut,
    connectionBroken,
    cutWithoutCloseNotify,
    serverSpeaksTls,
    noApplicationProtocol,
};

const std::error_category &tlsCategory() noexcept;

inline std::error_code make_error_code(TlsError error) noexcept
{
    return {static_cast<int>(error), tlsCategory()};
}

// Whether `error` says the server's certificate failed the check (as
// opposed to a connection or protocol failure).
bool isCertificateProblem(const std::error_code &error) noexcept;

} // namespace corvane

template <> struct std::is_error_code_enum<corvane::TlsError> : std::true_type
{
};
