// The "Smtp server" box: which host and port a notice goes to, and which
// texts end it before any connection.
#include "mail/mail_error.h"
#include "mail/mail_failure_kind.h"
#include "mail/smtp_security.h"
#include "mail/smtp_server_address.h"

#include <gtest/gtest.h>

using corvane::FailureKind;
using corvane::MailFailureKind;
using corvane::parseSmtpServer;
using corvane::securityForPort;
using corvane::SmtpSecurity;
using corvane::SmtpServerAddress;

namespace {

// One Smtp server box text and what parsing it must give. port -1 marks a refused text: then shown
// holds the exact error message instead of the display form, and host is not looked at.
struct AddressCase
{
    const char *name;
    QString box;
    QString host;
    int port;      // -1: the text is refused
    QString shown; // how the outcome names the server
};

void PrintTo(const AddressCase &c, std::ostream *os)
{
    *os << c.name;
}

class SmtpServerAddressTest : public testing::TestWithParam<AddressCase>
{
};

// A refused text must throw MailError with exactly the expected message and a kind of InvalidPort
// or InvalidServer. An accepted text is checked for host, port and display form.
TEST_P(SmtpServerAddressTest, ReadsHostAndPort)
{
    const AddressCase &c = GetParam();
    if (c.port < 0) {
        try {
            parseSmtpServer(c.box);
            // Reached only when parseSmtpServer returned instead of throwing.
            ADD_FAILURE() << "accepted";
        } catch (const MailError &error) {
            EXPECT_EQ(error.message(), c.shown);
            // A port that is no number, or a bare IPv6 address with one.
            EXPECT_TRUE(error.code() == FailureKind::InvalidPort || error.code() == MailFailureKind::InvalidServer)
                << error.code().message();
        }
        return;
    }
    const SmtpServerAddress address = parseSmtpServer(c.box);
    EXPECT_EQ(address.host, c.host);
    EXPECT_EQ(address.port, c.port);
    EXPECT_EQ(address.display(), c.shown);
}

// %1 is the port text exactly as typed, blanks and signs included, so "h: 25" shows " 25" and "h:"
// shows an empty port.
const QString badPort = QStringLiteral("The port \"%1\" in the Smtp server box is not a number from 1 to 65535.");
const QString notAnAddress = QStringLiteral("The host \"%1\" is written as numbers but is no IPv4 address: write four "
                                            "whole numbers from 0 to 255 with dots between them.");

INSTANTIATE_TEST_SUITE_P(
    Cases, SmtpServerAddressTest,
    testing::Values(AddressCase{"HostAlonePort25", "mail.x.org", "mail.x.org", 25, "mail.x.org:25"},
                    AddressCase{"HostAndPort", "mail.x.org:587", "mail.x.org", 587, "mail.x.org:587"},
                    AddressCase{"DottedAddressAndPort", "10.1.2.3:465", "10.1.2.3", 465, "10.1.2.3:465"},
                    AddressCase{"LowestPort", "h:1", "h", 1, "h:1"},
                    AddressCase{"HighestPort", "h:65535", "h", 65535, "h:65535"},
                    AddressCase{"LeadingZerosInPort", "h:00587", "h", 587, "h:587"},
                    AddressCase{"BracketedIpv6AndPort", "[2001:db8::1]:587", "2001:db8::1", 587, "[2001:db8::1]:587"},
                    AddressCase{"BracketedIpv6Alone", "[::1]", "::1", 25, "[::1]:25"},
                    AddressCase{"BareIpv6IsAHost", "2001:db8::25", "2001:db8::25", 25, "[2001:db8::25]:25"},
                    AddressCase{"EmptyBox", "", "", 25, ":25"},
                    // A host written as numbers is read as decimal, as the
                    // probe reads it; the resolver would make 0300 octal.
                    AddressCase{"DottedAddressWithLeadingZeros", "010.001.002.0200:465", "10.1.2.200", 465,
                                "10.1.2.200:465"},
                    AddressCase{"OctalLookingAddress", "1.2.3.0300", "", -1, notAnAddress.arg("1.2.3.0300")},
                    AddressCase{"ShortAddressWithPort", "127.1:25", "", -1, notAnAddress.arg("127.1")},
                    AddressCase{"HexadecimalAddress", "0x7f.0.0.1", "", -1, notAnAddress.arg("0x7f.0.0.1")},
                    AddressCase{"PortZero", "h:0", "", -1, badPort.arg("0")},
                    AddressCase{"PortTooHigh", "h:65536", "", -1, badPort.arg("65536")},
                    AddressCase{"PortFarTooHigh", "h:99999999999", "", -1, badPort.arg("99999999999")},
                    AddressCase{"PortNotANumber", "h:smtp", "", -1, badPort.arg("smtp")},
                    AddressCase{"PortWithSign", "h:+25", "", -1, badPort.arg("+25")},
                    AddressCase{"PortWithBlank", "h: 25", "", -1, badPort.arg(" 25")},
                    AddressCase{"EmptyPort", "h:", "", -1, badPort.arg("")},
                    AddressCase{"Ipv6BadPort", "[::1]:x", "", -1, badPort.arg("x")},
                    AddressCase{"Ipv6WithoutClosingBracket", "[::1:25", "", -1,
                                "The Smtp server box holds \"[::1:25\"; an IPv6 address is written as [address]:port."},
                    AddressCase{"Ipv6WithTextAfterBracket", "[::1]25", "", -1,
                                "The Smtp server box holds \"[::1]25\"; an IPv6 address is written as "
                                "[address]:port."}));

// Only the port picks the TLS mode: 465 gives implicit TLS and 587 requires STARTTLS. Every other
// port tried, both ends of the range included, leaves STARTTLS opportunistic.
TEST(SmtpSecurityTest, ThePortDecides)
{
    EXPECT_EQ(securityForPort(465), SmtpSecurity::implicitTls);
    EXPECT_EQ(securityForPort(587), SmtpSecurity::startTlsRequired);
    // The cast narrows to the std::uint16_t that securityForPort is called with; all four values
    // fit.
    for (const int port : {25, 2525, 1, 65535})
        EXPECT_EQ(securityForPort(static_cast<std::uint16_t>(port)), SmtpSecurity::startTlsOpportunistic) << port;
}

} // namespace
