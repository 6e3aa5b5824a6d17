#pragma once
// Folding of long header lines (RFC 5322 section 2.2.3).
#include <QByteArray>

namespace corvane {

inline constexpr qsizetype maxHeaderLineLength = 78;

// Folds one header ("Name: value") into lines of at most 78 characters,
// joined by CR LF (no CR LF after the last). A line breaks after the last
// blank, TAB or comma outside double quotes among its first 78 characters,
// else after the first one past them; a line with no such point stays long.
// A continuation's leading blank is not one of its 78 characters.
// A CR LF TAB already in the header (between encoded words) is a fold of
// its own. No line of the result is empty or blank only.
QByteArray foldHeaderLine(const QByteArray &header);

} // namespace corvane
