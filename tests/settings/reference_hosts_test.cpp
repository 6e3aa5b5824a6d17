// Reading ReferenceHosts: what is used, and what the user is told about the
// rest.
#include "settings/reference_hosts.h"

#include <gtest/gtest.h>

using corvane::parseReferenceHosts;
using corvane::ReferenceHost;

// One row of the parse table: name becomes the test's name through the lambda at the end of the
// instantiation, setting is the raw text handed to the parser, and hosts and problems are the
// exact lists expected back, in order.
struct HostsCase
{
    const char *name;
    const char *setting;
    QList<ReferenceHost> hosts;
    QStringList problems;
};

// Empty fixture that only ties the parameterized Parse test to HostsCase rows.
class ReferenceHosts : public ::testing::TestWithParam<HostsCase>
{
};

// Both lists are compared whole with EXPECT_EQ, so a row passes only if the count, the order and
// every value match, for kept hosts and messages alike.
TEST_P(ReferenceHosts, Parse)
{
    const auto &c = GetParam();
    // Rows are UTF-8 char literals, so each setting is turned into a QString before parsing.
    const auto list = parseReferenceHosts(QString::fromUtf8(c.setting));
    EXPECT_EQ(list.hosts, c.hosts);
    EXPECT_EQ(list.problems, c.problems);
}

namespace {

// Expected hosts hold an IPv6 address without its brackets, as the NameAndIpv6 row shows the
// parser strips them.
ReferenceHost host(const char *name, quint16 port)
{
    return {QString::fromLatin1(name), port};
}

QString leftOut(const char *entry, const char *why)
{
    return QStringLiteral("Reference host \"%1\" is left out: %2")
        .arg(QString::fromUtf8(entry), QString::fromUtf8(why));
}

// Shared by every row whose entry ends without a port number: no colon, a bare colon, a bracketed
// address alone, or a plain word.
const char *noPort = "it needs a port, as in 1.1.1.1:53.";
const char *badPort = "its port must be a number from 1 to 65535.";

} // namespace

// The empty prefix and the name lambda make each row a test named by its name field, so names must
// be unique identifiers; the last row shows entries past the fifth are dropped together with one
// counting message instead of one message each.
INSTANTIATE_TEST_SUITE_P(
    , ReferenceHosts,
    ::testing::Values(
        HostsCase{"EmptyIsOff", "", {}, {}}, HostsCase{"OnlySpacesAndCommas", " , ,", {}, {}},
        HostsCase{"TheIssueExample", "1.1.1.1:53, 9.9.9.9:53", {host("1.1.1.1", 53), host("9.9.9.9", 53)}, {}},
        HostsCase{"NameAndIpv6",
                  "dns.example.net:443,[2606:4700:4700::1111]:53",
                  {host("dns.example.net", 443), host("2606:4700:4700::1111", 53)},
                  {}},
        HostsCase{"TrailingComma", "1.1.1.1:53,", {host("1.1.1.1", 53)}, {}},
        HostsCase{"Localhost", "localhost:80", {host("localhost", 80)}, {}},
        HostsCase{"PortBounds", "a:1, b:65535", {host("a", 1), host("b", 65535)}, {}},
        HostsCase{"NoPort", "1.1.1.1", {}, {leftOut("1.1.1.1", noPort)}},
        HostsCase{"EmptyPort", "1.1.1.1:", {}, {leftOut("1.1.1.1:", noPort)}},
        HostsCase{"PortZero", "1.1.1.1:0", {}, {leftOut("1.1.1.1:0", badPort)}},
        HostsCase{"PortTooHigh", "1.1.1.1:65536", {}, {leftOut("1.1.1.1:65536", badPort)}},
        HostsCase{"SignedPort", "1.1.1.1:+53", {}, {leftOut("1.1.1.1:+53", badPort)}},
        HostsCase{"PortName", "1.1.1.1:dns", {}, {leftOut("1.1.1.1:dns", badPort)}},
        HostsCase{"NoHost", ":53", {}, {leftOut(":53", "it needs a host before the port.")}},
        HostsCase{"Ipv6WithoutBrackets",
                  "2606:4700::1111:53",
                  {},
                  {leftOut("2606:4700::1111:53",
                           "an IPv6 address is written in brackets, as in [2606:4700:4700::1111]:53.")}},
        HostsCase{"BracketsAroundNoIpv6",
                  "[1.1.1.1]:53",
                  {},
                  {leftOut("[1.1.1.1]:53", "the text in brackets is no IPv6 address.")}},
        HostsCase{"UnclosedBracket", "[::1:53", {}, {leftOut("[::1:53", "the text in brackets is no IPv6 address.")}},
        HostsCase{"Ipv6WithoutPort", "[::1]", {}, {leftOut("[::1]", noPort)}},
        HostsCase{"AUrlIsNoHost",
                  "http://1.1.1.1:53",
                  {},
                  {leftOut("http://1.1.1.1:53",
                           "write the host and the port alone, as in 1.1.1.1:53, without a scheme or a path.")}},
        HostsCase{
            "SpaceInName", "one one:53", {}, {leftOut("one one:53", "it is neither an IP address nor a host name.")}},
        // The good entries are kept beside a bad one.
        HostsCase{"BadBesideGood",
                  "1.1.1.1:53, nonsense, 9.9.9.9:53",
                  {host("1.1.1.1", 53), host("9.9.9.9", 53)},
                  {leftOut("nonsense", noPort)}},
        HostsCase{"SixEntries",
                  "a:1,b:2,c:3,d:4,e:5,f:6,g:7",
                  {host("a", 1), host("b", 2), host("c", 3), host("d", 4), host("e", 5)},
                  {QStringLiteral("Only 5 reference hosts are used; 2 more are left out.")}}),
    [](const auto &row) { return std::string(row.param.name); });

// An entry of 500 characters with no colon still yields a single problem, and the quoted entry in
// it is cut.
TEST(ReferenceHostProblems, ALongEntryIsQuotedShortened)
{
    const QString pasted = QString(500, u'x');
    const auto list = parseReferenceHosts(pasted);
    ASSERT_EQ(list.problems.size(), 1);
    // Whatever the entry's length, the message stays under 200 characters.
    EXPECT_LT(list.problems.constFirst().size(), 200);
    // The quote keeps the first 64 characters and marks the cut with an ellipsis.
    EXPECT_TRUE(list.problems.constFirst().contains(QString(64, u'x') + QStringLiteral("…")));
}
