// The certificate expiry warning: due within the set days, once per calendar
// day (however the wall clock moves), never for plain HTTP or when turned off; and end to end, from a real
// TLS handshake with a certificate that expires in 3 days to the text.
#include "check/certificate_warning.h"
#include "check/http_probe_client.h"
#include "net/network_thread.h"
#include "tests/support/event_wait.h"
#include "tests/support/scripted_tls_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tls_test_ca.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using namespace std::chrono_literals;

class CertificateWarningTest : public ::testing::Test
{
protected:
    // A wall clock the test moves by hand, and the boot clock, which follows
    // it through passing time (pass, goTo) but not through a clock set
    // (setWall).
    QDateTime now = QDateTime(QDate(2026, 12, 17), QTime(12, 0), Qt::UTC);
    // The boot clock moves only when time passes (pass, goTo). setWall leaves it alone, as a user
    // setting the system clock would.
    BootClock::time_point real{std::chrono::hours(3000)};
    // warning is declared after now and real, so both exist when it is built. Its lambdas read the
    // members through this, so each call sees the clocks as the test last moved them.
    CertificateWarning warning{[this] { return now; }, [this] { return real; }};
    // The fraction of a day becomes whole seconds. For example, 3.1 days is 267840 s, or 3 days 2
    // h 24 min.
    QDateTime inDays(double days) const { return now.addSecs(qint64(days * 86400)).toUTC(); }
    void pass(std::chrono::seconds by)
    {
        now = now.addSecs(by.count());
        real += by;
    }
    // goTo moves the boot clock by the same number of seconds as the wall clock, which counts as
    // real time passing.
    void goTo(const QDateTime &to) { pass(std::chrono::seconds(now.secsTo(to))); }
    void setWall(const QDateTime &to) { now = to; }
    std::optional<QString> check(const QDateTime &expiry)
    {
        return warning.afterSuccess(QStringLiteral("cam.example"), expiry);
    }
};

TEST_F(CertificateWarningTest, WarnsOncePerCalendarDayWhileTheExpiryIsNear)
{
    // Switching to local time makes the once-per-day rule follow the local calendar day. From
    // 12:00 on the 17th, expiry 3.1 days later falls on the 20th at 14:24.
    now = QDateTime(QDate(2026, 12, 17), QTime(12, 0), Qt::LocalTime);
    const QDateTime expiry = inDays(3.1);
    const QString date = expiry.toString(QStringLiteral("yyyy-MM-dd"));
    EXPECT_EQ(warning.afterSuccess(QStringLiteral("cam.example"), expiry),
              "Corvane: the certificate of cam.example expires on " + date + " (in 3 days).");
    pass(10s);
    EXPECT_EQ(warning.afterSuccess(QStringLiteral("cam.example"), expiry), std::nullopt) << "same day";
    goTo(QDateTime(now.date(), QTime(23, 59, 59), Qt::LocalTime));
    EXPECT_EQ(warning.afterSuccess(QStringLiteral("cam.example"), expiry), std::nullopt) << "still the same day";
    // At 00:00:01 on the 18th, about 2 days 14 h remain. The count is in whole days, so the text
    // says "in 2 days".
    goTo(QDateTime(now.date().addDays(1), QTime(0, 0, 1), Qt::LocalTime));
    EXPECT_EQ(warning.afterSuccess(QStringLiteral("cam.example"), expiry),
              "Corvane: the certificate of cam.example expires on " + date + " (in 2 days).");
}

TEST_F(CertificateWarningTest, ClockSetBackAndForthAcrossMidnightWarnsOncePerRealDay)
{
    // Half a minute before midnight; then, within 2.5 minutes, the clock is
    // set back and forth across midnight four times.
    now = QDateTime(QDate(2026, 12, 17), QTime(23, 59, 30), Qt::LocalTime);
    const QDateTime expiry = inDays(5);
    int warnings = 0;
    // count adds one for each check that returns a warning.
    auto count = [&] { warnings += check(expiry).has_value() ? 1 : 0; };
    count();
    for (int i = 0; i < 4; ++i) {
        // Each pass adds 10 s of real time. Real midnight falls 30 s after the first warning,
        // during the third pass, whatever the wall clock shows before or after it.
        pass(10s);
        setWall(QDateTime(QDate(2026, 12, 18), QTime(0, 0, 5), Qt::LocalTime));
        count();
        pass(10s);
        setWall(QDateTime(QDate(2026, 12, 17), QTime(23, 59, 50), Qt::LocalTime));
        count();
    }
    // The real midnight passed once (30 s after the first warning): one
    // warning for each of the two real days.
    EXPECT_EQ(warnings, 2);
    // After the loop, real time is 80 s past midnight. 12 h more is still the same real day, and a
    // further 12 h reaches the next one.
    pass(12h);
    count();
    EXPECT_EQ(warnings, 2) << "still the same real day, whatever the clock says";
    pass(12h);
    count();
    EXPECT_EQ(warnings, 3) << "a real day later";
}

TEST_F(CertificateWarningTest, ClockSetForwardByAYearAndBackDoesNotRepeatTheWarning)
{
    now = QDateTime(QDate(2026, 12, 17), QTime(9, 0), Qt::LocalTime);
    const QDateTime expiry = inDays(5);
    ASSERT_TRUE(check(expiry).has_value());
    // Forward 400 days: the certificate counts as long expired by this clock,
    // and no warning is due.
    setWall(now.addDays(400));
    pass(60s);
    EXPECT_EQ(check(expiry), std::nullopt);
    // Setting the clock back to 09:02 of the same date, only 120 s of real time after the first
    // warning, must not bring the warning back.
    setWall(QDateTime(QDate(2026, 12, 17), QTime(9, 2), Qt::LocalTime));
    pass(60s);
    EXPECT_EQ(check(expiry), std::nullopt) << "the same real day as the warning";
}

TEST_F(CertificateWarningTest, ClockSetBackAfterAWarningDoesNotHoldTheNextOneBack)
{
    now = QDateTime(QDate(2026, 12, 17), QTime(9, 0), Qt::LocalTime);
    const QDateTime expiry = inDays(10);
    ASSERT_TRUE(check(expiry).has_value());
    // The wall clock goes back three days and 24 h then pass, so it reads the 15th. The real day
    // has still changed, so the warning is due.
    setWall(now.addDays(-3));
    pass(24h);
    EXPECT_TRUE(check(expiry).has_value()) << "a real day passed, though the clock says two days before";
}

struct WarningCase
{
    const char *name;
    int days;
    // A negative value stands for no certificate, which is a plain HTTP check.
    double expiresInDays; // negative: none (plain HTTP)
    std::optional<QString> text;
};

class CertificateWarningDue : public CertificateWarningTest, public ::testing::WithParamInterface<WarningCase>
{
};

TEST_P(CertificateWarningDue, FollowsTheSetting)
{
    const WarningCase &c = GetParam();
    warning.setDays(c.days);
    // A default QDateTime is invalid, and that is what afterSuccess gets for plain HTTP.
    const QDateTime expiry = c.expiresInDays < 0 ? QDateTime() : inDays(c.expiresInDays);
    EXPECT_EQ(warning.afterSuccess(QStringLiteral("h"), expiry), c.text);
}

// Every row starts at 12:00 UTC on the 17th. For example, 13.5 days lands at 00:00 on the 31st,
// giving "in 13 days", and 0.25 days is 18:00 the same day, giving "within a day". A setting of
// 1000 still warns at 300 days left.
INSTANTIATE_TEST_SUITE_P(
    Table, CertificateWarningDue,
    ::testing::Values(
        WarningCase{"DefaultIsFourteenDays", CertificateWarning::kDefaultDays, 13.5,
                    QStringLiteral("Corvane: the certificate of h expires on 2026-12-31 (in 13 days).")},
        WarningCase{"BeyondTheDays", CertificateWarning::kDefaultDays, 14.5, std::nullopt},
        WarningCase{"TurnedOff", 0, 1, std::nullopt}, WarningCase{"FewerDaysSet", 2, 3.1, std::nullopt},
        WarningCase{"OneDayLeft", 14, 1.5,
                    QStringLiteral("Corvane: the certificate of h expires on 2026-12-19 (in 1 day).")},
        WarningCase{"HoursLeft", 14, 0.25,
                    QStringLiteral("Corvane: the certificate of h expires on 2026-12-17 (within a day).")},
        WarningCase{"PlainHttp", 14, -1, std::nullopt},
        WarningCase{"RangeIsClamped", 1000, 300,
                    QStringLiteral("Corvane: the certificate of h expires on 2027-10-13 (in 300 days).")}),
    [](const auto &testCase) { return std::string(testCase.param.name); });

TEST(CertificateWarningEndToEnd, CertificateThatExpiresInThreeDaysWarnsOnce)
{
    TestDir dir;
    TlsTestCa ca;
    ASSERT_TRUE(ca.writeCaFile(dir.file(QStringLiteral("ca.pem"))));
    ScopedTrustStore trust(dir.file(QStringLiteral("ca.pem")));
    TlsTestCa::Options options;
    // The certificate expires 3 days 2 h from now. That is inside the default warning range and
    // under 4 whole days.
    options.validUntil = 3 * 24h + 2h;
    ScriptedTlsServer::Options serving;
    serving.certificate = ca.issue(options);
    ScriptedTlsServer server(serving, {ScriptedTlsServer::answering("x", 2)});

    NetworkThread net;
    HttpProbeClient client(net);
    QObject context;
    // Default-constructed, the warning uses its default days and the clocks it was not given here.
    CertificateWarning warning;
    std::vector<std::optional<QString>> warnings;
    // Two separate requests go to the same server. The second one, made on the same day, must
    // raise no warning.
    for (int i = 0; i < 2; ++i) {
        std::optional<ProbeResult> result;
        client.get("https://" + server.urlText("/x"), std::make_shared<MemorySink>(), &context,
                   [&](ProbeResult r) { result = std::move(r); });
        // The callback runs through the event loop on context, so the test polls until it has
        // stored a result.
        ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
        ASSERT_TRUE(result->ok) << result->message.toStdString();
        warnings.push_back(warning.afterSuccess(result->certificateHost, result->certificateExpiry));
    }
    // The expected date is worked out from the current UTC time plus the same 3 days 2 h as the
    // certificate's validity.
    const QString date
        = QDateTime::currentDateTimeUtc().addSecs(3 * 86400 + 7200).toString(QStringLiteral("yyyy-MM-dd"));
    EXPECT_EQ(warnings[0], "Corvane: the certificate of 127.0.0.1 expires on " + date + " (in 3 days).");
    EXPECT_EQ(warnings[1], std::nullopt);
}

} // namespace
