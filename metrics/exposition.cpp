/*
 * Renders a metrics snapshot and process figures as Prometheus text or OpenMetrics exposition.
 * renderExposition builds each monitor's label set once, then walks the table from monitorMetrics
 * in order, writing each family's HELP and TYPE lines followed by the samples of every monitor
 * that has that figure. The build info, whichever process figures are known and, for OpenMetrics,
 * the closing "# EOF" follow. formatForAccept picks the format from an Accept header and
 * contentType gives its media type.
 */
#include "metrics/exposition.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <functional>

namespace {

// to_chars without a format writes the shortest text that reads back as the same double; "NaN" is
// written only when the conversion reports an error.
void appendNumber(std::string &out, double value)
{
    std::array<char, 32> buffer{};
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    if (error == std::errc())
        out.append(buffer.data(), end);
    else
        out += "NaN";
}

void appendNumber(std::string &out, std::uint64_t value)
{
    std::array<char, 24> buffer{};
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    // On an error the end is replaced by the buffer's start, so nothing is appended; 24 characters
    // hold any 64-bit value with its sign.
    out.append(buffer.data(), error == std::errc() ? end : buffer.data());
}

void appendNumber(std::string &out, std::int64_t value)
{
    std::array<char, 24> buffer{};
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    out.append(buffer.data(), error == std::errc() ? end : buffer.data());
}

// HELP text: the text format escapes backslash and newline; OpenMetrics
// the double quote too.
std::string escapeHelp(std::string_view text, ExpositionFormat format)
{
    std::string out;
    for (const char c : text) {
        // Each character is escaped on its own, so a backslash already in the text is doubled and
        // never merges with a following escape.
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '"' && format == ExpositionFormat::OpenMetrics)
            out += "\\\"";
        else
            out += c;
    }
    return out;
}

enum class Type { Gauge, Counter, Info };

// Writes HELP and TYPE. A counter's family in OpenMetrics is named without
// its _total, an info family without its _info; the text format knows no
// info type and calls it a gauge.
void family(std::string &out, std::string_view sample, Type type, std::string_view help, ExpositionFormat format)
{
    std::string_view name = sample;
    std::string_view typeWord = "gauge";
    if (type == Type::Counter) {
        typeWord = "counter";
        // "corvane_checks_total" is announced as "corvane_checks" in OpenMetrics; a counter name
        // without "_total" is kept whole.
        if (format == ExpositionFormat::OpenMetrics && name.ends_with("_total"))
            name.remove_suffix(6);
    } else if (type == Type::Info && format == ExpositionFormat::OpenMetrics) {
        typeWord = "info";
        // Drops the last five characters unchecked, so an info name must end in "_info";
        // "corvane_build_info" becomes "corvane_build".
        name.remove_suffix(5);
    }
    out += "# HELP ";
    out += name;
    out += ' ';
    out += escapeHelp(help, format);
    out += "\n# TYPE ";
    out += name;
    out += ' ';
    out += typeWord;
    out += '\n';
}

void appendLabel(std::string &out, std::string_view name, std::string_view value)
{
    out += name;
    out += "=\"";
    // Only the value is escaped; the name is written as given.
    out += escapeLabelValue(value);
    out += '"';
}

// `monitor="…",id="…",url="…"` and the fixed labels, once per monitor.
std::string monitorLabels(const MonitorFigures &monitor, const MetricsSnapshot &snapshot)
{
    std::string labels;
    appendLabel(labels, "monitor", monitor.name);
    labels += ',';
    appendLabel(labels, "id", monitor.id);
    labels += ',';
    appendLabel(labels, "url", monitor.url);
    // The fixed labels follow the three monitor labels in the snapshot's order, the same for every
    // monitor.
    for (const auto &[name, value] : snapshot.fixedLabels) {
        labels += ',';
        appendLabel(labels, name, value);
    }
    return labels;
}

template <typename Value>
void sample(std::string &out, std::string_view name, std::string_view labels, std::string_view extra, Value value)
{
    out += name;
    out += '{';
    out += labels;
    // Extra pairs such as result="success" go inside the same braces after the monitor's labels.
    if (!extra.empty()) {
        out += ',';
        out += extra;
    }
    out += "} ";
    appendNumber(out, value);
    out += '\n';
}

struct MonitorMetric
{
    std::string_view name;
    Type type;
    std::string_view help;
    // Appends zero or more samples for one monitor; a figure that is absent gives no sample, while
    // the family's HELP and TYPE are still written.
    std::function<void(std::string &, const MonitorFigures &, std::string_view labels)> write;
};

// Indexed by a tally's position, so the order must follow CheckTally, whose Count sets the size.
constexpr std::array<std::string_view, static_cast<std::size_t>(CheckTally::Count)> tallyNames{
    "result=\"success\"", "result=\"failure\"", "result=\"slow\"", "result=\"not_checked\""};

const std::vector<MonitorMetric> &monitorMetrics()
{
    // Built once on the first call; its order is the order of the families in the output.
    static const std::vector<MonitorMetric> metrics{
        {"probe_success", Type::Gauge, "Displays whether or not the probe was a success",
         [](std::string &out, const MonitorFigures &m, std::string_view labels) {
             if (m.success)
                 sample(out, "probe_success", labels, {}, std::uint64_t{*m.success ? 1U : 0U});
         }},
        {"probe_duration_seconds", Type::Gauge, "Returns how long the probe took to complete in seconds",
         [](std::string &out, const MonitorFigures &m, std::string_view labels) {
             if (m.durationSeconds)
                 sample(out, "probe_duration_seconds", labels, {}, *m.durationSeconds);
         }},
        {"probe_http_status_code", Type::Gauge, "Response HTTP status code",
         [](std::string &out, const MonitorFigures &m, std::string_view labels) {
             if (m.httpStatus)
                 sample(out, "probe_http_status_code", labels, {}, std::int64_t{*m.httpStatus});
         }},
        {"probe_ssl_earliest_cert_expiry", Type::Gauge, "Returns last SSL chain expiry in unixtime",
         [](std::string &out, const MonitorFigures &m, std::string_view labels) {
             if (m.certificateExpiry)
                 sample(out, "probe_ssl_earliest_cert_expiry", labels, {}, *m.certificateExpiry);
         }},
        {"corvane_monitor_state", Type::Gauge,
         "The monitor's state: 0 down, 1 up, 2 confirming, 3 slow, 4 not checked, 5 stopped",
         [](std::string &out, const MonitorFigures &m, std::string_view labels) {
             // Written for every monitor, with the state's numeric value.
             sample(out, "corvane_monitor_state", labels, {}, static_cast<std::int64_t>(m.state));
         }},
        {"corvane_monitor_last_check_timestamp_seconds", Type::Gauge, "When the monitor's last check started",
         [](std::string &out, const MonitorFigures &m, std::string_view labels) {
             if (m.lastCheckSeconds)
                 sample(out, "corvane_monitor_last_check_timestamp_seconds", labels, {}, *m.lastCheckSeconds);
         }},
        {"corvane_checks_total", Type::Counter, "Checks of the monitor since the program started, by result",
         [](std::string &out, const MonitorFigures &m, std::string_view labels) {
             // One sample per entry of `checks`, labelled with the tally name at the same index.
             for (std::size_t i = 0; i < m.checks.size(); ++i)
                 sample(out, "corvane_checks_total", labels, tallyNames[i], m.checks[i]);
         }},
        {"corvane_notices_total", Type::Counter,
         "Notices about the monitor since the program started, by channel and outcome",
         [](std::string &out, const MonitorFigures &m, std::string_view labels) {
             // One sample per notice tally, its channel and outcome escaped like any label value.
             for (const NoticeTally &notice : m.notices) {
                 std::string extra;
                 appendLabel(extra, "channel", notice.channel);
                 extra += ',';
                 appendLabel(extra, "outcome", notice.outcome);
                 sample(out, "corvane_notices_total", labels, extra, notice.count);
             }
         }},
    };
    return metrics;
}

} // namespace

std::string_view contentType(ExpositionFormat format)
{
    return format == ExpositionFormat::OpenMetrics ? "application/openmetrics-text; version=1.0.0; charset=utf-8"
                                                   : "text/plain; version=0.0.4; charset=utf-8";
}

ExpositionFormat formatForAccept(std::string_view accept)
{
    std::size_t start = 0;
    // `<=` lets a range after a trailing comma be read too; an empty header gives one empty range,
    // which matches nothing.
    while (start <= accept.size()) {
        std::size_t end = accept.find(',', start);
        if (end == std::string_view::npos)
            end = accept.size();
        std::string_view range = accept.substr(start, end - start);
        start = end + 1;
        const std::size_t semicolon = range.find(';');
        std::string_view type = range.substr(0, semicolon);
        while (!type.empty() && std::isspace(static_cast<unsigned char>(type.front())))
            type.remove_prefix(1);
        while (!type.empty() && std::isspace(static_cast<unsigned char>(type.back())))
            type.remove_suffix(1);
        // The media type is compared exactly and case-sensitively; parameters other than q play no
        // part.
        if (type != "application/openmetrics-text")
            continue;
        // A weight of 0 means "not this one" (RFC 9110 section 12.4.2).
        bool refused = false;
        if (semicolon != std::string_view::npos) {
            std::string_view parameters = range.substr(semicolon);
            // The first "q=" anywhere in the parameters is taken as the weight.
            const std::size_t q = parameters.find("q=");
            if (q != std::string_view::npos) {
                std::string_view weight = parameters.substr(q + 2);
                weight = weight.substr(0, weight.find(';'));
                // A weight made only of zeros, dots and blanks refuses: "0", "0.000" and an empty
                // "q=" do, "0.5" does not; "application/openmetrics-text;q=0.5" therefore chooses
                // OpenMetrics.
                refused = weight.find_first_not_of("0. ") == std::string_view::npos;
            }
        }
        if (!refused)
            return ExpositionFormat::OpenMetrics;
    }
    // No accepted openmetrics range, or an absent header, falls back to the text format.
    return ExpositionFormat::PrometheusText;
}

std::string escapeLabelValue(std::string_view value)
{
    std::string out;
    out.reserve(value.size());
    for (const char c : value) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

std::string renderExposition(const MetricsSnapshot &snapshot, const ProcessFigures &process, ExpositionFormat format)
{
    std::vector<std::string> labels;
    labels.reserve(snapshot.monitors.size());
    std::size_t labelBytes = 0;
    for (const MonitorFigures &monitor : snapshot.monitors) {
        labels.push_back(monitorLabels(monitor, snapshot));
        labelBytes += labels.back().size();
    }
    std::string out;
    // Only a capacity guess from each monitor's labels repeating in many samples; the output does
    // not depend on it.
    out.reserve(labelBytes * 14 + snapshot.monitors.size() * 600 + 2048);
    for (const MonitorMetric &metric : monitorMetrics()) {
        family(out, metric.name, metric.type, metric.help, format);
        // labels[i] was built from monitors[i], so the two vectors stay index-aligned.
        for (std::size_t i = 0; i < snapshot.monitors.size(); ++i)
            metric.write(out, snapshot.monitors[i], labels[i]);
    }

    // Always present with value 1; the text format announces it as a gauge.
    family(out, "corvane_build_info", Type::Info, "Corvane's version", format);
    out += "corvane_build_info{";
    appendLabel(out, "version", snapshot.version);
    out += "} 1\n";

    // Each process family, HELP and TYPE included, is written only when its figure is known.
    if (process.cpuSeconds) {
        family(out, "process_cpu_seconds_total", Type::Counter, "Total user and system CPU time spent in seconds.",
               format);
        out += "process_cpu_seconds_total ";
        appendNumber(out, *process.cpuSeconds);
        out += '\n';
    }
    if (process.residentBytes) {
        family(out, "process_resident_memory_bytes", Type::Gauge, "Resident memory size in bytes.", format);
        out += "process_resident_memory_bytes ";
        appendNumber(out, *process.residentBytes);
        out += '\n';
    }
    if (process.openFds) {
        family(out, "process_open_fds", Type::Gauge, "Number of open file descriptors.", format);
        out += "process_open_fds ";
        appendNumber(out, *process.openFds);
        out += '\n';
    }
    if (process.startTimeSeconds) {
        family(out, "process_start_time_seconds", Type::Gauge, "Start time of the process since unix epoch in seconds.",
               format);
        out += "process_start_time_seconds ";
        appendNumber(out, *process.startTimeSeconds);
        out += '\n';
    }
    // OpenMetrics output must end with this line; the text format has no end marker.
    if (format == ExpositionFormat::OpenMetrics)
        out += "# EOF\n";
    return out;
}
