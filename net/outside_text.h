#pragma once
// Text that came from outside (a server's status line or reply) on its way
// into a failure text, and text of ours on its way onto the wire. Control
// characters are what a hostile peer or a careless paste would use to steer
// a terminal, a balloon, a mail body or a second request, so neither
// direction lets them through.
#include <QString>

#include <cstddef>
#include <string_view>

namespace corvane {

// C0 controls (NUL to US, CR and LF among them) and DEL: never on the wire.
constexpr bool isControlCharacter(char16_t c)
{
    return c < 0x20 || c == 0x7F;
}

// The index of the first control character in `text`, or npos.
std::size_t firstControlCharacter(std::string_view text);

// The longest outside text quoted in a failure text, in characters.
constexpr qsizetype kMaxQuotedOutsideText = 200;

// `text` fit to be shown: each control character (C0, DEL and C1) becomes
// U+FFFD, and a text longer than `maxChars` is cut there and ends in "…".
QString displayableOutsideText(const QString &text, qsizetype maxChars = kMaxQuotedOutsideText);

} // namespace corvane
