#include "net/outside_text.h"

#include <algorithm>

namespace corvane {

std::size_t firstControlCharacter(std::string_view text)
{
    const auto found = std::find_if(text.begin(), text.end(),
                                    [](char c) { return isControlCharacter(static_cast<unsigned char>(c)); });
    return found == text.end() ? std::string_view::npos : static_cast<std::size_t>(found - text.begin());
}

QString displayableOutsideText(const QString &text, qsizetype maxChars)
{
    QString shown = text.size() > maxChars ? text.left(maxChars) : text;
    for (QChar &c : shown) {
        // Other_Control covers C0, DEL and C1: a Latin-1 status line byte
        // 0x9B is the terminal's CSI as much as ESC [ is.
        if (c.category() == QChar::Other_Control)
            c = QChar::ReplacementCharacter;
    }
    // A surrogate pair cut in two would leave half a character.
    if (shown.size() < text.size() && !shown.isEmpty() && shown.back().isHighSurrogate())
        shown.chop(1);
    if (shown.size() < text.size())
        shown += QChar(0x2026);
    return shown;
}

} // namespace corvane
