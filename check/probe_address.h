#pragma once
// Taking the probe's address apart with plain text operations, as the user
// typed it: nothing is validated, percent-encoded or escaped. User
// information before "@" is dropped here, so it can never reach the wire.
#include <QString>

struct ProbeAddress
{
    QString host;     // may be empty: the client then keeps its previous host
    QString portText; // as typed, possibly empty
    QString target;   // "/" + the path as typed, less any fragment
};

// `address` is "http://" followed by the URL text; an address without that
// prefix is taken as the URL text itself.
ProbeAddress splitProbeAddress(QString address);

// The request target for a path part (what follows the host's "/"): "/" and
// the path with its fragment cut off.
QString requestTarget(const QString &pathPart);
