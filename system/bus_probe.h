#pragma once
// Whether the system bus daemon answers at all, asked with a time limit
// before Qt D-Bus is let near it.
//
// Qt connects to a bus once per process and waits for the daemon's
// handshake without a limit: a daemon that accepts the connection and then
// hangs held a test program in QDBusConnection::systemBus() for more than
// 40 s, and held its exit after that (Qt's bus thread is joined at exit).
// The first step of that handshake (SASL AUTH, as the D-Bus wire protocol
// authenticates) is answered by the daemon's one main loop, so
// an answer to it within the limit shows a daemon that works; only then do
// the watchers connect through Qt.
#include <chrono>

namespace corvane {

enum class BusAnswer {
    // The daemon answered the first step of the handshake.
    Answers,
    // It took the connection (or let it wait) but said nothing in time.
    Silent,
    // Nothing listens at the bus's address.
    Unreachable,
    // An address this probe does not speak (TCP, a launcher): Qt decides.
    NotProbed,
};

// Blocks for at most `limit`; call it off the GUI thread.
BusAnswer probeSystemBus(std::chrono::milliseconds limit);

} // namespace corvane
