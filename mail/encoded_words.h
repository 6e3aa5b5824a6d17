#pragma once
// RFC 2047 encoded words for the subject and for display names.
#include "mail/mail_charset.h"

#include <QByteArray>
#include <QString>

namespace corvane {

enum class HeaderTextKind {
    Unstructured, // the subject
    DisplayName,  // a phrase: the RFC 5322 specials must be encoded too
};

// The longest encoded word RFC 2047 section 2 allows.
inline constexpr qsizetype maxEncodedWordLength = 75;

// Whether a word (no blanks in it) must be written as an encoded word.
bool wordNeedsEncoding(const QString &word, HeaderTextKind kind);

// The header text with every run of words that need encoding replaced by
// encoded words in the locale's set, or in UTF-8 when that set cannot hold
// the text. Words that need none stay as they are. Encoded words hold whole
// characters only, so each one decodes on its own; when one would grow past
// 75 characters the next begins after CR LF TAB.
QByteArray encodeHeaderText(const QString &text, const MailCharset &charset, HeaderTextKind kind);

} // namespace corvane
