#pragma once
// CheckPoint: one check as the window and the uptime arithmetic need it,
// packed into 16 bytes so a month of checks every 10 s stays small in memory.
#include <QtGlobal>

struct CheckPoint
{
    // Start of the check, UTC milliseconds since 1970.
    qint64 timeMs = 0;
    qint32 latencyMs = 0;
    // Index into the record's message table; failures only.
    quint16 message = 0;
    // A check that did not count (this computer asleep, just awake or cut
    // off) has neither ok nor a share in any uptime or outage.
    bool ok : 1 = false;
    bool noticeSent : 1 = false;
    bool notChecked : 1 = false;
    // Up, but one of the monitor's slow conditions held: drawn amber.
    bool slow : 1 = false;
};

// What kind of check a stored row is, beyond ok or failed: a slow check is
// ok, a not-checked one never is.
enum class CheckMark : quint8 { Plain, Slow, NotChecked };
static_assert(sizeof(CheckPoint) == 16);
