#pragma once
// The bounds of what this computer's services may cost a check.
#include <chrono>

namespace corvane {

// ResumeGraceSeconds: how long after a wake a check's failure is not
// believed, while Wi-Fi and the name service come back.
inline constexpr int kResumeGraceDefaultSeconds = 30;
inline constexpr int kResumeGraceLowestSeconds = 0;
inline constexpr int kResumeGraceHighestSeconds = 600;

// Any call on the system bus gets this long; a bus slower than that counts
// as no bus.
inline constexpr std::chrono::milliseconds kBusCallLimit{2000};

// A bus that did not answer is asked again this often, so a bus daemon
// that comes back (or starts late) is heard without a restart.
inline constexpr std::chrono::milliseconds kBusRetryInterval{std::chrono::seconds(30)};

// A sleep announced but never ended (the service died, the signal was lost)
// is over once the computer has run this long awake after the announcement:
// the steady clock that times it stops while the computer really sleeps.
inline constexpr std::chrono::milliseconds kLongestSleepPreparation{std::chrono::minutes(2)};

} // namespace corvane
