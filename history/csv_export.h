#pragma once
// The record as CSV (RFC 4180): a header line, then one line per check, CR
// LF line ends, UTF-8. A field with a comma, a quote or a line break is
// quoted, its quotes doubled.
#include "history/history_store.h"

#include <QByteArray>
#include <QString>

// Writes the monitor's checks that started in [fromMs, toMs) to `fileName`.
// The file is replaced only once the new one is whole: an existing export
// survives a full disk. Returns the reason it failed, empty on success.
QString writeCsvFile(HistoryStore &store, const QString &monitorId, const QString &fileName, qint64 fromMs,
                     qint64 toMs);

QByteArray csvHeader();
QByteArray csvLine(const StoredCheck &check);
// One field, quoted when it needs to be. Messages quote what a server sent,
// so a text that a spreadsheet would run as a formula (=, +, -, @ or a
// control character first, once blanks of any kind are skipped) gets a
// leading apostrophe, and a NUL, which cuts a cell short, becomes U+FFFD.
QString csvField(const QString &text);
