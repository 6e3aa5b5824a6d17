/*
 * Owns one collector and one server and keeps them in step: the collector's sink publishes into
 * the server, and configure turns the settings into a running or a closed listener plus a message.
 * listening_ holds the address text and authorization the running listener was opened with, so a
 * configure that changes neither leaves it running.
 */
#include "metrics/metrics_endpoint.h"

#include "metrics/metrics_config.h"
#include "metrics/metrics_messages.h"

MetricsEndpoint::MetricsEndpoint(MonitorSet &monitors, MetricsCollector::ExposedId exposedId, QObject *parent,
                                 MetricsServer::Limits limits)
    : QObject(parent)
    , collector_(monitors, std::move(exposedId), this)
    , server_(limits)
{
    collector_.setSink(
        [this](std::shared_ptr<const MetricsSnapshot> snapshot) { server_.publish(std::move(snapshot)); });
}

MetricsEndpoint::~MetricsEndpoint()
{
    // The listener thread is joined while the whole endpoint still exists.
    server_.stop();
}

MetricsEndpoint::Outcome MetricsEndpoint::configure(const Settings &settings)
{
    using namespace corvane;
    Outcome outcome;
    const MetricsLabels labels = parseMetricsLabels(settings.labels);
    outcome.warnings = labels.problems;
    // Labels are applied even when the endpoint ends up closed.
    collector_.setFixedLabels(labels.labels);
    const QString address = settings.address.trimmed();
    const auto closeDown = [this] {
        server_.stop();
        listening_.reset();
    };
    if (address.isEmpty()) {
        closeDown();
        return outcome;
    }
    const std::optional<asio::ip::tcp::endpoint> endpoint = parseMetricsAddress(address);
    if (!endpoint) {
        closeDown();
        outcome.message = MetricsTexts::notOpen(address, MetricsTexts::badAddress());
        return outcome;
    }
    const std::optional<std::string> authorization = requiredAuthorization(*endpoint, settings.user, settings.password);
    if (!authorization) {
        closeDown();
        outcome.message = MetricsTexts::notOpen(address, MetricsTexts::needsAuthentication());
        return outcome;
    }
    if (!listening_ || listening_->first != address || listening_->second != *authorization) {
        closeDown();
        // On failure listening_ stays empty, so the next configure tries again.
        if (const std::error_code error = server_.start(*endpoint, *authorization)) {
            outcome.message
                = MetricsTexts::notOpen(address, MetricsTexts::cannotListen(QString::fromStdString(error.message())));
            return outcome;
        }
        listening_.emplace(address, *authorization);
        // A scrape right after opening sees the current picture instead of waiting for the publish
        // timer.
        server_.publish(collector_.snapshot());
    }
    outcome.open = true;
    outcome.message = MetricsTexts::open(address);
    return outcome;
}
