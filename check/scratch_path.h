#pragma once
// Where a check puts the body it downloads: beside the settings file, named
// after it, with the URL's extension in place of ".ini".
#include <QString>

// The tail of urlText from its last "." on, unless a "\" or ":" stands
// after that dot; otherwise empty. A "/" does not end the search, so the
// extension may name a sub-directory ("host/dir.d/pic" gives ".d/pic").
QString urlExtension(const QString &urlText);

// The settings path with ".ini" replaced by the URL's extension. Should
// that name the settings file or the program file itself (an extension of
// ".ini", or none on a system whose programs have none), a name of our own
// is used instead, so a check can never delete or overwrite either.
QString scratchPathFor(const QString &urlText, const QString &settingsPath, const QString &programPath);
