#pragma once
// Where a check puts the body it downloads: a file named after the settings
// file, with the URL's extension in place of ".ini", in a folder private to
// this user and this settings file. Nothing a check writes or deletes lies
// beside the program or the settings file, so no URL can make a check touch
// a file of the user's, the settings file or the program itself.
#include <QString>

namespace corvane {

// The tail of urlText from its last "." on, unless a "\" or ":" stands
// after that dot; otherwise empty. A "/" does not end the search, so the
// extension may hold one ("host/dir.d/pic" gives ".d/pic").
QString urlExtension(const QString &urlText);

// The scratch file's name: the settings file's name without ".ini", then the
// URL's extension cut at its first "/" or "\", so it never names a folder
// ("host/dir.d/pic" gives "corvane.d").
QString scratchFileName(const QString &urlText, const QString &settingsPath);

// The program's private folder for scratch files: "corvane" under
// $XDG_RUNTIME_DIR, or "corvane-<uid>" in the system's temporary folder
// without one. ScratchFile::create() makes it, mode 0700.
QString scratchRootFolder();

// The folder of one settings file inside the root, so two copies of the
// program in two folders never share a scratch file.
QString scratchFolderFor(const QString &settingsPath);

// The full path: scratchFolderFor() and scratchFileName().
QString scratchPathFor(const QString &urlText, const QString &settingsPath);
// Kept for callers written when the scratch file lay beside the program; the
// program's path no longer matters, as the private folder never holds it.
QString scratchPathFor(const QString &urlText, const QString &settingsPath, const QString &programPath);

} // namespace corvane
