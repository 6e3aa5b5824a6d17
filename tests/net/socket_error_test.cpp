// The user reads these texts in the failure notice, so each mapping from a
// system error to its Windows Sockets code and text is checked here.
#include "net/socket_error.h"

#include <asio/error.hpp>
#include <gtest/gtest.h>

#include <cerrno>

using corvane::hostNotFoundMessage;
using corvane::socketErrorMessage;
using corvane::SocketErrorText;
using corvane::socketErrorText;

namespace {

// One mapping: a system error, the Windows Sockets number it must become, and the exact text,
// compared byte for byte, with its trailing space or missing full stop.
struct Case
{
    std::error_code error;
    int code;
    const char *text;
};

class SocketErrorTable : public ::testing::TestWithParam<Case>
{
};

TEST_P(SocketErrorTable, MapsToWindowsCodeAndText)
{
    const Case &c = GetParam();
    const SocketErrorText mapped = socketErrorText(c.error);
    EXPECT_EQ(mapped.code, c.code);
    EXPECT_EQ(mapped.text.toStdString(), c.text);
}

// Builds an error in asio's system category, the form a raw errno takes when it comes out of a
// socket call.
std::error_code sys(int value)
{
    return {value, asio::error::get_system_category()};
}

// Several errors appear twice, once as a raw errno and once as asio's named constant, and both
// must give the same row; for example ECONNREFUSED and connection_refused both give 10061, and
// EPIPE shares 10054 with a reset.
INSTANTIATE_TEST_SUITE_P(Errors, SocketErrorTable,
                         ::testing::Values(Case{sys(ECONNREFUSED), 10061, "Connection refused."},
                                           Case{asio::error::connection_refused, 10061, "Connection refused."},
                                           Case{asio::error::connection_reset, 10054, "Connection reset by peer."},
                                           Case{sys(EPIPE), 10054, "Connection reset by peer."},
                                           Case{asio::error::timed_out, 10060, "Connection timed out."},
                                           Case{asio::error::host_unreachable, 10065, "No route to host."},
                                           Case{asio::error::network_unreachable, 10051, "Network is unreachable."},
                                           Case{sys(EWOULDBLOCK), 10035, "Operation would block. "},
                                           Case{sys(ENOTEMPTY), 10066, "Directory not empty"},
                                           Case{sys(EINTR), 10004, "Interrupted system call."},
                                           Case{std::make_error_code(std::errc::connection_aborted), 10053,
                                                "Software caused connection abort."},
                                           Case{asio::error::host_not_found, 11001, "Host not found."}),
                         [](const auto &row) {
                             // Codes repeat across rows (10061 appears twice), so the row index
                             // keeps each generated test name unique.
                             return "code" + std::to_string(row.param.code) + "_" + std::to_string(row.index);
                         });

TEST(SocketErrorMessage, IsTwoLinesWithCrLf)
{
    // The message is "Socket Error # " and the number, then CRLF, then the text from the table.
    EXPECT_EQ(socketErrorMessage(asio::error::connection_refused).toStdString(),
              "Socket Error # 10061\r\nConnection refused.");
    EXPECT_EQ(hostNotFoundMessage().toStdString(), "Socket Error # 11001\r\nHost not found.");
}

TEST(SocketErrorMessage, ErrorOutsideTheTableKeepsTheSystemsCodeAndText)
{
    const std::error_code error = sys(ENOENT);
    // ENOENT has no row, so its own errno value and the system's own text are used.
    EXPECT_EQ(socketErrorMessage(error).toStdString(),
              "Socket Error # " + std::to_string(ENOENT) + "\r\n" + error.message());
}

} // namespace
