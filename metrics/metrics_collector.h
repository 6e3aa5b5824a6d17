#pragma once
// MetricsCollector: follows a MonitorSet on the program's own thread and
// keeps what the endpoint serves: each monitor's last check and state, and
// its checks and notices counted since the start. After a change it makes
// a new snapshot (at most every publishDelay, so a burst of thousands of
// checks makes one) and hands it to the sink.
#include "metrics/metrics_snapshot.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

class MonitorSet;
struct CheckResult;

class MetricsCollector : public QObject
{
    Q_OBJECT
public:
    using ExposedId = std::function<QString(const QString &id)>;
    using Sink = std::function<void(std::shared_ptr<const MetricsSnapshot>)>;
    static constexpr std::chrono::milliseconds publishDelay{250};

    // `exposedId` turns the set's id into the one the metrics show (the
    // settings file's: the first monitor has none there).
    MetricsCollector(MonitorSet &monitors, ExposedId exposedId, QObject *parent = nullptr);

    void setSink(Sink sink);
    void setFixedLabels(std::vector<std::pair<std::string, std::string>> labels);
    // A notice about the monitor ended on `channel` ("mail", ...) with
    // `outcome` ("delivered", "failed").
    void countNotice(const QString &id, const QString &channel, const QString &outcome);

    // The picture now.
    std::shared_ptr<const MetricsSnapshot> snapshot() const;

private:
    struct Tallies
    {
        std::array<std::uint64_t, static_cast<std::size_t>(CheckTally::Count)> checks{};
        std::vector<NoticeTally> notices;
    };
    void onCheck(const QString &id, const CheckResult &result);
    void changed();

    MonitorSet &monitors_;
    ExposedId exposedId_;
    Sink sink_;
    std::vector<std::pair<std::string, std::string>> fixedLabels_;
    QHash<QString, Tallies> tallies_;
    QTimer publishTimer_;
};
