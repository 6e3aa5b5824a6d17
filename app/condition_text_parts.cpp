/*
 * Converts between a condition string and its menu parts. readValue recognises the value at the
 * start of the string. splitCondition then takes the operator up to the next blank and the rest as
 * the operand, and accepts the parts only if joinCondition writes back the very same string. Paths
 * are stored without their leading dot (pathArgument) and written with it (pathText), so a
 * menu-made string survives the round trip.
 */
#include "app/condition_text_parts.h"

#include "check/conditions/condition.h"

namespace {

// The values that are one fixed word, as the parser's canonical spelling.
QString fixedValueText(ConditionValueKind kind)
{
    switch (kind) {
    case ConditionValueKind::Status:
        return QStringLiteral("[STATUS]");
    case ConditionValueKind::ResponseTime:
        return QStringLiteral("[RESPONSE_TIME]");
    case ConditionValueKind::Body:
        return QStringLiteral("[BODY]");
    case ConditionValueKind::CertificateExpiration:
        return QStringLiteral("[CERTIFICATE_EXPIRATION]");
    case ConditionValueKind::Connected:
        return QStringLiteral("[CONNECTED]");
    case ConditionValueKind::BodyPath:
    case ConditionValueKind::BodyLength:
    case ConditionValueKind::Header:
        break;
    }
    return {};
}

// A path typed as "status" reads ".status"; one that begins with a step of
// its own ("[0]" or ".a") is taken as it is.
QString pathText(const QString &path)
{
    // "items[0]" becomes ".items[0]"; "[0]" and ".a" stay as they are.
    if (path.isEmpty() || path.startsWith(u'.') || path.startsWith(u'['))
        return path;
    return u'.' + path;
}

// The path as the field shows it: without the dot that pathText() adds.
QString pathArgument(const QString &path)
{
    return path.startsWith(u'.') ? path.mid(1) : path;
}

QString valueText(const ConditionTextParts &parts)
{
    switch (parts.value) {
    case ConditionValueKind::BodyPath:
        return QStringLiteral("[BODY]") + pathText(parts.argument);
    case ConditionValueKind::BodyLength:
        return QStringLiteral("len([BODY]") + pathText(parts.argument) + u')';
    case ConditionValueKind::Header:
        return QStringLiteral("[HEADER:") + parts.argument + u']';
    default:
        return fixedValueText(parts.value);
    }
}

// Reads the value at the start of `text` into `parts`; returns where it
// ends, or -1.
qsizetype readValue(const QString &text, ConditionTextParts &parts)
{
    const QLatin1String length("len([BODY]");
    const QLatin1String header("[HEADER:");
    const QLatin1String body("[BODY]");
    // The longer prefixes are tried first; the bare "[BODY]" word is left to the fixed-word loop
    // below.
    if (text.startsWith(length)) {
        // The path ends at the first ')' after the prefix: "len([BODY].items) > 0" gives argument
        // "items" and returns the index just past ')'.
        const qsizetype close = text.indexOf(u')', length.size());
        if (close < 0)
            return -1;
        parts.value = ConditionValueKind::BodyLength;
        parts.argument = pathArgument(text.mid(length.size(), close - length.size()));
        return close + 1;
    }
    if (text.startsWith(header)) {
        // The header name runs to the first ']', so "[HEADER:Content-Type] == x" gives
        // "Content-Type".
        const qsizetype close = text.indexOf(u']', header.size());
        if (close < 0)
            return -1;
        parts.value = ConditionValueKind::Header;
        parts.argument = text.mid(header.size(), close - header.size());
        return close + 1;
    }
    // Only "[BODY]" followed directly by '.' or '[' is a path; "[BODY] == x" falls through to the
    // fixed word Body.
    if (text.startsWith(body) && text.size() > body.size()
        && (text[body.size()] == u'.' || text[body.size()] == u'[')) {
        // The path runs to the next blank or the end: "[BODY].status == ok" gives "status".
        qsizetype end = text.indexOf(u' ', body.size());
        if (end < 0)
            end = text.size();
        parts.value = ConditionValueKind::BodyPath;
        parts.argument = pathArgument(text.mid(body.size(), end - body.size()));
        return end;
    }
    for (const ConditionValueKind kind : allConditionValueKinds) {
        const QString fixed = fixedValueText(kind);
        if (!fixed.isEmpty() && text.startsWith(fixed)) {
            parts.value = kind;
            return fixed.size();
        }
    }
    return -1;
}

} // namespace

QString conditionValueCaption(ConditionValueKind kind)
{
    switch (kind) {
    case ConditionValueKind::BodyPath:
        return QStringLiteral("[BODY].path");
    case ConditionValueKind::BodyLength:
        return QStringLiteral("len([BODY].path)");
    case ConditionValueKind::Header:
        return QStringLiteral("[HEADER:Name]");
    default:
        return fixedValueText(kind);
    }
}

bool conditionValueTakesArgument(ConditionValueKind kind)
{
    return kind == ConditionValueKind::BodyPath || kind == ConditionValueKind::BodyLength
        || kind == ConditionValueKind::Header;
}

const QStringList &conditionOperators()
{
    // Built once, on the first call, in the order of the parser's spelling table, which is also
    // the menu's order.
    static const QStringList operators = [] {
        QStringList spellings;
        for (const corvane::ConditionOperatorSpelling &spelling : corvane::conditionOperatorSpellings)
            spellings << QString::fromLatin1(spelling.text.data(), static_cast<qsizetype>(spelling.text.size()));
        return spellings;
    }();
    return operators;
}

QString joinCondition(const ConditionTextParts &parts)
{
    QString text = valueText(parts) + u' ' + parts.op;
    // Without an operand no blank is added: "[CONNECTED] ==".
    if (!parts.operand.isEmpty())
        text += u' ' + parts.operand;
    return text;
}

std::optional<ConditionTextParts> splitCondition(const QString &text)
{
    ConditionTextParts parts;
    const qsizetype valueEnd = readValue(text, parts);
    // The value must be followed by exactly one blank, so "[STATUS]==200" is rejected here.
    if (valueEnd < 0 || valueEnd >= text.size() || text[valueEnd] != u' ')
        return std::nullopt;
    qsizetype opEnd = text.indexOf(u' ', valueEnd + 1);
    if (opEnd < 0)
        opEnd = text.size();
    parts.op = text.mid(valueEnd + 1, opEnd - valueEnd - 1);
    // The operator must match one spelling in the list exactly.
    if (!conditionOperators().contains(parts.op))
        return std::nullopt;
    // The operand is everything after the operator's blank, spaces included: "[BODY] == a b" gives
    // "a b". "[CONNECTED] == " gives an empty operand, which joins back without the trailing blank
    // and is rejected below.
    parts.operand = opEnd < text.size() ? text.mid(opEnd + 1) : QString();
    // Whatever the menus would write otherwise (a second blank, a path
    // typed with its dot) stays as it was typed.
    if (joinCondition(parts) != text)
        return std::nullopt;
    return parts;
}
