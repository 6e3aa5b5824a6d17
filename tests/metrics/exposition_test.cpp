// The exposition as Prometheus reads it: names, types, escaping and the
// choice of format.
#include "metrics/exposition.h"

#include <gtest/gtest.h>

namespace {

// Builds two monitors that share the fixed label location="fra1". "shop" is checked and up, with
// every figure set. "new" was never checked and has only its identity and state. The expected
// lines below follow from these values: for example, checks {3, 1, 0, 2} gives
// result="not_checked" a count of 2.
MetricsSnapshot sampleSnapshot()
{
    MetricsSnapshot snapshot;
    snapshot.version = "1.0";
    snapshot.fixedLabels = {{"location", "fra1"}};
    MonitorFigures up;
    up.id = "shop";
    up.name = "Shop";
    up.url = "https://shop.example/";
    up.state = MonitorStateFigure::Up;
    up.success = true;
    up.durationSeconds = 0.25;
    up.httpStatus = 200;
    up.certificateExpiry = 1800000000;
    up.lastCheckSeconds = 1790000000.5;
    up.checks = {3, 1, 0, 2};
    up.notices = {{"mail", "delivered", 1}};
    MonitorFigures never;
    never.id = "new";
    never.name = "New";
    never.url = "new.example";
    never.state = MonitorStateFigure::NotChecked;
    snapshot.monitors = {up, never};
    return snapshot;
}

// Of these process figures, the 7 reappears as process_open_fds 7 and the 1.5 as
// process_cpu_seconds_total 1.5 in the expectations below; the other two are not checked here.
std::string render(ExpositionFormat format)
{
    return renderExposition(sampleSnapshot(), ProcessFigures{1.5, 1000, 7, 1700000000.0}, format);
}

} // namespace

// A label value and the exact text it must become between the quotes.
struct EscapeCase
{
    const char *name;
    std::string value;
    std::string written;
};

class LabelEscaping : public ::testing::TestWithParam<EscapeCase>
{
};

TEST_P(LabelEscaping, ValueCannotBreakTheLine)
{
    EXPECT_EQ(escapeLabelValue(GetParam().value), GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(Values, LabelEscaping,
                         ::testing::Values(EscapeCase{"plain", "Shop", "Shop"},
                                           EscapeCase{"quote", "say \"hi\"", "say \\\"hi\\\""},
                                           EscapeCase{"backslash", "C:\\dir", "C:\\\\dir"},
                                           EscapeCase{"newline", "two\nlines", "two\\nlines"},
                                           EscapeCase{"all", "\\\"\n", "\\\\\\\"\\n"},
                                           EscapeCase{"utf8", "Café", "Café"}),
                         [](const auto &row) { return std::string(row.param.name); });

// A monitor name built to close the label set, write a value and start a fake probe_success line
// must still come out as a single escaped label value.
TEST(Exposition, AHostileNameStaysOnItsLine)
{
    MetricsSnapshot snapshot = sampleSnapshot();
    snapshot.monitors[0].name = "evil\"} 1\nprobe_success{monitor=\"x\\";
    const std::string text = renderExposition(snapshot, {}, ExpositionFormat::PrometheusText);
    std::size_t lines = 0;
    std::size_t start = 0;
    // Each probe_success series is counted by finding it after a newline. Stepping start one past
    // the match lets the next search move on.
    while ((start = text.find("\nprobe_success{", start)) != std::string::npos) {
        ++lines;
        ++start;
    }
    EXPECT_EQ(lines, 1U) << text; // the checked monitor alone; the name's "line" is inside quotes
    // The exact escaped form: each quote gets a backslash, the newline becomes \n, and the
    // trailing backslash is doubled.
    EXPECT_NE(text.find(R"(monitor="evil\"} 1\nprobe_success{monitor=\"x\\")"), std::string::npos);
}

// An Accept header value and the format it must select.
struct AcceptCase
{
    const char *name;
    std::string accept;
    ExpositionFormat format;
};

class FormatChoice : public ::testing::TestWithParam<AcceptCase>
{
};

TEST_P(FormatChoice, FollowsTheAcceptHeader)
{
    EXPECT_EQ(formatForAccept(GetParam().accept), GetParam().format);
}

INSTANTIATE_TEST_SUITE_P(
    Headers, FormatChoice,
    ::testing::Values(
        AcceptCase{"none", "", ExpositionFormat::PrometheusText},
        AcceptCase{"any", "*/*", ExpositionFormat::PrometheusText},
        AcceptCase{"text", "text/plain;version=0.0.4", ExpositionFormat::PrometheusText},
        AcceptCase{"openmetrics", "application/openmetrics-text; version=1.0.0", ExpositionFormat::OpenMetrics},
        AcceptCase{"prometheus_2_42",
                   "application/openmetrics-text;version=1.0.0,application/openmetrics-text;version=0.0.1;q=0.75,"
                   "text/plain;version=0.0.4;q=0.5,*/*;q=0.1",
                   ExpositionFormat::OpenMetrics},
        AcceptCase{"weight_zero", "application/openmetrics-text;q=0, text/plain", ExpositionFormat::PrometheusText},
        AcceptCase{"weight_zero_point", "application/openmetrics-text; q=0.0", ExpositionFormat::PrometheusText}),
    [](const auto &row) { return std::string(row.param.name); });

// In the text format each listed family gets a # TYPE line, and counters keep _total in the family
// name. Monitor labels come in the order monitor, id, url, then the fixed labels, then any
// per-series labels such as result or channel. A NotChecked state is written as 4.
TEST(Exposition, BlackboxNamesAndTypesInTheTextFormat)
{
    const std::string text = render(ExpositionFormat::PrometheusText);
    for (const char *line : {
             "# TYPE probe_success gauge\n",
             "# TYPE probe_duration_seconds gauge\n",
             "# TYPE probe_http_status_code gauge\n",
             "# TYPE probe_ssl_earliest_cert_expiry gauge\n",
             "# TYPE corvane_checks_total counter\n",
             "# TYPE corvane_build_info gauge\n",
             "probe_success{monitor=\"Shop\",id=\"shop\",url=\"https://shop.example/\",location=\"fra1\"} 1\n",
             "probe_ssl_earliest_cert_expiry{monitor=\"Shop\",id=\"shop\",url=\"https://shop.example/\",location="
             "\"fra1\"} 1800000000\n",
             "corvane_checks_total{monitor=\"Shop\",id=\"shop\",url=\"https://shop.example/\",location=\"fra1\","
             "result=\"not_checked\"} 2\n",
             "corvane_notices_total{monitor=\"Shop\",id=\"shop\",url=\"https://shop.example/\",location=\"fra1\","
             "channel=\"mail\",outcome=\"delivered\"} 1\n",
             "corvane_monitor_state{monitor=\"New\",id=\"new\",url=\"new.example\",location=\"fra1\"} 4\n",
             "corvane_build_info{version=\"1.0\"} 1\n",
             "process_open_fds 7\n",
         })
        EXPECT_NE(text.find(line), std::string::npos) << line;
    // Never checked: no verdict to give.
    EXPECT_EQ(text.find("probe_success{monitor=\"New\""), std::string::npos);
    // Only the OpenMetrics format ends with # EOF.
    EXPECT_EQ(text.find("# EOF"), std::string::npos);
}

// In OpenMetrics the # TYPE lines drop _total from counter family names while the samples keep it.
// Build information becomes the family corvane_build of type info.
TEST(Exposition, OpenMetricsNamesFamiliesAndEnds)
{
    const std::string text = render(ExpositionFormat::OpenMetrics);
    EXPECT_NE(text.find("# TYPE corvane_checks counter\n"), std::string::npos);
    EXPECT_NE(text.find("# TYPE corvane_build info\n"), std::string::npos);
    EXPECT_NE(text.find("# TYPE process_cpu_seconds counter\nprocess_cpu_seconds_total 1.5\n"), std::string::npos);
    EXPECT_TRUE(text.ends_with("\n# EOF\n"));
}
