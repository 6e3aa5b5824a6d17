#pragma once
// Folding of long header lines (RFC 5322 section 2.2.3).
#include <QByteArray>

namespace corvane {

inline constexpr qsizetype maxHeaderLineLength = 78;

// Folds one header ("Name: value") into lines of at most 78 octets, joined
// by CR LF (no CR LF after the last). A line breaks before the last run of
// blanks or TABs outside double quotes that leaves it at most 78 octets,
// else before the first run past them; a line with no such point stays
// long. The run begins the next line, so unfolding (taking out each CR LF)
// gives the header back exactly. A CR LF TAB already in the header (between
// encoded words) is a fold of its own. No line of the result is empty or
// blank only.
QByteArray foldHeaderLine(const QByteArray &header);

} // namespace corvane
