#include "check/network_failure.h"

#include "net/failure_kind.h"
#include "net/tls_error.h"

namespace corvane {

bool isNetworkFailure(const CheckResult &result)
{
    if (result.ok || !result.kind || result.httpStatus != 0)
        return false;
    const std::error_code &kind = result.kind;
    if (kind.category() == tlsCategory())
        return !isCertificateProblem(kind);
    if (kind.category() == failureKindCategory()) {
        switch (static_cast<FailureKind>(kind.value())) {
        case FailureKind::ClosedByPeer:
        case FailureKind::LookupsBackedUp:
            return true;
        default:
            // The server's answer, or an address that can never work.
            return false;
        }
    }
    // The scratch file could not be made or written: a fault of this
    // computer's disk, which the reference hosts know nothing of.
    if (kind == std::errc::io_error || kind == std::errc::no_space_on_device
        || kind == std::errc::read_only_file_system)
        return false;
    // Socket and lookup errors keep the system's code; time limits are
    // std::errc::timed_out.
    return true;
}

} // namespace corvane
