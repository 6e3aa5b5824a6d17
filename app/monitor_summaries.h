#pragma once
// MonitorSummaries: what the monitor list shows of each monitor beyond its
// settings and last result: the outcomes of its last checks (the strip) and
// its uptime over 24 hours. The list asks this one class and nothing else,
// so the summaries can come from elsewhere (a stored record) without the
// list changing.
//
// Memory stays flat with the number of monitors: a few bytes each.
#include "check/check_result.h"
#include "check/recent_checks.h"

#include <QHash>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class History;
class MonitorSet;

// One check of the list's strip.
enum class StripMark : quint8 { Failed, Good, Slow, NotChecked };

struct ListSummary
{
    // The last checks, oldest first.
    QList<StripMark> recent;
    std::optional<Uptime> uptime;
};

class MonitorSummaries
{
public:
    // How many checks the strip shows.
    static constexpr int stripLength = 30;

    explicit MonitorSummaries(const MonitorSet &monitors)
        : monitors_(monitors)
    {
    }

    // Once the record has read its figures, they are the ones shown: they
    // reach back before this run. `historyId` gives the id the record keeps
    // a monitor under.
    void setHistory(const History *history, std::function<QString(const QString &)> historyId);

    void record(const QString &id, const CheckResult &result);
    void forget(const QString &id);
    ListSummary summary(const QString &id) const;

private:
    struct Strip
    {
        // Bit 0 is the newest check; a set bit a good one, in slow a good
        // one on which a slow condition held, in notChecked one that did not
        // count.
        std::uint32_t good = 0;
        std::uint32_t slow = 0;
        std::uint32_t notChecked = 0;
        std::uint8_t count = 0;
    };

    const MonitorSet &monitors_;
    const History *history_ = nullptr;
    std::function<QString(const QString &)> historyId_;
    QHash<QString, Strip> strips_; // by monitorIdKey()
};
