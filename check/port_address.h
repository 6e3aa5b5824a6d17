#pragma once
// A port check's address read strictly, as the probe connects to it:
// "tcp://" or "tls://" (any letter case), the host (an IPv6 address in
// brackets), ":" and the port, and nothing after it but an optional "/".
// There is no usual port for "any TLS service", so the port is required.
#include <QString>

#include <cstdint>
#include <optional>
#include <system_error>

namespace corvane {

struct PortAddress
{
    bool tls = false;
    QString host; // without brackets
    bool ipv6 = false;
    std::uint16_t port = 0;
};

struct PortAddressReading
{
    std::optional<PortAddress> address;
    // When the text is no such address: what the user reads, and its kind.
    QString message = {};
    std::error_code kind = {};
};

// `urlText` begins with "tcp://" or "tls://" (see isPortCheckAddress()).
PortAddressReading readPortAddress(const QString &urlText);

} // namespace corvane
