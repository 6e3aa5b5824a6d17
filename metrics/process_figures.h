#pragma once
// The process metrics every Prometheus client library exports, read from
// /proc at the scrape.
#include <cstdint>
#include <optional>

struct ProcessFigures
{
    std::optional<double> cpuSeconds;
    std::optional<std::uint64_t> residentBytes;
    std::optional<std::uint64_t> openFds;
    std::optional<double> startTimeSeconds;
};

// This process's figures now; a figure /proc does not give stays empty.
ProcessFigures readProcessFigures();
