#pragma once
// MetricsEndpoint: the endpoint as the settings describe it. It opens,
// moves or closes the listener when MetricsAddress or who may scrape
// changes, feeds it the collector's snapshots, and says in one sentence why
// it did not open. The window and the headless service use it alike.
#include "metrics/metrics_collector.h"
#include "metrics/metrics_server.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class MonitorSet;

class MetricsEndpoint : public QObject
{
    Q_OBJECT
public:
    struct Settings
    {
        QString address; // MetricsAddress; empty: off
        QString labels;  // MetricsLabels
        QString user;    // MetricsUser
        QString password;
    };
    struct Outcome
    {
        bool open = false;
        // "Metrics are served at …" or why they are not; empty when off.
        QString message;
        // Problems that did not keep it from opening (labels left out).
        QStringList warnings;
    };

    MetricsEndpoint(MonitorSet &monitors, MetricsCollector::ExposedId exposedId, QObject *parent = nullptr,
                    MetricsServer::Limits limits = MetricsServer::Limits());
    ~MetricsEndpoint() override;

    Outcome configure(const Settings &settings);
    MetricsCollector &collector() { return collector_; }
    unsigned short port() const { return server_.port(); }

private:
    MetricsCollector collector_;
    MetricsServer server_;
    std::optional<std::pair<QString, std::string>> listening_; // address text, authorization
};
