// The message exactly as written after "DATA".
#include "mail/encoded_words.h"
#include "mail/header_folding.h"
#include "mail/mail_date.h"
#include "mail/mail_message.h"

#include <QTimeZone>
#include <gtest/gtest.h>

using corvane::EncodedWordMode;
using corvane::foldHeaderLine;
using corvane::formatMailDate;
using corvane::MailAddress;
using corvane::MailCharset;

namespace {

// Latin-1 with Q encoding, the charset most header cases below use.
const MailCharset latin1{"ISO-8859-1", EncodedWordMode::Q};

// The default offset of 3600 seconds shows as +0100 in the Date header, and 0 as +0000.
QDateTime fixedTime(int offsetSeconds = 3600)
{
    return QDateTime(QDate(2026, 12, 9), QTime(8, 5, 3), QTimeZone(offsetSeconds));
}

QByteArray headersOf(const QByteArray &message)
{
    // Keeps the header lines with the last one's CRLF but not the blank line: the +2 stops after
    // the first CRLF of the four-byte separator.
    return message.left(message.indexOf("\r\n\r\n") + 2);
}

TEST(MailMessageTest, WritesHeadersInOrderThenBodyLines)
{
    MailMessage m;
    m.setSenderAddress(QStringLiteral("monitor@x.org"));
    // Recipients separated by a semicolon, one with a quoted name holding a comma and a trailing
    // comment; the To line lists them with commas and without the comment, keeping the quotes.
    m.setRecipients(QStringLiteral("a@x.org; \"Smith, John\" <john@x.org> (desk)"));
    m.setSubject(QStringLiteral("Server down"));
    m.setBodyLines({QStringLiteral("09-12-2026 08:05:01"), QStringLiteral("Test Message"), QString(32, u'-')});
    // Headers go out in a fixed order, From, Subject, To, Date, then the two fixed X- lines, and
    // every line, body included, ends in CRLF.
    EXPECT_EQ(m.write(fixedTime()),
              "From: monitor@x.org\r\n"
              "Subject: Server down\r\n"
              "To: a@x.org, \"Smith, John\" <john@x.org>\r\n"
              "Date: Wed, 9 Dec 2026 08:05:03 +0100\r\n"
              "X-Priority: 3\r\n"
              "X-Library: Indy 9.00.10\r\n"
              "\r\n"
              "09-12-2026 08:05:01\r\n"
              "Test Message\r\n"
              "--------------------------------\r\n");
}

TEST(MailMessageTest, LeavesOutHeadersWithEmptyValues)
{
    MailMessage m;
    m.setBodyLines({QString()});
    // With no sender, subject or recipients, those headers are absent rather than empty, and the
    // one empty body line still gives its CRLF after the blank line.
    EXPECT_EQ(m.write(fixedTime(0)),
              "Date: Wed, 9 Dec 2026 08:05:03 +0000\r\n"
              "X-Priority: 3\r\n"
              "X-Library: Indy 9.00.10\r\n"
              "\r\n"
              "\r\n");
}

TEST(MailMessageTest, RecipientsAreReplacedEvenWhenTheNewListFails)
{
    MailMessage m;
    m.setRecipients(QStringLiteral("a@x.org"));
    EXPECT_ANY_THROW(m.setRecipients(QStringLiteral("<b@x.org>@y")));
    // The failed parse still cleared the old list, so the earlier recipient is not kept.
    EXPECT_TRUE(m.recipients().isEmpty());
}

TEST(MailDateTest, OffsetsAndNames)
{
    // -(10800 + 1800) = -12600 seconds is written -0330, and 18000 + 2700 = 20700 seconds is
    // written +0545; the day of the month has no leading zero.
    EXPECT_EQ(formatMailDate(QDateTime(QDate(2027, 1, 31), QTime(23, 59, 59), QTimeZone(-(3 * 3600 + 1800)))),
              "Sun, 31 Jan 2027 23:59:59 -0330");
    EXPECT_EQ(formatMailDate(QDateTime(QDate(2026, 7, 4), QTime(0, 0, 0), QTimeZone(5 * 3600 + 2700))),
              "Sat, 4 Jul 2026 00:00:00 +0545");
}

// Dots, and breaks that would otherwise end the data early.
struct BodyCase
{
    QStringList lines;
    // The bytes expected after the blank line that ends the header.
    QByteArray written;
};

class BodyLinesTest : public testing::TestWithParam<BodyCase>
{
};

// A dot is doubled only at the start of a line, so "a.b" and " .c" pass unchanged, and each empty
// line still gives its own CRLF.
TEST_P(BodyLinesTest, GoOutDotStuffedWithCrLf)
{
    MailMessage m;
    m.setBodyLines(GetParam().lines);
    const QByteArray message = m.write(fixedTime());
    // The +4 skips the whole CRLF CRLF separator, leaving only the body.
    EXPECT_EQ(message.mid(message.indexOf("\r\n\r\n") + 4), GetParam().written);
}

// A lone CR or LF inside a line becomes a CRLF break, and a dot starting the new line is doubled;
// a CRLF pair stays one break. Long lines break after 998 octets: 16000 characters give 16 lines
// of 998 and one of 32, since 16 × 998 = 15968. The doubled dot counts, so a dot plus 998 b gives
// ".." and 996 b, then "bb". A UTF-8 character that would end past octet 998 moves whole to the
// next line.
INSTANTIATE_TEST_SUITE_P(
    Cases, BodyLinesTest,
    testing::Values(
        BodyCase{{".", "..x", "a.b", " .c"}, "..\r\n...x\r\na.b\r\n .c\r\n"}, BodyCase{{"", ""}, "\r\n\r\n"},
        // A quoted status line holding "\r.\r" and commands: plain text.
        BodyCase{{"(Server said: 500 x\r.\rQUIT\r\nMAIL FROM:<evil@x>\n.\n)"},
                 "(Server said: 500 x\r\n..\r\nQUIT\r\nMAIL FROM:<evil@x>\r\n..\r\n)\r\n"},
        BodyCase{{"a\r\n.\r\nb"}, "a\r\n..\r\nb\r\n"},
        BodyCase{{"Grüße"},
                 "Gr\xC3\xBC\xC3\x9F"
                 "e\r\n"},
        // Lines over 998 octets (RFC 5321 section 4.5.3.1.6).
        BodyCase{{QString(998, u'a')}, QByteArray(998, 'a') + "\r\n"},
        BodyCase{{QString(16000, u'a')}, (QByteArray(998, 'a') + "\r\n").repeated(16) + QByteArray(32, 'a') + "\r\n"},
        BodyCase{{u'.' + QString(998, u'b')}, ".." + QByteArray(996, 'b') + "\r\nbb\r\n"},
        BodyCase{{QString(998, u'a') + ".x"}, QByteArray(998, 'a') + "\r\n..x\r\n"},
        BodyCase{{QString(997, u'a') + "ü"}, QByteArray(997, 'a') + "\r\n\xC3\xBC\r\n"},
        BodyCase{{QString(997, u'a') + QStringLiteral("😀")}, QByteArray(997, 'a') + "\r\n\xF0\x9F\x98\x80\r\n"}));

TEST(MailMessageTest, JapaneseBodyLinesGoOutInIso2022Jp)
{
    MailMessage m;
    m.setCharset({"ISO-2022-JP", EncodedWordMode::B});
    // Half-width katakana become full-width; a line the set cannot hold
    // goes out as it is rather than losing characters.
    m.setBodyLines({QStringLiteral(".ｻｰﾊﾞｰ停止"), QStringLiteral("plain"), QStringLiteral("😀")});
    const QByteArray message = m.write(fixedTime());
    // The leading dot is doubled before the switch into the set, and the ASCII line needs no
    // switch at all.
    EXPECT_EQ(message.mid(message.indexOf("\r\n\r\n") + 4),
              "..\x1b$B%5!<%P!<Dd;_\x1b(B\r\nplain\r\n\xF0\x9F\x98\x80\r\n");
}

TEST(MailMessageTest, LongJapaneseLineSplitsIntoLinesThatStandAlone)
{
    MailMessage m;
    m.setCharset({"ISO-2022-JP", EncodedWordMode::B});
    m.setBodyLines({QString(1200, QChar(0x505C))}); // 停
    const QByteArray message = m.write(fixedTime());
    // chopped(2) drops the final CRLF, and splitting on LF leaves a CR on every line but the last,
    // which the loop strips.
    const QList<QByteArray> lines = message.mid(message.indexOf("\r\n\r\n") + 4).chopped(2).split('\n');
    // Each line holds at most 998 octets, six of them escapes, so 992 octets or 496 two-octet
    // characters: 1200 characters need 496 + 496 + 208, three lines.
    ASSERT_EQ(lines.size(), 3);
    QByteArray joined;
    for (const QByteArray &line : lines) {
        const QByteArray text = line.endsWith('\r') ? line.chopped(1) : line;
        EXPECT_LE(text.size(), 998);
        // Each line switches into the set and back on its own.
        EXPECT_TRUE(text.startsWith("\x1b$B") && text.endsWith("\x1b(B")) << text.left(8).toStdString();
        // Drops the three-octet escape at each end, so the pieces joined can be compared with the
        // whole text.
        joined += text.mid(3).chopped(3);
    }
    EXPECT_EQ(joined, QByteArray("Dd").repeated(1200));
}

// One header with the locale's set, as the server gets it.
struct HeaderCase
{
    // Shown as the case's label when a case fails.
    const char *name;
    QString subject;
    QList<MailAddress> recipients;
    MailCharset charset;
    QByteArray headers; // the Subject and To lines
};

// Lets gtest print a case by its name instead of the raw bytes of the struct.
void PrintTo(const HeaderCase &c, std::ostream *os)
{
    *os << c.name;
}

class HeaderLinesTest : public testing::TestWithParam<HeaderCase>
{
};

TEST_P(HeaderLinesTest, SubjectAndToAsWritten)
{
    MailMessage m;
    m.setCharset(GetParam().charset);
    m.setSubject(GetParam().subject);
    m.setRecipients(GetParam().recipients);
    const QByteArray headers = headersOf(m.write(fixedTime()));
    // Only lines before Date are compared; with no sender set, these are just the Subject and To
    // lines.
    EXPECT_EQ(headers.left(headers.indexOf("Date: ")), GetParam().headers);
}

// 70 characters, so with "Subject: " the line is 79 octets; the first line keeps 9 + 66 = 75 and
// "now" moves to the continuation.
const QString seventyAscii = QStringLiteral("The probe of www.example.org failed again and the mail must go out now");
// Also 79 octets with "Subject: ", but with no blank to fold at, so the value moves whole below
// "Subject:".
const QString seventyNoBlank = QString(70, u'x');

// Only words holding non-ASCII are encoded; adjacent ones share one word with _ for the blank,
// while "= ja?" stays plain. Text Latin-1 cannot hold goes out in UTF-8 words, and CR LF become
// =0D=0A inside a word, so no new header line begins. With 9 + 68 = 77 octets on the first line, a
// blank plus 77 y makes exactly 78 and stays, but a blank, 76 y, a blank and z would make 79. An
// empty name gives the bare address.
INSTANTIATE_TEST_SUITE_P(
    Cases, HeaderLinesTest,
    testing::Values(HeaderCase{"Latin1WordsEncodedInQ",
                               QStringLiteral("Grüße aus Köln"),
                               {},
                               latin1,
                               "Subject: =?ISO-8859-1?Q?Gr=FC=DFe?= aus =?ISO-8859-1?Q?K=F6ln?=\r\n"},
                    HeaderCase{"RunOfWordsIsOneEncodedWord",
                               QStringLiteral("Über Öl = ja?"),
                               {},
                               latin1,
                               "Subject: =?ISO-8859-1?Q?=DCber_=D6l?= = ja?\r\n"},
                    HeaderCase{"BeyondLatin1GoesOutInUtf8",
                               QStringLiteral("Привет мир"),
                               {},
                               latin1,
                               "Subject: =?UTF-8?Q?=D0=9F=D1=80=D0=B8=D0=B2=D0=B5=D1=82_=D0=BC=D0=B8=D1=80?=\r\n"},
                    HeaderCase{"ControlCharactersNeverBreakTheLine",
                               QStringLiteral("a\r\nBcc: x@y"),
                               {},
                               latin1,
                               "Subject: =?ISO-8859-1?Q?a=0D=0ABcc:?= x@y\r\n"},
                    HeaderCase{
                        "LongAsciiSubjectFoldsAtLastBlank",
                        seventyAscii,
                        {},
                        latin1,
                        "Subject: The probe of www.example.org failed again and the mail must go out\r\n now\r\n"},
                    // The continuation's blank is one of its 78 octets: 79 would be too many.
                    HeaderCase{"ContinuationBlankIsCounted",
                               QString(68, u'x') + u' ' + QString(76, u'y') + QStringLiteral(" z"),
                               {},
                               latin1,
                               "Subject: " + QByteArray(68, 'x') + "\r\n " + QByteArray(76, 'y') + "\r\n z\r\n"},
                    HeaderCase{"ContinuationOf78Stays",
                               QString(68, u'x') + u' ' + QString(77, u'y'),
                               {},
                               latin1,
                               "Subject: " + QByteArray(68, 'x') + "\r\n " + QByteArray(77, 'y') + "\r\n"},

                    HeaderCase{"LongSubjectWithoutBlankMovesWhole",
                               seventyNoBlank,
                               {},
                               latin1,
                               "Subject:\r\n " + QByteArray(70, 'x') + "\r\n"},
                    HeaderCase{"KoreanInB",
                               QStringLiteral("서버 오류"),
                               {},
                               MailCharset{"EUC-KR", EncodedWordMode::B},
                               "Subject: =?EUC-KR?B?vK259iC/wLf5?=\r\n"},
                    HeaderCase{"JapaneseHalfWidthKanaWidened",
                               QStringLiteral("ｻｰﾊﾞｰ"),
                               {},
                               MailCharset{"ISO-2022-JP", EncodedWordMode::B},
                               "Subject: =?ISO-2022-JP?B?GyRCJTUhPCVQITwbKEI=?=\r\n"},
                    HeaderCase{"NamesQuotedWithEscapes",
                               QString(),
                               {{QStringLiteral("Say \"hi\" \\ o/"), QStringLiteral("a@x.org")},
                                {QString(), QStringLiteral("b@x.org")}},
                               latin1,
                               "To: \"Say \\\"hi\\\" \\\\ o/\" <a@x.org>, b@x.org\r\n"},
                    HeaderCase{"NonAsciiNameEncodedWithSpecials",
                               QString(),
                               {{QStringLiteral("Müller, Jörg (IT)"), QStringLiteral("jm@x.org")}},
                               latin1,
                               "To: =?ISO-8859-1?Q?M=FCller=2C_J=F6rg_=28IT=29?= <jm@x.org>\r\n"}));

TEST(HeaderFoldingTest, LongEncodedRunSplitsIntoWordsOnLinesOfTheirOwn)
{
    MailMessage m;
    // With no charset set, the subject goes out in ISO-8859-1 words; 40 characters make 19 + 19 +
    // 2.
    m.setSubject(QString(40, QChar(0xE9)));
    // 19 characters fit in one word: 17 of framing and 3 for each "=E9".
    const QByteArray word = "=?ISO-8859-1?Q?" + QByteArray("=E9").repeated(19) + "?=";
    // Each full word is 17 + 57 = 74 octets, where a 20th character would make 77; the first word
    // starts a line of its own under "Subject:" after a blank, and the later ones after a TAB.
    EXPECT_TRUE(m.write(fixedTime())
                    .startsWith("Subject:\r\n " + word + "\r\n\t" + word + "\r\n\t=?ISO-8859-1?Q?=E9=E9?=\r\nDate: "));
}

TEST(HeaderFoldingTest, CommasOutsideQuotesAreBreakPoints)
{
    const QByteArray to = "To: \"Name, with a comma that is long enough to pass the limit\" <a@x.org>, b@x.org";
    EXPECT_EQ(foldHeaderLine(to),
              "To: \"Name, with a comma that is long enough to pass the limit\" <a@x.org>,\r\n b@x.org");
}

// A fold never adds nor drops white space: a run of blanks and TABs goes
// whole onto the next line, and a comma without a blank after it is no
// place to break.
TEST(HeaderFoldingTest, WhiteSpaceRunMovesWhole)
{
    // 9 + 68 = 77 octets fit, and the run of blank, TAB and two blanks starts the continuation
    // intact.
    EXPECT_EQ(foldHeaderLine("Subject: " + QByteArray(68, 'x') + " \t  " + QByteArray(10, 'y')),
              "Subject: " + QByteArray(68, 'x') + "\r\n \t  " + QByteArray(10, 'y'));
    // The comma is followed by b, not a blank, so the only break left is after "To:" and the whole
    // list moves down.
    EXPECT_EQ(foldHeaderLine("To: " + QByteArray(60, 'a') + "@x.org," + QByteArray(20, 'b') + "@x.org"),
              "To:\r\n " + QByteArray(60, 'a') + "@x.org," + QByteArray(20, 'b') + "@x.org");
}

TEST(HeaderFoldingTest, NoBlankOnlyLines)
{
    // Breaking before the trailing blanks would leave a line of blanks only, so the value moves
    // whole after "Subject:" though its line, 1 + 75 + 6 = 82 octets, is over 78.
    EXPECT_EQ(foldHeaderLine("Subject: " + QByteArray(75, 'y') + "      "),
              "Subject:\r\n " + QByteArray(75, 'y') + "      ");
}

} // namespace
