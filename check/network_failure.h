#pragma once
// Whether a failed check failed on the way to its server (a lookup, a
// connection, a time limit) rather than by the server's own answer (an
// HTTP status, a redirect, a certificate that failed verification, a body
// too large) or on this computer's disk. Only the first kind can come from
// this computer being cut off, so only it is worth asking the reference
// hosts about.
#include "check/check_result.h"

namespace corvane {

bool isNetworkFailure(const CheckResult &result);

} // namespace corvane
