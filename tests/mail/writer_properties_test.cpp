// Properties of the header writer over many generated texts: folded lines
// keep to 78 octets where they can and unfold to the header as it was, and
// every encoded word keeps to 75 and decodes on its own back to the text it
// stands for.
#include "mail/encoded_words.h"
#include "mail/header_folding.h"
#include "mail/mail_message.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using corvane::convertFromCharset;
using corvane::EncodedWordMode;
using corvane::encodeHeaderText;
using corvane::foldHeaderLine;
using corvane::formatToHeader;
using corvane::HeaderTextKind;
using corvane::MailCharset;
using corvane::maxEncodedWordLength;
using corvane::maxHeaderLineLength;
using corvane::widenHalfWidthKatakana;

namespace {

QString randomText(std::mt19937 &rng)
{
    static const QList<QStringView> pieces
        = {u"a",  u"Z",  u"7", u" ", u" ",  u"  ", u"\t", u",",  u";",  u"\"",   u"(",    u")",      u"<",
           u">",  u"@",  u".", u"=", u"?",  u"_",  u"\\", u"é",  u"ß",  u"Ö",    u"Ж",    u"я",      u"漢",
           u"字", u"서", u"ｶ", u"ﾞ", u"カ", u"€",  u"😀",  u"\r", u"\n", u"\x01", u"word", u"server", u"Grüße"};
    std::uniform_int_distribution<int> length(0, 60);
    std::uniform_int_distribution<qsizetype> pick(0, pieces.size() - 1);
    QString text;
    for (int n = length(rng); n > 0; --n)
        text += pieces[pick(rng)];
    return text;
}

const QList<MailCharset> charsets = {{"ISO-8859-1", EncodedWordMode::Q},
                                     {"GB2312", EncodedWordMode::B},
                                     {"Big5", EncodedWordMode::B},
                                     {"ISO-2022-JP", EncodedWordMode::B},
                                     {"EUC-KR", EncodedWordMode::B}};

bool isWhiteSpace(char c)
{
    return c == ' ' || c == '\t';
}

bool holdsNonBlank(const QByteArray &text)
{
    return std::any_of(text.begin(), text.end(), [](char c) { return !isWhiteSpace(c); });
}

// The line with every quoted string ("…", backslash escapes inside; one left
// open runs to the end of the line) covered by filler of the same length,
// so that only white space outside quotes shows.
QByteArray quotesCovered(const QByteArray &line)
{
    static const QRegularExpression quoted(QStringLiteral(R"("(?:[^"\\]|\\.)*(?:"|\\?$))"));
    QString text = QString::fromLatin1(line);
    for (auto it = quoted.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        text.replace(m.capturedStart(), m.capturedLength(), QString(m.capturedLength(), u'q'));
    }
    return text.toLatin1();
}

// RFC 5322 section 2.2.3: a header is unfolded by taking out each CR LF.
QByteArray unfolded(QByteArray header)
{
    return header.replace("\r\n", "");
}

// The folder's promises, checked without its own scan: unfolding gives the
// header back, no line is blank, and a line over 78 octets could not have
// been cut at white space outside quotes into a part of at most 78 octets
// and a rest, each holding more than white space.
void checkFolded(const QByteArray &header)
{
    const QByteArray folded = foldHeaderLine(header);
    EXPECT_EQ(unfolded(folded), unfolded(header));
    for (const QByteArray &line : folded.split('\n')) {
        const QByteArray body = line.endsWith('\r') ? line.chopped(1) : line;
        EXPECT_TRUE(holdsNonBlank(body)) << "blank line in " << folded.toStdString();
        EXPECT_FALSE(body.contains('\r')) << folded.toStdString();
        if (body.size() <= maxHeaderLineLength)
            continue;
        const QByteArray seen = quotesCovered(body);
        for (qsizetype at = 1; at <= maxHeaderLineLength; ++at) {
            EXPECT_FALSE(isWhiteSpace(seen[at]) && holdsNonBlank(seen.left(at)) && holdsNonBlank(seen.mid(at)))
                << "could have broken at " << at << ": " << body.toStdString();
        }
    }
}

QByteArray decodePayload(const QByteArray &payload, char mode)
{
    if (mode == 'B')
        return QByteArray::fromBase64(payload, QByteArray::AbortOnBase64DecodingErrors);
    QByteArray out;
    for (qsizetype i = 0; i < payload.size(); ++i) {
        if (payload[i] == '_')
            out += ' ';
        else if (payload[i] == '=' && i + 2 < payload.size())
            out += QByteArray::fromHex(payload.mid(i + 1, 2)), i += 2;
        else
            out += payload[i];
    }
    return out;
}

// Decodes every encoded word on its own and puts the text back together.
QString decodeHeaderText(const QByteArray &encoded)
{
    static const QRegularExpression word(QStringLiteral(R"(=\?([^?]+)\?([QB])\?([^?]*)\?=)"));
    const QString s = QString::fromUtf8(encoded);
    QString out;
    qsizetype pos = 0;
    bool lastWasEncoded = false;
    for (auto it = word.globalMatch(s); it.hasNext();) {
        const auto m = it.next();
        const QString between = s.mid(pos, m.capturedStart() - pos);
        // CR LF TAB between two encoded words is no part of the text.
        if (!(lastWasEncoded && between == u"\r\n\t"))
            out += between;
        EXPECT_LE(m.capturedLength(), maxEncodedWordLength) << m.captured().toStdString();
        const QByteArray bytes = decodePayload(m.captured(3).toLatin1(), m.captured(2).at(0).toLatin1());
        const auto text = convertFromCharset(bytes, m.captured(1).toLatin1());
        EXPECT_TRUE(text.has_value()) << "word holds a broken character: " << m.captured().toStdString();
        out += text.value_or(QString());
        pos = m.capturedEnd();
        lastWasEncoded = true;
    }
    return out + s.mid(pos);
}

TEST(WriterProperties, EncodedWordsFitAndDecodeBack)
{
    std::mt19937 rng(20261209);
    for (int round = 0; round < 100; ++round) {
        const QString text = randomText(rng);
        for (const MailCharset &charset : charsets) {
            for (const auto kind : {HeaderTextKind::Unstructured, HeaderTextKind::DisplayName}) {
                const QByteArray encoded = encodeHeaderText(text, charset, kind);
                const QString expected = charset.isJapanese() ? widenHalfWidthKatakana(text) : text;
                ASSERT_EQ(decodeHeaderText(encoded), expected)
                    << "charset " << charset.name.constData() << " text " << text.toStdString();
                // No line break may survive outside an encoded word.
                EXPECT_EQ(QByteArray(encoded).replace("\r\n\t", "").indexOf('\r'), -1);
                EXPECT_EQ(QByteArray(encoded).replace("\r\n\t", "").indexOf('\n'), -1);
            }
        }
    }
}

TEST(WriterProperties, FoldedLinesKeepTo78WhereTheyCan)
{
    std::mt19937 rng(7);
    for (int round = 0; round < 100; ++round) {
        const QString text = randomText(rng) + randomText(rng) + randomText(rng);
        for (const MailCharset &charset : charsets) {
            checkFolded("Subject: " + encodeHeaderText(text, charset, HeaderTextKind::Unstructured));
            checkFolded(
                "To: "
                + formatToHeader({{text, QStringLiteral("a@x.org")}, {QString(), QStringLiteral("b@x.org")}}, charset));
        }
        // Plain text straight through the folder, quotes and all.
        QString plain = text;
        plain.remove(u'\r').remove(u'\n');
        checkFolded("Subject: " + plain.toUtf8());
    }
}

} // namespace
