/*
 * Returns each fixed English text of the conditions box and of its summary row in the main window,
 * one inline function per text. Placeholders are filled with QString::arg, so callers pass only
 * values. Keeping them here lets the dialog, its rows and its refusals word the same thing the
 * same way.
 */
#pragma once
// The texts of the "Conditions…" box and of its row in the window, written
// once. Why a condition cannot be read, and what a check saw, come from
// check/conditions/condition_messages.h.
#include "check/conditions/condition_messages.h"

#include <QString>

#include <chrono>

namespace ConditionsTexts {

inline QString button()
{
    return QStringLiteral("Conditions…");
}
inline QString title(const QString &monitor)
{
    // Example: title("Shop") gives "Conditions of Shop".
    return QStringLiteral("Conditions of %1").arg(monitor);
}
inline QString upSection()
{
    return QStringLiteral("Up when all of these hold");
}
inline QString slowSection()
{
    return QStringLiteral("Slow when any of these holds");
}
// How a row or line is named in a refusal: "Up" or "Slow".
inline QString upShort()
{
    return QStringLiteral("Up");
}
inline QString slowShort()
{
    return QStringLiteral("Slow");
}
inline QString addCondition()
{
    return QStringLiteral("Add condition");
}
inline QString remove()
{
    return QStringLiteral("Remove");
}
inline QString rowsTab()
{
    return QStringLiteral("Rows");
}
inline QString textTab()
{
    return QStringLiteral("Text");
}
inline QString textHint()
{
    return QStringLiteral("One condition a line, such as [STATUS] == 200 or [BODY].status == UP.");
}
inline QString noConditionsHint()
{
    // The same text as summary(0, 0), so the box and the window's row describe an empty up list
    // alike.
    return QStringLiteral("None: any 2xx answer is up.");
}
inline QString noSlowHint()
{
    return QStringLiteral("None: a successful check is never slow.");
}
inline QString pathPlaceholder()
{
    return QStringLiteral("status or items[0].name");
}
inline QString headerPlaceholder()
{
    return QStringLiteral("Content-Type");
}
inline QString operandPlaceholder()
{
    // Shows the operand forms a row accepts side by side, one example of each.
    return QStringLiteral("200, UP, \"a text\", any(200, 204), 200-299");
}
// A row's condition as the menus typed it, for those who read it whole.
inline QString typedAs(const QString &condition)
{
    return QStringLiteral("Reads: %1").arg(condition);
}
inline QString typedText()
{
    return QStringLiteral("As typed");
}
// The row's mark, for a screen reader.
inline QString reads()
{
    return QStringLiteral("The condition can be read.");
}
inline QString cannotRead(const QString &error)
{
    return QStringLiteral("The condition cannot be read. %1").arg(error);
}
inline QString rowName(const QString &section, int number)
{
    // Example: rowName("Up", 3) gives "Up condition 3".
    return QStringLiteral("%1 condition %2").arg(section).arg(number);
}

// ---- Why OK is refused ------------------------------------------------------

inline QString rowProblem(const QString &section, int number, const QString &error)
{
    // The number here counts rows. In lineProblem it counts lines of the text, blank ones
    // included, as linesOf numbers them.
    return QStringLiteral("%1, condition %2: %3").arg(section).arg(number).arg(error);
}
inline QString lineProblem(const QString &section, int line, const QString &error)
{
    return QStringLiteral("%1, line %2: %3").arg(section).arg(line).arg(error);
}
inline QString tooMany(const QString &section, int limit, qsizetype count)
{
    // Example: section "Up", limit 20, count 23 gives "Up takes at most 20 conditions; the text
    // has 23."
    return QStringLiteral("%1 takes at most %2 conditions; the text has %3.").arg(section).arg(limit).arg(count);
}

// ---- "Try it" ---------------------------------------------------------------

inline QString tryIt()
{
    return QStringLiteral("Try it");
}
inline QString tryHint()
{
    return QStringLiteral("Checks the monitor's address once, as it stands in the window, with the conditions as "
                          "typed here. Nothing is recorded or notified.");
}
inline QString trying(const QString &address)
{
    // The address is shown as the URL box held it when "Try it" was clicked.
    return QStringLiteral("Checking %1 …").arg(address);
}
inline QString outcomeUp()
{
    return QStringLiteral("Up");
}
inline QString outcomeSlow(const QString &held)
{
    // `held` is the report's why, the slow condition with what was seen.
    return QStringLiteral("Slow: %1").arg(held);
}
inline QString outcomeDown(const QString &message)
{
    return QStringLiteral("Down: %1").arg(message);
}
inline QString responseTime(std::chrono::milliseconds elapsed)
{
    // The time is formatted by ConditionMessages, so the trial writes durations as the condition
    // messages do.
    return QStringLiteral("Response time: %1").arg(corvane::ConditionMessages::milliseconds(elapsed.count()));
}
inline QString httpStatus(int status)
{
    return QStringLiteral("HTTP status: %1").arg(status);
}
inline QString resultCondition()
{
    return QStringLiteral("Condition");
}
inline QString resultState()
{
    return QStringLiteral("Result");
}
inline QString resultObserved()
{
    return QStringLiteral("Seen");
}
inline QString holds()
{
    return QStringLiteral("holds");
}
inline QString fails()
{
    return QStringLiteral("fails");
}
inline QString slowHolds()
{
    // Paired in the dialog with a warning icon: the condition holding makes the check slow, not
    // down.
    return QStringLiteral("holds: slow");
}
inline QString slowDoesNotHold()
{
    // Used for slow conditions in place of "fails", since one not holding is the normal case.
    return QStringLiteral("does not hold");
}
inline QString notEvaluated()
{
    return QStringLiteral("could not be evaluated");
}
inline QString notJudged()
{
    return QStringLiteral("not judged");
}
inline QString checkFailedFirst()
{
    return QStringLiteral("the check failed before this condition");
}

// ---- The window's row -------------------------------------------------------

inline QString summary(qsizetype up, qsizetype slow)
{
    // Matches noConditionsHint, so the row and the box say the same of an empty set.
    if (up == 0 && slow == 0)
        return QStringLiteral("None: any 2xx answer is up.");
    const QString upPart
        = up == 1 ? QStringLiteral("1 condition for up") : QStringLiteral("%1 conditions for up").arg(up);
    const QString slowPart = slow == 1 ? QStringLiteral("1 for slow") : QStringLiteral("%1 for slow").arg(slow);
    // Example: summary(1, 0) gives "1 condition for up, 0 for slow."; summary(3, 2) gives "3
    // conditions for up, 2 for slow."
    return QStringLiteral("%1, %2.").arg(upPart, slowPart);
}

} // namespace ConditionsTexts
