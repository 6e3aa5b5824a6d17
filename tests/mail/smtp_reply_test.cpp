// SMTP replies read line by line, and the schemes an EHLO reply announces.
#include "mail/mail_error.h"
#include "mail/smtp_reply.h"

#include <gtest/gtest.h>

using corvane::announcedAuthSchemes;
using corvane::announcesExtension;
using corvane::maxSmtpReplyLines;

namespace {

// One row of the table: the raw lines fed to a single reader in order, and what the first reply it
// completes must hold. linesLeft counts the lines after the completing one, so a row with
// linesLeft 1 shows the reader stopped at the right line rather than taking in all the input.
struct ReplyCase
{
    const char *name;
    QByteArrayList lines; // as the line reader gives them
    int code;             // of the first reply completed
    int linesOfReply;     // lines in that reply
    int linesLeft;        // lines fed after it completed (not read)
};

void PrintTo(const ReplyCase &c, std::ostream *os)
{
    *os << c.name;
}

class SmtpReplyTest : public testing::TestWithParam<ReplyCase>
{
};

// Only the first completed reply is checked. In MultiLine the third line "250 AUTH LOGIN"
// completes a three-line reply, so one line ("250 extra") is left. Blank lines don't count towards
// linesOfReply: EmptyLinesSkipped expects 1.
TEST_P(SmtpReplyTest, CompletesAtTheLastLine)
{
    SmtpReplyReader reader;
    const ReplyCase &c = GetParam();
    for (qsizetype i = 0; i < c.lines.size(); ++i) {
        if (auto reply = reader.feed(c.lines[i])) {
            EXPECT_EQ(reply->code, c.code);
            EXPECT_EQ(reply->lines.size(), c.linesOfReply);
            // i is the index of the completing line, so the lines after it number size - 1 - i.
            EXPECT_EQ(c.lines.size() - 1 - i, c.linesLeft);
            return;
        }
    }
    // Reached only when no fed line completed a reply.
    ADD_FAILURE() << "no reply completed";
}

// NotANumber and PartlyNumber expect code 0 when the first characters are not all digits, and
// still complete on that one line. A line with another code does not end a multi-line reply
// (OtherCodesInsideDoNotEnd). A line too short for a code and separator, such as "ok" or "x", does
// end it (ShortLineEnds, DashOnLaterLinesDoesNotMatter).
INSTANTIATE_TEST_SUITE_P(
    Cases, SmtpReplyTest,
    testing::Values(ReplyCase{"OneLine", {"220 mail.x.org ESMTP"}, 220, 1, 0},
                    ReplyCase{"CodeOnly", {"250"}, 250, 1, 0},
                    ReplyCase{"CrAndBlanksDropped", {"  354 go ahead \r"}, 354, 1, 0},
                    ReplyCase{"EmptyLinesSkipped", {"", "   ", "\r", "221 bye"}, 221, 1, 0},
                    ReplyCase{"NotANumber", {"hello there"}, 0, 1, 0}, ReplyCase{"PartlyNumber", {"25x ok"}, 0, 1, 0},
                    ReplyCase{
                        "MultiLine", {"250-mail.x.org", "250-PIPELINING", "250 AUTH LOGIN", "250 extra"}, 250, 3, 1},
                    ReplyCase{"OtherCodesInsideDoNotEnd", {"250-a", "251 b", "250-c", "250 d"}, 250, 4, 0},
                    ReplyCase{"ShortLineEnds", {"250-a", "250-b", "ok", "250 d"}, 250, 3, 1},
                    ReplyCase{"DashOnLaterLinesDoesNotMatter", {"220-a", "x", "220 z"}, 220, 2, 1},
                    ReplyCase{"CodeAndDashOnly", {"250-", "250 "}, 250, 2, 0}));

// Each "250-more" keeps the reply open. Feeding maxSmtpReplyLines + 1 of them must throw
// MailError, so a reply cannot grow without bound. The ASSERT_FALSE also fails the test if any one
// line completes a reply early.
TEST(SmtpReplyLimits, EndlessContinuationFailsInsteadOfGrowing)
{
    SmtpReplyReader reader;
    EXPECT_THROW(
        {
            for (int i = 0; i < maxSmtpReplyLines + 1; ++i)
                ASSERT_FALSE(reader.feed("250-more"));
        },
        MailError);
}

// After "250 b" completes a two-line reply, "221 c" is read as a new reply with its own code, so
// no lines or code carry over.
TEST(SmtpReplyLimits, ReaderStartsAfreshAfterEachReply)
{
    SmtpReplyReader reader;
    EXPECT_FALSE(reader.feed("250-a"));
    EXPECT_EQ(reader.feed("250 b")->lines.size(), 2);
    EXPECT_EQ(reader.feed("221 c")->code, 221);
}

// Schemes come only from lines whose keyword is AUTH in any case, and they are returned
// upper-cased. The keyword may also end at "=", as in "auth=plain login". "AUTHX LOGIN2" is
// skipped because its keyword is not AUTH.
TEST(AuthSchemes, FromAuthLinesInAnyCase)
{
    SmtpReply reply{250,
                    {"250-mail.x.org", "250-auth=plain login", "250-AUTH CRAM-MD5 DIGEST-MD5", "250-AUTHX LOGIN2",
                     "250-SIZE 1000", "250 8BITMIME"}};
    EXPECT_EQ(announcedAuthSchemes(reply), (QByteArrayList{"PLAIN", "LOGIN", "CRAM-MD5", "DIGEST-MD5"}));
}

TEST(AuthSchemes, EqualsSignSplitsToo)
{
    SmtpReply reply{250, {"250 AUTH PLAIN=LOGIN"}};
    EXPECT_EQ(announcedAuthSchemes(reply), (QByteArrayList{"PLAIN", "LOGIN"}));
    // A line without the AUTH keyword yields no schemes, even though it names one.
    EXPECT_TRUE(announcedAuthSchemes(SmtpReply{250, {"250 LOGIN"}}).isEmpty());
}

// The extension must be the whole keyword of a line after the first, matched in any case. Longer
// words such as "STARTTLSX" or "X-STARTTLS" don't count, and neither does STARTTLS given as an
// argument to AUTH.
TEST(Extensions, StartTlsOnALineOfItsOwnAfterTheFirst)
{
    EXPECT_TRUE(announcesExtension(SmtpReply{250, {"250-mail.x.org", "250-starttls", "250 SIZE 10"}}, "STARTTLS"));
    EXPECT_TRUE(announcesExtension(SmtpReply{250, {"250-mail.x.org", "250 STARTTLS"}}, "STARTTLS"));
    // The greeting line names the server, not an extension.
    EXPECT_FALSE(announcesExtension(SmtpReply{250, {"250 STARTTLS"}}, "STARTTLS"));
    EXPECT_FALSE(announcesExtension(SmtpReply{250, {"250-mail.x.org", "250-STARTTLSX", "250 X-STARTTLS"}}, "STARTTLS"));
    EXPECT_FALSE(announcesExtension(SmtpReply{250, {"250-mail.x.org", "250 AUTH STARTTLS"}}, "STARTTLS"));
}

} // namespace
