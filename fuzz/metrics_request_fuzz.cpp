// The metrics endpoint's request reader on whatever a client may send: the
// request line and headers as they arrive (the 8 KiB bound is the
// listener's), and the Accept header on its own. Every input gets a whole
// HTTP answer.
#include "metrics/exposition.h"
#include "metrics/metrics_server.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const MetricsServer server;
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    const std::string answer = server.answer(input);
    if (!answer.starts_with("HTTP/1.1 ") || answer.find("\r\n\r\n") == std::string::npos)
        std::abort();
    const ExpositionFormat format = formatForAccept(input);
    if (format != ExpositionFormat::OpenMetrics && format != ExpositionFormat::PrometheusText)
        std::abort();
    return 0;
}
