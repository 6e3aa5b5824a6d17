// MetricsAddress, MetricsLabels and who must log in, as tables.
#include "metrics/metrics_config.h"

#include <gtest/gtest.h>

using namespace corvane;

// One row of the address table. A null address means the text must be refused, and port is checked
// only when the text is accepted.
struct AddressCase
{
    const char *name;
    const char *text;
    const char *address; // nullptr: refused
    unsigned short port;
};

class MetricsAddress : public ::testing::TestWithParam<AddressCase>
{
};

TEST_P(MetricsAddress, IsReadOrRefused)
{
    // The result tests false when the text is refused. When accepted, it gives the parsed address
    // and port through address() and port().
    const auto endpoint = parseMetricsAddress(QString::fromUtf8(GetParam().text));
    if (!GetParam().address) {
        EXPECT_FALSE(endpoint);
        return;
    }
    // ASSERT rather than EXPECT, so the dereferences below never run on a refused result.
    ASSERT_TRUE(endpoint);
    // Compares the address's own text form, so "[::]:9595" is expected back as "::", without
    // brackets or port.
    EXPECT_EQ(endpoint->address().to_string(), GetParam().address);
    EXPECT_EQ(endpoint->port(), GetParam().port);
}

// The rows show that surrounding spaces are trimmed, host names are refused, and the port must lie
// between 1 and 65535. IPv6 is taken only inside brackets, and brackets only around IPv6. The
// lambda names each instance after its row, so row names must be unique and usable as test names.
INSTANTIATE_TEST_SUITE_P(Texts, MetricsAddress,
                         ::testing::Values(AddressCase{"v4", "127.0.0.1:9595", "127.0.0.1", 9595},
                                           AddressCase{"v6_any", "[::]:9595", "::", 9595},
                                           AddressCase{"v6_loopback", " [::1]:80 ", "::1", 80},
                                           AddressCase{"all_v4", "0.0.0.0:9595", "0.0.0.0", 9595},
                                           AddressCase{"name", "localhost:9595", nullptr, 0},
                                           AddressCase{"no_port", "127.0.0.1", nullptr, 0},
                                           AddressCase{"port_zero", "127.0.0.1:0", nullptr, 0},
                                           AddressCase{"port_too_big", "127.0.0.1:65536", nullptr, 0},
                                           AddressCase{"v6_unbracketed", "::1:9595", nullptr, 0},
                                           AddressCase{"v4_in_brackets", "[127.0.0.1]:9595", nullptr, 0},
                                           AddressCase{"bad_v4", "300.1.1.1:9595", nullptr, 0}),
                         [](const auto &row) { return std::string(row.param.name); });

// Of seven entries, only the first location and team are kept, in the order given. The quoted
// value loses its quotes but keeps its space. id, 9bad, __name__, noequals and the second location
// are each left out, which gives the five problems counted below.
TEST(MetricsLabels, ReadsPairsAndLeavesOutWhatWouldClash)
{
    const MetricsLabels labels = parseMetricsLabels(
        QStringLiteral("location=fra1, team=\"web ops\", id=x, 9bad=1, __name__=y, noequals, location=again"));
    ASSERT_EQ(labels.labels.size(), 2U);
    EXPECT_EQ(labels.labels[0], (std::pair<std::string, std::string>{"location", "fra1"}));
    EXPECT_EQ(labels.labels[1], (std::pair<std::string, std::string>{"team", "web ops"}));
    EXPECT_EQ(labels.problems.size(), 5);
}

// One row of the login table. authorization is nullopt when the address and login together must
// not open. It is an empty string when no login is asked, and otherwise the exact header value a
// scraper must send.
struct AuthCase
{
    const char *name;
    const char *address;
    const char *user;
    const char *password;
    std::optional<std::string> authorization;
};

class MetricsAuthentication : public ::testing::TestWithParam<AuthCase>
{
};

TEST_P(MetricsAuthentication, IsRequiredAwayFromLoopback)
{
    // Every row's address is valid, so a parse failure here is a broken row, not the case under
    // test.
    const auto endpoint = parseMetricsAddress(QString::fromUtf8(GetParam().address));
    ASSERT_TRUE(endpoint);
    EXPECT_EQ(
        requiredAuthorization(*endpoint, QString::fromUtf8(GetParam().user), QString::fromUtf8(GetParam().password)),
        GetParam().authorization);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, MetricsAuthentication,
    ::testing::Values(AuthCase{"loopback_open", "127.0.0.1:9595", "", "", std::string()},
                      AuthCase{"loopback_v6_open", "[::1]:9595", "", "", std::string()},
                      AuthCase{"loopback_other_127", "127.8.0.1:9595", "", "", std::string()},
                      AuthCase{"loopback_with_user", "127.0.0.1:9595", "prom", "secret",
                               std::string("Basic cHJvbTpzZWNyZXQ=")},
                      AuthCase{"any_v6_refused", "[::]:9595", "", "", std::nullopt},
                      AuthCase{"any_v4_refused", "0.0.0.0:9595", "prom", "", std::nullopt},
                      AuthCase{"any_v4_user_missing", "0.0.0.0:9595", "", "secret", std::nullopt},
                      AuthCase{"mapped_loopback_open", "[::ffff:127.0.0.1]:9595", "", "", std::string()},
                      AuthCase{"any_with_login", "[::]:9595", "prom", "secret", std::string("Basic cHJvbTpzZWNyZXQ=")}),
    [](const auto &row) { return std::string(row.param.name); });
