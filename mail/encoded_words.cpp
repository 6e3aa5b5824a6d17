#include "mail/encoded_words.h"

#include <QList>

namespace corvane {

namespace {

// Only blank and TAB part words. A CR or LF in the text is a control
// character like any other and is encoded, so it can never start a header
// line of its own.
bool isWordSeparator(QChar c)
{
    return c == u' ' || c == u'\t';
}

bool isPhraseSpecial(uchar c)
{
    switch (c) {
    case '(':
    case ')':
    case '<':
    case '>':
    case '@':
    case ',':
    case ';':
    case ':':
    case '\\':
    case '"':
    case '.':
    case '[':
    case ']':
        return true;
    default:
        return false;
    }
}

QByteArray qEncode(const QByteArray &bytes, HeaderTextKind kind)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    for (const char ch : bytes) {
        const auto c = static_cast<uchar>(ch);
        if (c == ' ') {
            out += '_';
        } else if (c < 32 || c >= 127 || c == '=' || c == '?' || c == '_'
                   || (kind == HeaderTextKind::DisplayName && isPhraseSpecial(c))) {
            out += '=';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

QByteArray encodedWord(const QByteArray &bytes, const MailCharset &charset, HeaderTextKind kind)
{
    const char mode = charset.mode == EncodedWordMode::Q ? 'Q' : 'B';
    const QByteArray payload = charset.mode == EncodedWordMode::Q ? qEncode(bytes, kind) : bytes.toBase64();
    return "=?" + charset.name + '?' + mode + '?' + payload + "?=";
}

QByteArray encodedWordFor(const QString &text, const MailCharset &charset, HeaderTextKind kind)
{
    const auto bytes = convertToCharset(text, charset.name);
    // The caller checked that the whole text converts; a part always does.
    return encodedWord(bytes.value_or(text.toUtf8()), charset, kind);
}

// One run of words (with the blanks between them) as encoded words, each
// holding as many whole characters as fit in 75.
QByteArray encodeRun(const QString &run, const MailCharset &charset, HeaderTextKind kind)
{
    QList<QByteArray> words;
    QString chunk;
    QByteArray chunkWord;
    for (qsizetype i = 0; i < run.size();) {
        // A surrogate pair is one character.
        const qsizetype len = (run[i].isHighSurrogate() && i + 1 < run.size()) ? 2 : 1;
        const QString grown = chunk + run.mid(i, len);
        const QByteArray grownWord = encodedWordFor(grown, charset, kind);
        if (grownWord.size() > maxEncodedWordLength && !chunk.isEmpty()) {
            words.append(chunkWord);
            chunk = run.mid(i, len);
            chunkWord = encodedWordFor(chunk, charset, kind);
        } else {
            chunk = grown;
            chunkWord = grownWord;
        }
        i += len;
    }
    if (!chunk.isEmpty())
        words.append(chunkWord);
    QByteArray out;
    for (const QByteArray &word : words) {
        if (!out.isEmpty())
            out += "\r\n\t";
        out += word;
    }
    return out;
}

struct Token
{
    QString text;
    bool isWord;
    bool needsEncoding;
};

QList<Token> tokenize(const QString &text, HeaderTextKind kind)
{
    QList<Token> tokens;
    for (qsizetype i = 0; i < text.size();) {
        const bool word = !isWordSeparator(text[i]);
        qsizetype end = i;
        while (end < text.size() && isWordSeparator(text[end]) != word)
            ++end;
        const QString part = text.mid(i, end - i);
        tokens.append({part, word, word && wordNeedsEncoding(part, kind)});
        i = end;
    }
    return tokens;
}

} // namespace

bool wordNeedsEncoding(const QString &word, HeaderTextKind kind)
{
    for (const QChar c : word) {
        const char16_t u = c.unicode();
        if (u < 32 || u >= 127)
            return true;
        if (kind == HeaderTextKind::DisplayName && isPhraseSpecial(static_cast<uchar>(u)))
            return true;
    }
    return false;
}

QByteArray encodeHeaderText(const QString &input, const MailCharset &localeCharset, HeaderTextKind kind)
{
    const QString text = localeCharset.isJapanese() ? widenHalfWidthKatakana(input) : input;
    const QList<Token> tokens = tokenize(text, kind);

    bool anyEncoded = false;
    for (const Token &t : tokens)
        anyEncoded = anyEncoded || t.needsEncoding;
    if (!anyEncoded)
        return text.toUtf8();

    const MailCharset charset = convertToCharset(text, localeCharset.name) ? localeCharset : utf8Like(localeCharset);

    QByteArray out;
    for (qsizetype i = 0; i < tokens.size();) {
        if (!tokens[i].needsEncoding) {
            out += tokens[i].text.toUtf8();
            ++i;
            continue;
        }
        // The run goes on across separators as long as the next word needs
        // encoding too; the blanks inside it are encoded with it.
        QString run = tokens[i].text;
        qsizetype next = i + 1;
        while (next + 1 < tokens.size() && !tokens[next].isWord && tokens[next + 1].needsEncoding) {
            run += tokens[next].text + tokens[next + 1].text;
            next += 2;
        }
        out += encodeRun(run, charset, kind);
        i = next;
    }
    return out;
}

} // namespace corvane
