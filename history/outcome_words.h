#pragma once
// The outcome of a stored check in words, for people reading an export: the
// record keeps the failure kind as "category:value" ("generic:111"), which
// says nothing to a reader of a spreadsheet.
#include <QString>

// "success", the kind's own words ("Connection refused"), or the stored
// text as it stands when its category is none this program knows.
QString outcomeWords(const QString &storedOutcome);
