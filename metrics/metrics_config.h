#pragma once
// The endpoint's settings, read: MetricsAddress, MetricsLabels and who may
// scrape. Pure functions, so each rule is tested by a table.
#include <QString>
#include <QStringList>

#include <asio/ip/tcp.hpp>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane {

// "127.0.0.1:9595", "[::1]:9595", "[::]:9595", "0.0.0.0:9595": numeric
// addresses only, so opening the endpoint never waits for a name lookup.
std::optional<asio::ip::tcp::endpoint> parseMetricsAddress(const QString &text);

struct MetricsLabels
{
    std::vector<std::pair<std::string, std::string>> labels;
    // One line per item left out.
    QStringList problems;
};

// "location=fra1, team=web": comma-separated name=value pairs; a value may
// be written in double quotes. Names must be valid label names and not
// those the metrics carry themselves.
MetricsLabels parseMetricsLabels(const QString &text);

// The Authorization header a scrape must send, "Basic …" (RFC 7617), or
// empty when the address is loopback and needs none. Nothing when the
// address needs one and `user` or `password` is missing.
std::optional<std::string> requiredAuthorization(const asio::ip::tcp::endpoint &endpoint, const QString &user,
                                                 const QString &password);

} // namespace corvane
