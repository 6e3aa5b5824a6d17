#pragma once
// Every text about conditions that the user reads: why a condition cannot
// be read (in the box where it is typed, and in a monitor's row), and why
// one failed (in the failure notice). Each is written once.
#include <QLocale>
#include <QString>

namespace corvane::ConditionMessages {

// ---- Reading a condition -----------------------------------------------------

// `column` counts the condition's characters from 1.
inline QString atColumn(qsizetype column, const QString &what)
{
    return QStringLiteral("Column %1: %2").arg(column).arg(what);
}
inline QString empty()
{
    return QStringLiteral("the condition is empty.");
}
inline QString tooLong(qsizetype limit)
{
    return QStringLiteral("a condition holds at most %1 characters.").arg(limit);
}
inline QString expectedValue()
{
    return QStringLiteral("expected a value such as [STATUS], [RESPONSE_TIME], [BODY], [HEADER:Name], "
                          "[CERTIFICATE_EXPIRATION], [CONNECTED] or len([BODY]).");
}
inline QString unknownValue(const QString &name)
{
    return QStringLiteral("unknown value \"%1\".").arg(name);
}
inline QString unclosedValue()
{
    return QStringLiteral("the value's \"[\" is not closed by \"]\".");
}
inline QString headerWithoutName()
{
    return QStringLiteral("[HEADER:] needs a header name, such as [HEADER:Content-Type].");
}
inline QString badHeaderName()
{
    return QStringLiteral("a header name holds letters, digits and ! # $ % & ' * + - . ^ _ ` | ~ only.");
}
inline QString pathOnlyAfterBody()
{
    return QStringLiteral("only [BODY] takes a JSON path.");
}
inline QString emptyPathStep()
{
    return QStringLiteral("expected a member name after \".\".");
}
inline QString badIndex()
{
    return QStringLiteral("an index in \"[ ]\" is a whole number, such as [0].");
}
inline QString pathTooLong(int limit)
{
    return QStringLiteral("a JSON path has at most %1 steps.").arg(limit);
}
inline QString lengthOnlyOfBody()
{
    return QStringLiteral("len() takes [BODY] or a JSON path into it.");
}
inline QString unclosedLength()
{
    return QStringLiteral("len( is not closed by \")\".");
}
inline QString expectedOperator()
{
    return QStringLiteral("expected an operator: ==, !=, <, <=, >, >=, contains, !contains, matches or !matches.");
}
inline QString expectedOperand()
{
    return QStringLiteral("expected an operand after the operator.");
}
inline QString unclosedQuote()
{
    return QStringLiteral("the quoted text is not closed by '\"'.");
}
inline QString unclosedAny()
{
    return QStringLiteral("any( is not closed by \")\".");
}
inline QString emptyAnyItem()
{
    return QStringLiteral("any() needs an item between its commas.");
}
inline QString tooManyAnyItems(int limit)
{
    return QStringLiteral("any() holds at most %1 items.").arg(limit);
}
inline QString backwardRange()
{
    return QStringLiteral("a range runs from its low end to its high end, such as 200-299.");
}
inline QString extraText()
{
    return QStringLiteral("unexpected text after the operand; put a text with blanks in quotes.");
}
inline QString needsNumber(const QString &op)
{
    return QStringLiteral("%1 compares numbers; give a number.").arg(op);
}
inline QString valueIsNumber()
{
    return QStringLiteral("this value is a number; give a number, a range such as 200-299, or any(...) of numbers.");
}
inline QString connectedIsTrueOrFalse()
{
    return QStringLiteral("[CONNECTED] is compared with == or != to true or false.");
}
inline QString needsText(const QString &op)
{
    return QStringLiteral("%1 needs a text, not a range or any(...).").arg(op);
}
inline QString badPattern(const QString &why)
{
    return QStringLiteral("the regular expression is not valid: %1.").arg(why);
}
inline QString patternSetsLimit()
{
    return QStringLiteral("a pattern may not set its own match limit");
}
// A monitor whose settings file holds a condition that cannot be read is
// loaded stopped, with this in its row; `key` is "Condition3" or "Degraded1".
inline QString unreadableSetting(const QString &key, const QString &error)
{
    return QStringLiteral("%1 cannot be read: %2").arg(key, error);
}

// ---- A condition's outcome ---------------------------------------------------

// The message of a failure, between the failure text's parentheses:
// Condition failed: [BODY].status == UP (was "DOWN")
inline QString conditionFailed(const QString &condition, const QString &detail)
{
    return QStringLiteral("Condition failed: %1 (%2)").arg(condition, detail);
}
// What the value was, already fit to be shown.
inline QString was(const QString &observed)
{
    return QStringLiteral("was %1").arg(observed);
}
inline QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}
// Response times with a thousands separator, as "2,431 ms".
inline QString milliseconds(qint64 ms)
{
    return QLocale(QLocale::English).toString(ms) + QStringLiteral(" ms");
}
inline QString days(qint64 count)
{
    return count == 1 || count == -1 ? QStringLiteral("%1 day").arg(count) : QStringLiteral("%1 days").arg(count);
}
inline QString noStatus()
{
    return QStringLiteral("no HTTP status was read");
}
inline QString bodyNotJson()
{
    return QStringLiteral("the body is not JSON");
}
inline QString bodyTooDeep(int limit)
{
    return QStringLiteral("the body's JSON is nested deeper than %1 levels").arg(limit);
}
inline QString noSuchField(const QString &path)
{
    return QStringLiteral("the body has no %1").arg(path);
}
inline QString noSuchHeader(const QString &name)
{
    return QStringLiteral("no %1 header").arg(name);
}
inline QString noCertificate()
{
    return QStringLiteral("no certificate: not an HTTPS or tls:// check");
}
inline QString notConnectionCheck()
{
    return QStringLiteral("not known for this check");
}
inline QString matchLimitReached()
{
    return QStringLiteral("the pattern gave up at its match limit");
}
// The slow warning's text: "<name> is slow: [RESPONSE_TIME] > 800 (was 2,431 ms)";
// `held` is the condition with what was seen.
inline QString isSlow(const QString &name, const QString &held)
{
    return QStringLiteral("%1 is slow: %2").arg(name, held);
}
// A condition and what was seen: "[RESPONSE_TIME] > 800 (was 2,431 ms)".
inline QString conditionWithDetail(const QString &condition, const QString &detail)
{
    return QStringLiteral("%1 (%2)").arg(condition, detail);
}

// The slow recovery's text, after a slow warning.
inline QString noLongerSlow(const QString &name)
{
    return QStringLiteral("%1 is no longer slow.").arg(name);
}

} // namespace corvane::ConditionMessages
