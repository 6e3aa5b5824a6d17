// How a typed address is taken apart decides what goes on the wire, so each
// rule (backslashes, user information, ports, fragments) has its row here.
#include "check/probe_address.h"
#include "check/probe_request.h"

#include <gtest/gtest.h>

namespace {

struct SplitCase
{
    const char *address;
    const char *host;
    const char *portText;
    const char *target;
};

class SplitProbeAddress : public ::testing::TestWithParam<SplitCase>
{
};

TEST_P(SplitProbeAddress, GivesHostPortAndTarget)
{
    const SplitCase &c = GetParam();
    const ProbeAddress parts = splitProbeAddress(QString::fromUtf8(c.address));
    EXPECT_EQ(parts.host.toStdString(), c.host);
    EXPECT_EQ(parts.portText.toStdString(), c.portText);
    EXPECT_EQ(parts.target.toStdString(), c.target);
}

INSTANTIATE_TEST_SUITE_P(Addresses, SplitProbeAddress,
                         ::testing::Values(SplitCase{"http://host:80", "host", "80", "/"},
                                           SplitCase{"http://host:8080/cam/img.jpg", "host", "8080", "/cam/img.jpg"},
                                           SplitCase{"http://host/img.jpg", "host", "", "/img.jpg"},
                                           SplitCase{"http://host:/x", "host", "", "/x"},
                                           SplitCase{"http://host/a b.jpg", "host", "", "/a b.jpg"},
                                           SplitCase{"http://host\\dir\\img.jpg", "host", "", "/dir/img.jpg"},
                                           SplitCase{"http://user:secret@host:81/x", "host", "81", "/x"},
                                           SplitCase{"http://a@b@host/x", "b@host", "", "/x"},
                                           SplitCase{"http://http://host/img.jpg", "http", "", "//host/img.jpg"},
                                           SplitCase{"http:///img.jpg", "", "", "/img.jpg"},
                                           SplitCase{"http://:8080/img.jpg", "", "8080", "/img.jpg"},
                                           SplitCase{"http://", "", "", "/"},
                                           SplitCase{"http://host:8o/x", "host", "8o", "/x"},
                                           SplitCase{"http://host:1:2/x", "host", "1:2", "/x"},
                                           // Fragments: only the last segment's "#" or the parameters' one is cut.
                                           SplitCase{"http://host/a/b#frag", "host", "", "/a/b"},
                                           SplitCase{"http://host/a/b#frag?x=1", "host", "", "/a/b?x=1"},
                                           SplitCase{"http://host/a/b?x=1#frag", "host", "", "/a/b?x=1"},
                                           SplitCase{"http://host/a#b/c", "host", "", "/a#b/c"},
                                           SplitCase{"http://host/a/b=1#frag", "host", "", "/a/b=1"},
                                           SplitCase{"http://host/a?x/y#z", "host", "", "/a?x/y"},
                                           SplitCase{"http://host/a#1/b#2", "host", "", "/a#1/b"},
                                           SplitCase{"host/img.jpg", "host", "", "/img.jpg"}),
                         [](const auto &info) { return "address" + std::to_string(info.index); });

struct RequestCase
{
    const char *target;
    const char *host;
    const char *portText;
    const char *cookie;
    const char *bytes;
};

class ProbeRequest : public ::testing::TestWithParam<RequestCase>
{
};

TEST_P(ProbeRequest, HasTheExactBytes)
{
    const RequestCase &c = GetParam();
    EXPECT_EQ(buildProbeRequest(QString::fromUtf8(c.target), QString::fromUtf8(c.host), QString::fromUtf8(c.portText),
                                c.cookie),
              c.bytes);
}

#define FIXED_HEADERS "Accept: text/html, */*\r\nUser-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"

INSTANTIATE_TEST_SUITE_P(
    Requests, ProbeRequest,
    ::testing::Values(
        RequestCase{"/", "host", "80", "",
                    "GET / HTTP/1.1\r\nContent-Type: text/html\r\nHost: host\r\n" FIXED_HEADERS "\r\n"},
        RequestCase{"/cam/img.jpg", "host", "8080", "",
                    "GET /cam/img.jpg HTTP/1.1\r\nContent-Type: text/html\r\nHost: host:8080\r\n" FIXED_HEADERS "\r\n"},
        // The port text goes in as typed: 080 is port 80, but not "80".
        RequestCase{"/", "host", "080", "",
                    "GET / HTTP/1.1\r\nContent-Type: text/html\r\nHost: host:080\r\n" FIXED_HEADERS "\r\n"},
        RequestCase{"/a b.jpg", "LOCALHOST", "80", "",
                    "GET /a b.jpg HTTP/1.1\r\nContent-Type: text/html\r\nHost: LOCALHOST\r\n" FIXED_HEADERS "\r\n"},
        RequestCase{"/x", "host", "80", "a=1; b=2",
                    "GET /x HTTP/1.1\r\nContent-Type: text/html\r\nHost: host\r\n" FIXED_HEADERS
                    "Cookie: a=1; b=2\r\n\r\n"}),
    [](const auto &info) { return "request" + std::to_string(info.index); });

} // namespace
