#pragma once
// The record as CSV (RFC 4180): a header line, then one line per check, CR
// LF line ends, UTF-8. A field with a comma, a quote or a line break is
// quoted, its quotes doubled.
#include "history/history_store.h"

#include <QByteArray>
#include <QString>

QByteArray csvHeader();
QByteArray csvLine(const StoredCheck &check);
// One field, quoted when it needs to be. A text that a spreadsheet would
// run as a formula (it starts with =, +, -, @ or a control character) gets a
// leading apostrophe: messages quote what a server sent.
QString csvField(const QString &text);
