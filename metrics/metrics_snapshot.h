#pragma once
// MetricsSnapshot: what a scrape serves, as plain values. The program's own
// thread builds one whenever the monitors change and hands it to the
// endpoint whole; the endpoint's thread only reads it, so a scrape never
// waits for the checks and never sees a half-made picture.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// corvane_monitor_state's values.
enum class MonitorStateFigure { Down = 0, Up = 1, Confirming = 2, Slow = 3, NotChecked = 4, Stopped = 5 };

// corvane_checks_total's result label, in this order.
enum class CheckTally { Success, Failure, Slow, NotChecked, Count };

struct NoticeTally
{
    std::string channel;
    std::string outcome;
    std::uint64_t count = 0;
};

struct MonitorFigures
{
    std::string id;
    std::string name;
    std::string url;
    MonitorStateFigure state = MonitorStateFigure::NotChecked;
    // Of the last check that reached a verdict; absent before the first and
    // while its last check was not checked.
    std::optional<bool> success;
    std::optional<double> durationSeconds;
    std::optional<int> httpStatus;
    // Unix time; only after a successful check over TLS.
    std::optional<std::int64_t> certificateExpiry;
    std::optional<double> lastCheckSeconds;
    std::array<std::uint64_t, static_cast<std::size_t>(CheckTally::Count)> checks{};
    std::vector<NoticeTally> notices;
};

struct MetricsSnapshot
{
    std::string version;
    // MetricsLabels: put on every monitor's series, in the user's order.
    std::vector<std::pair<std::string, std::string>> fixedLabels;
    std::vector<MonitorFigures> monitors;
};
