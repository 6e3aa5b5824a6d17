#pragma once
// The probe's request bytes. The header order and values are what servers
// and their logs have always seen from this program, so they are fixed here
// in one place; there is deliberately no "Connection" header and no body.
#include <QString>

#include <string>

namespace corvane {

// `hostHeader` is the host as typed; `portText` the port text in use, which
// goes into the "Host" header unless it is exactly the scheme's default port
// ("80", or "443" over TLS). `cookieHeader` is the value of a "Cookie"
// header, or empty for none. A control character in any of them fails
// (FailureKind::ControlCharacter): nothing is sent.
std::string buildProbeRequest(const QString &target, const QString &host, const QString &portText,
                              const std::string &cookieHeader, bool secure = false);

} // namespace corvane
