// Hosts written as numbers: read as four decimal numbers, or refused, never
// handed to the resolver, which reads them its own way (octal, hexadecimal,
// fewer parts).
#include "net/numeric_host.h"

#include <gtest/gtest.h>

#include <string>

using corvane::NumericHost;
using corvane::readNumericHost;

namespace {

using Form = NumericHost::Form;

struct HostCase
{
    const char *name;
    const char *host;
    Form form;
    const char *address; // for Form::Address
};

class NumericHostForms : public ::testing::TestWithParam<HostCase>
{
};

TEST_P(NumericHostForms, AreReadAsDecimalOrRefused)
{
    const HostCase &c = GetParam();
    const NumericHost read = readNumericHost(std::string(c.host));
    EXPECT_EQ(read.form, c.form);
    if (c.form == Form::Address) {
        EXPECT_EQ(read.address.to_string(), c.address);
    }
    // The box's text reads the same as the bytes.
    EXPECT_EQ(readNumericHost(QString::fromUtf8(c.host)).form, c.form);
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, NumericHostForms,
    ::testing::Values(HostCase{"Plain", "192.0.2.10", Form::Address, "192.0.2.10"},
                      // The resolver would read these as octal: 1.2.3.192, 8.1.2.3.
                      HostCase{"OctalLookingLastPart", "1.2.3.0300", Form::Malformed, ""},
                      HostCase{"LeadingZerosInRange", "1.2.3.0200", Form::Address, "1.2.3.200"},
                      HostCase{"LeadingZerosFirstPart", "0010.1.2.3", Form::Address, "10.1.2.3"},
                      HostCase{"ManyZeros", "1.2.3.00000000000000000000255", Form::Address, "1.2.3.255"},
                      HostCase{"Zeros", "0.0.0.0", Form::Address, "0.0.0.0"},
                      HostCase{"Largest", "255.255.255.255", Form::Address, "255.255.255.255"},
                      HostCase{"PartPastTheRange", "256.1.1.1", Form::Malformed, ""},
                      HostCase{"PartTooLargeToHold", "1.2.3.99999999999999999999", Form::Malformed, ""},
                      // Fewer or more parts: the resolver fills in zeros, or we would guess.
                      HostCase{"ThreeParts", "1.2.3", Form::Malformed, ""},
                      HostCase{"TwoParts", "127.1", Form::Malformed, ""},
                      HostCase{"OneNumber", "2130706433", Form::Malformed, ""},
                      HostCase{"FiveParts", "1.2.3.4.5", Form::Malformed, ""},
                      HostCase{"EmptyPart", "1..3.4", Form::Malformed, ""},
                      HostCase{"TrailingDot", "1.2.3.4.", Form::Malformed, ""},
                      HostCase{"Hexadecimal", "0x7f.0.0.1", Form::Malformed, ""},
                      HostCase{"HexadecimalLastPart", "127.0.0.0x1", Form::Malformed, ""},
                      HostCase{"HexadecimalAlone", "0x7f000001", Form::Malformed, ""},
                      HostCase{"SignedPart", "+1.2.3.4", Form::Malformed, ""},
                      // Names: their last part is no number.
                      HostCase{"Name", "example.org", Form::Name, ""},
                      HostCase{"NumbersThenAName", "1.2.3.4.example", Form::Name, ""},
                      HostCase{"DigitsAndLetters", "1e100.net", Form::Name, ""},
                      HostCase{"HexLookingName", "0xcafe.example", Form::Name, ""},
                      HostCase{"Localhost", "localhost", Form::Name, ""}, HostCase{"Empty", "", Form::Name, ""},
                      HostCase{"Ipv6", "2001:db8::1", Form::Name, ""}),
    [](const auto &row) { return std::string(row.param.name); });

} // namespace
