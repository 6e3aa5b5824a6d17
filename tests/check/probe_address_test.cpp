// How a typed address is taken apart decides what goes on the wire, so each
// rule (backslashes, user information, ports, fragments) has its row here.
#include "check/port_address.h"
#include "check/probe_address.h"
#include "check/probe_request.h"
#include "net/failure_messages.h"
#include "net/net_failure.h"
#include "net/socket_error.h"

#include <asio/error.hpp>
#include <gtest/gtest.h>

using corvane::buildProbeRequest;
using corvane::FailureKind;
using corvane::ProbeAddress;
using corvane::splitProbeAddress;

namespace {

struct SplitCase
{
    const char *name;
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

INSTANTIATE_TEST_SUITE_P(
    Addresses, SplitProbeAddress,
    ::testing::Values(SplitCase{"HostAndPort80", "http://host:80", "host", "80", "/"},
                      SplitCase{"PortAndPath", "http://host:8080/cam/img.jpg", "host", "8080", "/cam/img.jpg"},
                      SplitCase{"NoPort", "http://host/img.jpg", "host", "", "/img.jpg"},
                      SplitCase{"EmptyPortText", "http://host:/x", "host", "", "/x"},
                      SplitCase{"BlankInPath", "http://host/a b.jpg", "host", "", "/a b.jpg"},
                      SplitCase{"BackslashesBecomeSlashes", "http://host\\dir\\img.jpg", "host", "", "/dir/img.jpg"},
                      SplitCase{"UserInformationDropped", "http://user:secret@host:81/x", "host", "81", "/x"},
                      SplitCase{"FirstAtEndsUserInformation", "http://a@b@host/x", "b@host", "", "/x"},
                      SplitCase{"SchemeTypedTwice", "http://http://host/img.jpg", "http", "", "//host/img.jpg"},
                      SplitCase{"EmptyHost", "http:///img.jpg", "", "", "/img.jpg"},
                      SplitCase{"EmptyHostWithPort", "http://:8080/img.jpg", "", "8080", "/img.jpg"},
                      SplitCase{"NothingAfterTheScheme", "http://", "", "", "/"},
                      SplitCase{"PortTextNotANumber", "http://host:8o/x", "host", "8o", "/x"},
                      SplitCase{"SecondColonStaysInPortText", "http://host:1:2/x", "host", "1:2", "/x"},
                      // Fragments: only the last segment's "#" or the parameters' one is cut.
                      SplitCase{"FragmentOfLastSegment", "http://host/a/b#frag", "host", "", "/a/b"},
                      SplitCase{"FragmentBeforeParameters", "http://host/a/b#frag?x=1", "host", "", "/a/b?x=1"},
                      SplitCase{"FragmentInParameters", "http://host/a/b?x=1#frag", "host", "", "/a/b?x=1"},
                      SplitCase{"HashInEarlierSegment", "http://host/a#b/c", "host", "", "/a#b/c"},
                      SplitCase{"FragmentAfterEqualsParameters", "http://host/a/b=1#frag", "host", "", "/a/b=1"},
                      SplitCase{"SlashInParameters", "http://host/a?x/y#z", "host", "", "/a?x/y"},
                      SplitCase{"OnlyLastSegmentsHash", "http://host/a#1/b#2", "host", "", "/a#1/b"},
                      SplitCase{"NoScheme", "host/img.jpg", "host", "", "/img.jpg"}),
    [](const auto &row) { return std::string(row.param.name); });

struct RequestCase
{
    const char *name;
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
        RequestCase{"Port80LeavesTheHostAlone", "/", "host", "80", "",
                    "GET / HTTP/1.1\r\nContent-Type: text/html\r\nHost: host\r\n" FIXED_HEADERS "\r\n"},
        RequestCase{"OtherPortGoesIntoTheHost", "/cam/img.jpg", "host", "8080", "",
                    "GET /cam/img.jpg HTTP/1.1\r\nContent-Type: text/html\r\nHost: host:8080\r\n" FIXED_HEADERS "\r\n"},
        // The port text goes in as typed: 080 is port 80, but not "80".
        RequestCase{"PortTextAsTyped", "/", "host", "080", "",
                    "GET / HTTP/1.1\r\nContent-Type: text/html\r\nHost: host:080\r\n" FIXED_HEADERS "\r\n"},
        RequestCase{"BlankInTargetAndHostAsTyped", "/a b.jpg", "LOCALHOST", "80", "",
                    "GET /a b.jpg HTTP/1.1\r\nContent-Type: text/html\r\nHost: LOCALHOST\r\n" FIXED_HEADERS "\r\n"},
        RequestCase{"Cookies", "/x", "host", "80", "a=1; b=2",
                    "GET /x HTTP/1.1\r\nContent-Type: text/html\r\nHost: host\r\n" FIXED_HEADERS
                    "Cookie: a=1; b=2\r\n\r\n"}),
    [](const auto &row) { return std::string(row.param.name); });

// Whatever let a control character through (a server's cookie, a host that
// came from somewhere else), the request is never built with one in it.
struct RefusedCase
{
    const char *name;
    std::string target;
    std::string host;
    std::string cookie;
    const char *message;
};

class ProbeRequestRefused : public ::testing::TestWithParam<RefusedCase>
{
};

TEST_P(ProbeRequestRefused, ForAControlCharacter)
{
    const RefusedCase &c = GetParam();
    try {
        const std::string bytes = buildProbeRequest(QString::fromStdString(c.target), QString::fromStdString(c.host),
                                                    QStringLiteral("80"), c.cookie);
        FAIL() << "built: " << bytes;
    } catch (const NetFailure &e) {
        EXPECT_EQ(e.message().toStdString(), c.message);
        EXPECT_EQ(e.code(), make_error_code(FailureKind::ControlCharacter));
    }
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    Requests, ProbeRequestRefused,
    ::testing::Values(RefusedCase{"CrLfInTheCookie", "/", "host", "a=1\r\nX-Injected: yes",
                                  "The Cookie header to send holds a control character (CR); nothing was sent."},
                      RefusedCase{"LfInTheHost", "/", "host\nX-Injected: yes", "",
                                  "The Host header to send holds a control character (LF); nothing was sent."},
                      RefusedCase{"NulInTheTarget", "/a\0b"s, "host", "",
                                  "The request target to send holds a control character (NUL); nothing was sent."},
                      RefusedCase{"DelInTheTarget", "/a\x7f", "host", "",
                                  "The request target to send holds a control character (DEL); nothing was sent."},
                      RefusedCase{"EscInTheCookie", "/", "host", "a=\x1b[31m",
                                  "The Cookie header to send holds a control character (ESC); nothing was sent."}),
    [](const auto &row) { return std::string(row.param.name); });

// ---- Port checks: tcp:// and tls:// ------------------------------------------

struct PortAddressCase
{
    const char *name;
    const char *typed;
    bool tls;
    const char *host;
    bool ipv6;
    int port;
};

class PortAddressRead : public ::testing::TestWithParam<PortAddressCase>
{
};

// The typed text is checked as it stands: no "http://" goes in front, and
// the label in front of the box steps aside as it does for https://.
TEST_P(PortAddressRead, GivesHostAndPort)
{
    const PortAddressCase &c = GetParam();
    const QString typed = QString::fromUtf8(c.typed);
    EXPECT_TRUE(corvane::isPortCheckAddress(typed));
    EXPECT_EQ(corvane::probeAddressFor(typed), typed);
    EXPECT_EQ(corvane::schemeLabelFor(typed), QString());
    const corvane::PortAddressReading reading = corvane::readPortAddress(typed);
    ASSERT_TRUE(reading.address) << reading.message.toStdString();
    EXPECT_EQ(reading.address->tls, c.tls);
    EXPECT_EQ(reading.address->host.toStdString(), c.host);
    EXPECT_EQ(reading.address->ipv6, c.ipv6);
    EXPECT_EQ(reading.address->port, c.port);
    // What the list shows as the monitor's name.
    const ProbeAddress parts = splitProbeAddress(typed);
    EXPECT_TRUE(parts.portCheck);
    EXPECT_EQ(parts.secure, c.tls);
    EXPECT_EQ(parts.host.toStdString(), c.host);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, PortAddressRead,
    ::testing::Values(PortAddressCase{"Tcp", "tcp://db.example.org:5432", false, "db.example.org", false, 5432},
                      PortAddressCase{"Tls", "tls://mail.example.org:465", true, "mail.example.org", false, 465},
                      PortAddressCase{"AnyLetterCase", "TcP://Host:1", false, "Host", false, 1},
                      PortAddressCase{"TlsInCapitals", "TLS://imap.example:993", true, "imap.example", false, 993},
                      PortAddressCase{"TrailingSlash", "tls://imap.example:993/", true, "imap.example", false, 993},
                      PortAddressCase{"Ipv4", "tcp://127.0.0.1:65535", false, "127.0.0.1", false, 65535},
                      PortAddressCase{"Ipv6InBrackets", "tcp://[::1]:22", false, "::1", true, 22},
                      PortAddressCase{"Ipv6FullInBrackets", "tls://[2001:db8::5]:8443/", true, "2001:db8::5", true,
                                      8443},
                      PortAddressCase{"LeadingZeros", "tcp://host:0080", false, "host", false, 80},
                      PortAddressCase{"UserInformationDropped", "tcp://user:pw@host:25", false, "host", false, 25}),
    [](const auto &row) { return std::string(row.param.name); });

struct BadPortAddressCase
{
    const char *name;
    const char *typed;
    QString message;
    std::error_code kind;
};

void PrintTo(const BadPortAddressCase &c, std::ostream *out)
{
    *out << c.name;
}

class PortAddressRefused : public ::testing::TestWithParam<BadPortAddressCase>
{
};

TEST_P(PortAddressRefused, SaysWhy)
{
    const BadPortAddressCase &c = GetParam();
    const corvane::PortAddressReading reading = corvane::readPortAddress(QString::fromUtf8(c.typed));
    EXPECT_FALSE(reading.address);
    EXPECT_EQ(reading.message.toStdString(), c.message.toStdString());
    EXPECT_EQ(reading.kind, c.kind);
}

const std::error_code kNoSuchPort = std::make_error_code(std::errc::address_not_available);

INSTANTIATE_TEST_SUITE_P(
    Addresses, PortAddressRefused,
    ::testing::Values(
        BadPortAddressCase{"NoPort", "tcp://db.example.org", corvane::FailureMessages::portCheckNeedsPort(),
                           make_error_code(FailureKind::InvalidPort)},
        BadPortAddressCase{"EmptyPort", "tls://mail.example.org:/", corvane::FailureMessages::portCheckNeedsPort(),
                           make_error_code(FailureKind::InvalidPort)},
        BadPortAddressCase{"PortNotANumber", "tcp://host:smtp", corvane::FailureMessages::notAnInteger("smtp"),
                           make_error_code(FailureKind::InvalidPort)},
        BadPortAddressCase{"SecondColon", "tcp://host:1:2", corvane::FailureMessages::notAnInteger("1:2"),
                           make_error_code(FailureKind::InvalidPort)},
        BadPortAddressCase{"PortZero", "tcp://host:0", corvane::socketErrorMessage(kNoSuchPort), kNoSuchPort},
        BadPortAddressCase{"PortTooLarge", "tcp://host:65536", corvane::socketErrorMessage(kNoSuchPort), kNoSuchPort},
        BadPortAddressCase{"PortFarTooLarge", "tcp://host:99999999999999999999",
                           corvane::socketErrorMessage(kNoSuchPort), kNoSuchPort},
        BadPortAddressCase{"Path", "tls://mail.example.org:465/inbox",
                           corvane::FailureMessages::notHostAndPort("/inbox"),
                           make_error_code(FailureKind::NotHostAndPort)},
        BadPortAddressCase{"TwoSlashes", "tcp://host:1//", corvane::FailureMessages::notHostAndPort("//"),
                           make_error_code(FailureKind::NotHostAndPort)},
        BadPortAddressCase{"Query", "tcp://host:1/?x=1", corvane::FailureMessages::notHostAndPort("/?x=1"),
                           make_error_code(FailureKind::NotHostAndPort)},
        BadPortAddressCase{"NoHost", "tcp://:5432", corvane::hostNotFoundMessage(), asio::error::host_not_found},
        BadPortAddressCase{"NothingAfterTheScheme", "tls://", corvane::hostNotFoundMessage(),
                           asio::error::host_not_found},
        BadPortAddressCase{"Ipv6WithoutBrackets", "tcp://::1:22", corvane::hostNotFoundMessage(),
                           asio::error::host_not_found},
        BadPortAddressCase{"Ipv6UnclosedBracket", "tcp://[::1:22", corvane::FailureMessages::notAnIpv6Address("::1:22"),
                           make_error_code(FailureKind::InvalidAddress)},
        BadPortAddressCase{"NameInBrackets", "tcp://[db.example]:1",
                           corvane::FailureMessages::notAnIpv6Address("db.example"),
                           make_error_code(FailureKind::InvalidAddress)},
        BadPortAddressCase{"TextAfterTheBracket", "tcp://[::1]x:1", corvane::FailureMessages::notHostAndPort("x:1"),
                           make_error_code(FailureKind::NotHostAndPort)},
        BadPortAddressCase{"Ipv6WithoutPort", "tcp://[::1]", corvane::FailureMessages::portCheckNeedsPort(),
                           make_error_code(FailureKind::InvalidPort)}),
    [](const auto &row) { return std::string(row.param.name); });

// Only the scheme makes a port check; a host that merely begins with the
// letters stays an HTTP address.
TEST(PortAddress, OnlyItsSchemeMakesAPortCheck)
{
    for (const char *typed : {"tcp.example/x", "tls.example:443/", "http://tcp://x:1", "tcp:/x:1", "tcp:x:1"}) {
        EXPECT_FALSE(corvane::isPortCheckAddress(QString::fromUtf8(typed))) << typed;
        EXPECT_FALSE(splitProbeAddress(corvane::probeAddressFor(QString::fromUtf8(typed))).portCheck) << typed;
    }
    EXPECT_EQ(corvane::schemeLabelFor(QStringLiteral("tcp.example/x")), QStringLiteral("http://"));
}

} // namespace
