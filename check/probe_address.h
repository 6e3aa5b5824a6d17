#pragma once
// Taking the probe's address apart with plain text operations, as the user
// typed it: nothing is validated, percent-encoded or escaped. User
// information before "@" is dropped here, so it can never reach the wire.
#include <QString>

namespace corvane {

struct ProbeAddress
{
    bool secure = false;    // "https://" or "tls://": TLS, default port 443
    bool portCheck = false; // "tcp://" or "tls://": a connection (and handshake) only
    QString host;           // may be empty: the client then keeps its previous host
    QString portText;       // as typed, possibly empty
    QString target;         // "/" + the path as typed, less any fragment
};

// `address` begins with "http://", "https://", "tcp://" or "tls://" (any
// letter case); an address without any is taken as the URL text itself, for
// plain HTTP. A host in brackets (an IPv6 address) of a port check is given
// without them; port_address.h reads a port check's address strictly.
ProbeAddress splitProbeAddress(QString address);

// Whether the text names a port check: "tcp://" or "tls://" in any letter case.
bool isPortCheckAddress(const QString &urlText);

// The address to check for what the URL box holds: the text itself when it
// begins with "https://", "http://", "tcp://" or "tls://" (any letter case),
// otherwise "http://" followed by it.
QString probeAddressFor(const QString &urlText);

// What the label in front of the URL box shows: "http://" while the text
// has no scheme of its own (that is what the check puts in front of it),
// and nothing once it has one, so the label never contradicts it.
QString schemeLabelFor(const QString &urlText);

// The port an address without one goes to: 443 for TLS, 80 otherwise.
inline int defaultProbePort(bool secure)
{
    return secure ? 443 : 80;
}

// The request target for a path part (what follows the host's "/"): "/" and
// the path with its fragment cut off.
QString requestTarget(const QString &pathPart);

} // namespace corvane
