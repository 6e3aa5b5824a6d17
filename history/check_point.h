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
    bool ok = false;
    bool noticeSent = false;
};
static_assert(sizeof(CheckPoint) == 16);
