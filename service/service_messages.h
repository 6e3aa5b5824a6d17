/*
 * Builds each log line of the headless service as a QString, one inline function per message,
 * filling its markers with QString::arg. Callers pass monitor names, paths, counts and reasons;
 * the functions hold no logic beyond formatting. A few return fragments rather than whole lines:
 * nouns for secretMissing, and short reasons such as notAFile and secretTooLong.
 */
#pragma once
// What the headless service writes to its log, written once.
#include <QString>

namespace corvane::ServiceTexts {

// Chained arg calls fill the lowest remaining marker each time: path "/etc/c.ini", running 2,
// total 5 gives "Corvane runs headless with /etc/c.ini: 2 of 5 monitors checking."
inline QString started(const QString &settingsPath, int running, int total)
{
    return QStringLiteral("Corvane runs headless with %1: %2 of %3 monitors checking.")
        .arg(settingsPath)
        .arg(running)
        .arg(total);
}

inline QString settingsMissing(const QString &path)
{
    return QStringLiteral(
               "The settings file %1 does not exist or cannot be read: the defaults are used, and no monitor "
               "checks until it is there and read again (SIGHUP).")
        .arg(path);
}

inline QString reloadSkipped(const QString &path)
{
    return QStringLiteral("The settings file %1 cannot be read: the monitors run on as they were.").arg(path);
}

// For example added 1, removed 0, changed 3 reads "Settings read again: 1 monitors added, 0
// removed, 3 changed."; the plural is fixed whatever the count.
inline QString reloaded(int added, int removed, int changed)
{
    return QStringLiteral("Settings read again: %1 monitors added, %2 removed, %3 changed.")
        .arg(added)
        .arg(removed)
        .arg(changed);
}

inline QString ending()
{
    return QStringLiteral("Ending: no more checks; notices still under way go out first.");
}

inline QString ended()
{
    return QStringLiteral("Corvane has ended.");
}

inline QString stateUp(const QString &monitor)
{
    return QStringLiteral("%1: up.").arg(monitor);
}

// arg(monitor, why) fills %1 and %2 in one pass, so marker-like text inside the monitor name is
// left as it is.
inline QString stateConfirming(const QString &monitor, const QString &why)
{
    return QStringLiteral("%1: a check failed (%2); confirming.").arg(monitor, why);
}

inline QString stateDown(const QString &monitor, const QString &why)
{
    return QStringLiteral("%1: down (%2).").arg(monitor, why);
}

inline QString stateNotChecked(const QString &monitor, const QString &why)
{
    return QStringLiteral("%1: not checked (%2).").arg(monitor, why);
}

inline QString stateStopped(const QString &monitor)
{
    return QStringLiteral("%1: stopped.").arg(monitor);
}

inline QString notice(const QString &monitor, const QString &text)
{
    return QStringLiteral("%1: notice: %2").arg(monitor, text);
}

inline QString mailDelivered(const QString &monitor, const QString &server)
{
    return QStringLiteral("%1: mail notice delivered through %2.").arg(monitor, server);
}

inline QString mailNotDelivered(const QString &monitor, const QString &why)
{
    return QStringLiteral("%1: mail notice not delivered: %2").arg(monitor, why);
}

inline QString mailNotSet(const QString &monitor)
{
    return QStringLiteral("%1: no mail notice: the settings name no SMTP server or no recipient.").arg(monitor);
}

// `what` is one of the nouns from mailPassword or metricsPassword; `credential` is the file name
// looked for in the credentials directory, e.g. "The mail password is missing: give it as the
// credential "smtp-password" …".
inline QString secretMissing(const QString &what, const QString &credential)
{
    return QStringLiteral("The %1 is missing: give it as the credential \"%2\" (LoadCredential=) or in the "
                          "credential store.")
        .arg(what, credential);
}

inline QString secretReadableByOthers(const QString &path)
{
    return QStringLiteral("%1 may be read by others, so its secret is not used; make it readable by its owner "
                          "alone.")
        .arg(path);
}

inline QString secretUnreadable(const QString &path, const QString &reason)
{
    return QStringLiteral("%1 cannot be read (%2).").arg(path, reason);
}

inline QString notAFile()
{
    return QStringLiteral("not a file");
}

// A reason fragment, not a full line; 4096 gives "longer than 4096 bytes".
inline QString secretTooLong(qint64 bytes)
{
    return QStringLiteral("longer than %1 bytes").arg(bytes);
}

inline QString settingsFileReadableByOthers(const QString &path)
{
    return QStringLiteral("The password written in %1 is not used: others may read that file.").arg(path);
}

// Lower-case nouns meant to sit inside a sentence after "The".
inline QString mailPassword()
{
    return QStringLiteral("mail password");
}

inline QString metricsPassword()
{
    return QStringLiteral("metrics password");
}

inline QString skippedMonitor(const QString &line)
{
    return QStringLiteral("Settings file: %1").arg(line);
}

// Used for a monitor whose id collides with the one handed to the first monitor of this run.
inline QString firstIdTaken(const QString &id)
{
    return QStringLiteral("The monitor %1 is left out until the next start: its id is the one this run gave the "
                          "first monitor.")
        .arg(id);
}

// Prefixes a history problem so its source shows in the log.
inline QString historyProblem(const QString &problem)
{
    return QStringLiteral("History: %1").arg(problem);
}

} // namespace corvane::ServiceTexts
