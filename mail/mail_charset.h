#pragma once
// The character set that headers (and, for Japanese, the body) are written
// in, chosen by the language of the user's locale, and the conversions into
// it through glibc's iconv.
#include <QByteArray>
#include <QLocale>
#include <QString>

#include <optional>

namespace corvane {

enum class EncodedWordMode { Q, B };

struct MailCharset
{
    QByteArray name; // as it appears in encoded words, e.g. "ISO-8859-1"
    EncodedWordMode mode = EncodedWordMode::Q;

    bool isJapanese() const { return name == "ISO-2022-JP"; }
    friend bool operator==(const MailCharset &, const MailCharset &) = default;
};

MailCharset mailCharsetFor(const QLocale &locale);

// Text that the locale's set cannot hold goes out in UTF-8 instead of
// losing characters; the mode stays the locale's.
MailCharset utf8Like(const MailCharset &charset);

// The text in the named set, or nothing when the set cannot hold all of it.
// A stateful set (ISO-2022-JP) ends back in ASCII, so each result stands
// alone.
std::optional<QByteArray> convertToCharset(const QString &text, const QByteArray &charset);

// The reverse, for reading what was written; nothing when the bytes are not
// valid in that set.
std::optional<QString> convertFromCharset(const QByteArray &bytes, const QByteArray &charset);

// ISO-2022-JP has no half-width katakana (RFC 1468): they become their
// full-width forms, a following voiced mark joining its letter.
QString widenHalfWidthKatakana(const QString &text);

} // namespace corvane
