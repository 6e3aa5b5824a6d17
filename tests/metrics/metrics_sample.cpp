// Prints a sample exposition in the format named by its argument ("text" or
// "openmetrics"), with names and labels that need escaping, for promtool to
// check.
#include "metrics/exposition.h"

#include <cstdio>
#include <string_view>

int main(int argc, char **argv)
{
    MetricsSnapshot snapshot;
    snapshot.version = "1.0";
    snapshot.fixedLabels = {{"location", "fra1"}};
    // Three monitors. Monitor 0 has a name that needs escaping and a failed probe, monitor 1
    // succeeds, and monitor 2 is NotChecked with none of its figures set.
    for (int i = 0; i < 3; ++i) {
        MonitorFigures monitor;
        monitor.id = "m" + std::to_string(i);
        // The quote, backslash and newline each need escaping in a label value.
        monitor.name = i == 0 ? "Shop \"main\" \\ front\nend" : "Monitor " + std::to_string(i);
        monitor.url = "https://example.org/" + std::to_string(i);
        monitor.state = i == 2 ? MonitorStateFigure::NotChecked : MonitorStateFigure::Up;
        if (i < 2) {
            // success is true only for monitor 0, so one monitor reports success and one failure.
            monitor.success = i == 0;
            monitor.durationSeconds = 0.125;
            monitor.httpStatus = 200;
            monitor.lastCheckSeconds = 1790000000.25;
            monitor.certificateExpiry = 1800000000;
            monitor.checks = {5, 1, 0, 0};
            monitor.notices = {{"mail", "delivered", 2}, {"mail", "failed", 1}};
        }
        snapshot.monitors.push_back(monitor);
    }
    // Any argument other than "openmetrics", or none at all, gives the Prometheus text format.
    const bool open = argc > 1 && std::string_view(argv[1]) == "openmetrics";
    const std::string text = renderExposition(snapshot, readProcessFigures(),
                                              open ? ExpositionFormat::OpenMetrics : ExpositionFormat::PrometheusText);
    // Writes exactly size() bytes, so the exposition goes out byte for byte.
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}
