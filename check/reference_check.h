#pragma once
// ReferenceCheck: the GUI thread's front to probeReferenceHosts(). When many
// monitors fail at once (the train enters the tunnel) they all ask whether
// this computer is cut off; they share one probe, and an answer stands for
// kReferenceSpacing, so the reference hosts see at most one round of
// connections per spacing however many monitors fail.
//
// The spacing is measured on BootClock: an answer from before a sleep says
// nothing about the network after it.
#include "check/reference_probe.h"
#include "settings/reference_hosts.h"
#include "system/boot_clock.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class NetworkThread;

namespace corvane {
inline constexpr std::chrono::seconds kReferenceSpacing{10};
} // namespace corvane

class ReferenceCheck : public QObject
{
    Q_OBJECT
public:
    using Clock = std::function<BootClock::time_point()>;

    // `net` outlives this object.
    explicit ReferenceCheck(NetworkThread &net, QObject *parent = nullptr);

    // The hosts to ask (ReferenceHosts); none switches the rule off. A new
    // list forgets the last answer.
    void setHosts(QList<corvane::ReferenceHost> hosts);
    bool enabled() const { return !hosts_.isEmpty(); }
    const QList<corvane::ReferenceHost> &hosts() const { return hosts_; }

    // For tests: the clock of the spacing, and each host's limit.
    void setClock(Clock clock) { clock_ = std::move(clock); }
    void setConnectLimit(std::chrono::milliseconds limit) { limit_ = limit; }

    // Calls `done` on the GUI thread with the answer, unless `context` is
    // gone by then; always later, never inside ask(). Without hosts, or when
    // the probe itself fails, the answer is SomeReachable: the rule may only
    // ever spare an alarm for a reason, never hold one for none.
    void ask(QObject *context, std::function<void(corvane::ReferenceReach)> done);

    // How many probes have been started, for tests and the log.
    int probesStarted() const { return probesStarted_; }

private:
    void answer(corvane::ReferenceReach reach);
    void deliverLater(QObject *context, std::function<void(corvane::ReferenceReach)> done,
                      corvane::ReferenceReach reach);

    NetworkThread &net_;
    QList<corvane::ReferenceHost> hosts_;
    Clock clock_ = [] { return BootClock::now(); };
    std::chrono::milliseconds limit_ = corvane::kReferenceConnectLimit;
    std::optional<corvane::ReferenceReach> last_;
    BootClock::time_point lastAt_{};
    bool probing_ = false;
    // Bumped by setHosts(), so a probe of the old list answers nobody.
    quint64 hostsGeneration_ = 0;
    int probesStarted_ = 0;
    std::vector<std::pair<QPointer<QObject>, std::function<void(corvane::ReferenceReach)>>> waiting_;
};
