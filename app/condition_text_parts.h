#pragma once
// A condition string as the "Conditions…" box's menus build it: a value, an
// operator and an operand with one blank between them. A string is split
// into parts only when the parts give it back exactly, so a hand-written
// condition ("[status]==200") is shown as typed and never rewritten.
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

// The entries of the value menu, in its order.
enum class ConditionValueKind {
    Status,
    ResponseTime,
    Body,
    BodyPath,
    BodyLength,
    Header,
    CertificateExpiration,
    Connected,
};

inline constexpr std::array<ConditionValueKind, 8> allConditionValueKinds{
    ConditionValueKind::Status,
    ConditionValueKind::ResponseTime,
    ConditionValueKind::Body,
    ConditionValueKind::BodyPath,
    ConditionValueKind::BodyLength,
    ConditionValueKind::Header,
    ConditionValueKind::CertificateExpiration,
    ConditionValueKind::Connected,
};

struct ConditionTextParts
{
    ConditionValueKind value = ConditionValueKind::Status;
    // The JSON path after [BODY] ("status", "items[0].name", "[0]") or the
    // header's name; empty for the other values.
    QString argument;
    QString op = QStringLiteral("==");
    QString operand;

    bool operator==(const ConditionTextParts &) const = default;
};

// How the value menu shows an entry: "[STATUS]", "[BODY].path", ...
QString conditionValueCaption(ConditionValueKind kind);
// Whether the entry needs the path or header name beside it.
bool conditionValueTakesArgument(ConditionValueKind kind);
// The operators, as the operator menu shows them.
const QStringList &conditionOperators();

QString joinCondition(const ConditionTextParts &parts);
// The parts of `text`, or nothing when the menus cannot give it back as it is.
std::optional<ConditionTextParts> splitCondition(const QString &text);
