#pragma once
// A pasted list of addresses, one a line, as "Paste addresses..." reads it:
// each line that can be checked becomes a monitor; the others are named
// with the reason, and nothing is made of them.
#include <QString>
#include <QStringList>

struct PastedAddresses
{
    QStringList addresses;
    // "Line 3: <why>" for each line not taken, at most badLinesListed of
    // them; badLineCount counts all.
    QStringList badLines;
    int badLineCount = 0;
    // Good lines left over because the list is full.
    int overLimit = 0;
};

// The longest address taken: a URL longer than this is no address a
// server answers, and the text would only fill the list.
constexpr int longestPastedAddress = 2000;
constexpr int badLinesListed = 50;

// Blank lines are skipped; at most `room` addresses are taken.
PastedAddresses readPastedAddresses(const QString &text, int room);
