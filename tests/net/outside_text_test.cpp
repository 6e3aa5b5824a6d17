// Text a server chose goes into the balloon, the flag and the mail notice;
// text of ours goes onto the wire. Control characters must stay out of
// both, and a quoted text must stay short enough for a mail line.
#include "net/failure_kind.h"
#include "net/failure_messages.h"
#include "net/net_failure.h"
#include "net/outside_text.h"

#include <gtest/gtest.h>

#include <string>

using corvane::displayableOutsideText;
using corvane::FailureKind;
using corvane::firstControlCharacter;

namespace {

struct ShownCase
{
    const char *name;
    QString text;
    qsizetype maxChars;
    QString shown;
};

class DisplayableOutsideText : public ::testing::TestWithParam<ShownCase>
{
};

TEST_P(DisplayableOutsideText, HasNoControlCharacterAndKeepsItsLength)
{
    const ShownCase &c = GetParam();
    EXPECT_EQ(displayableOutsideText(c.text, c.maxChars), c.shown);
}

const QString kFffd(QChar::ReplacementCharacter);
const QString kCut(QChar(0x2026));

INSTANTIATE_TEST_SUITE_P(
    Texts, DisplayableOutsideText,
    ::testing::Values(
        ShownCase{"Plain", QStringLiteral("HTTP/1.1 404 Not Found"), 200, QStringLiteral("HTTP/1.1 404 Not Found")},
        ShownCase{"Empty", QString(), 200, QString()},
        ShownCase{"EscAndNul", QStringLiteral("a\x1b[2Jb") + QChar(0) + QStringLiteral("c"), 200,
                  QStringLiteral("a") + kFffd + QStringLiteral("[2Jb") + kFffd + QStringLiteral("c")},
        ShownCase{"CrLfAndTab", QStringLiteral("a\r\nb\tc"), 200,
                  QStringLiteral("a") + kFffd + kFffd + QStringLiteral("b") + kFffd + QStringLiteral("c")},
        ShownCase{"Del", QStringLiteral("a\x7f"), 200, QStringLiteral("a") + kFffd},
        // A Latin-1 byte 0x9B read as U+009B is a terminal's CSI.
        ShownCase{"C1Control",
                  QString::fromLatin1("a\x9b"
                                      "31m"),
                  200, QStringLiteral("a") + kFffd + QStringLiteral("31m")},
        ShownCase{"LettersOfLatin1Stay", QString::fromLatin1("caf\xe9"), 200, QString::fromLatin1("caf\xe9")},
        ShownCase{"ExactlyTheLimit", QString(5, QLatin1Char('x')), 5, QString(5, QLatin1Char('x'))},
        ShownCase{"OneOverTheLimit", QString(6, QLatin1Char('x')), 5, QString(5, QLatin1Char('x')) + kCut},
        ShownCase{"ControlPastTheCut", QStringLiteral("xxxxx\x01"), 5, QStringLiteral("xxxxx") + kCut},
        // A character outside the BMP is never cut in half.
        ShownCase{"SurrogatePairAtTheCut",
                  QStringLiteral("xxxx") + QString::fromUcs4(U"\U0001F600") + QStringLiteral("y"), 5,
                  QStringLiteral("xxxx") + kCut}),
    [](const auto &row) { return std::string(row.param.name); });

TEST(OutsideText, ControlCharactersOnTheWireAreC0AndDel)
{
    EXPECT_EQ(firstControlCharacter("GET /a b HTTP/1.1"), std::string_view::npos);
    EXPECT_EQ(firstControlCharacter("ab\r\n"), 2u);
    EXPECT_EQ(firstControlCharacter(std::string_view("a\0", 2)), 1u);
    EXPECT_EQ(firstControlCharacter("a\x7f"), 1u);
    EXPECT_EQ(firstControlCharacter("a\x1f"), 1u);
    // UTF-8 bytes of a typed character are no control characters.
    EXPECT_EQ(firstControlCharacter("caf\xc3\xa9"), std::string_view::npos);
}

TEST(FailureKinds, AFailureAlwaysHasOne)
{
    EXPECT_EQ(NetFailure(QStringLiteral("x")).code(), make_error_code(FailureKind::Unclassified));
    const NetFailure timeout(corvane::FailureMessages::readTimedOut(), std::make_error_code(std::errc::timed_out));
    EXPECT_TRUE(timeout.timedOut());
    EXPECT_FALSE(
        NetFailure(corvane::FailureMessages::connectionClosedGracefully(), FailureKind::ClosedByPeer).timedOut());
    EXPECT_STREQ(make_error_code(FailureKind::BodyTooLarge).category().name(), "corvane");
}

} // namespace
