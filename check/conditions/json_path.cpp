/*
 * Writes paths back as text, measures JSON nesting with a cheap byte scan, and holds a body parsed
 * once so that many paths can be looked up in it. JsonBody's constructor runs the depth scan
 * before QJsonDocument::fromJson(), so a body nested past kMaxJsonDepth never reaches Qt's parser;
 * at() then walks a path's steps from the document's root, one member or element per step.
 */
#include "check/conditions/json_path.h"

#include <QJsonArray>
#include <QJsonObject>

namespace corvane {

QString jsonPathText(const JsonPath &path)
{
    QString text;
    for (const JsonStep &step : path) {
        // Steps "a", 0, "c" give ".a[0].c"; names are written as stored, unquoted.
        if (const auto *name = std::get_if<QString>(&step))
            text += QLatin1Char('.') + *name;
        else
            text += QLatin1Char('[') + QString::number(std::get<std::int64_t>(step)) + QLatin1Char(']');
    }
    return text;
}

int jsonNestingDepth(QByteArrayView json, int limit)
{
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    bool escaped = false;
    // The scan does not validate JSON: a stray closer never takes depth below zero, and malformed
    // text is left to fromJson().
    for (const char c : json) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            if (++depth > deepest) {
                deepest = depth;
                // Returns as soon as the limit is passed, so deeper text answers limit + 1 without
                // the rest being scanned.
                if (deepest > limit)
                    return deepest;
            }
            break;
        case ']':
        case '}':
            if (depth > 0)
                --depth;
            break;
        default:
            break;
        }
    }
    return deepest;
}

JsonBody::JsonBody(QByteArrayView body)
{
    if (jsonNestingDepth(body) > kMaxJsonDepth) {
        state_ = State::TooDeep;
        return;
    }
    QJsonParseError error{};
    document_ = QJsonDocument::fromJson(body.toByteArray(), &error);
    // Any parse error leaves the body NotJson, and at() then finds nothing for every path.
    state_ = error.error == QJsonParseError::NoError ? State::Ok : State::NotJson;
}

std::optional<QJsonValue> JsonBody::at(const JsonPath &path) const
{
    if (state_ != State::Ok)
        return std::nullopt;
    QJsonValue value = document_.isArray() ? QJsonValue(document_.array()) : QJsonValue(document_.object());
    for (const JsonStep &step : path) {
        if (const auto *name = std::get_if<QString>(&step)) {
            if (!value.isObject())
                return std::nullopt;
            const QJsonObject object = value.toObject();
            const auto found = object.constFind(*name);
            if (found == object.constEnd())
                return std::nullopt;
            value = *found;
        } else {
            const std::int64_t index = std::get<std::int64_t>(step);
            if (!value.isArray())
                return std::nullopt;
            const QJsonArray array = value.toArray();
            // A negative or out-of-range index finds nothing instead of failing.
            if (index < 0 || index >= array.size())
                return std::nullopt;
            value = array.at(static_cast<qsizetype>(index));
        }
    }
    return value;
}

} // namespace corvane
