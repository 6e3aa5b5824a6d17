#pragma once
// The text a scrape gets: Prometheus's text format 0.0.4, or OpenMetrics
// 1.0.0 when the scraper asks for it. The probe metrics carry the names and
// types of Prometheus's own blackbox prober, so its dashboards and alert
// rules work on Corvane unchanged.
#include "metrics/metrics_snapshot.h"
#include "metrics/process_figures.h"

#include <string>
#include <string_view>

enum class ExpositionFormat { PrometheusText, OpenMetrics };

// The Content-Type of each format.
std::string_view contentType(ExpositionFormat format);

// The format an Accept header asks for: OpenMetrics when it names it
// (with a weight above 0), else the text format.
ExpositionFormat formatForAccept(std::string_view accept);

std::string renderExposition(const MetricsSnapshot &snapshot, const ProcessFigures &process, ExpositionFormat format);

// A label value as both formats write it between its quotes.
std::string escapeLabelValue(std::string_view value);
