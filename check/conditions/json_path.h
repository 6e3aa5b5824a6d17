#pragma once
// A path into a JSON body, `.a.b[0].c` after [BODY], and its reader. The
// body comes from the server, so the reader is bounded: nesting deeper than
// kMaxJsonDepth fails before Qt parses anything, and a path has at most
// kMaxJsonPathSteps steps (the parser refuses longer ones).
#include <QByteArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QString>

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace corvane {

constexpr int kMaxJsonDepth = 64;
constexpr int kMaxJsonPathSteps = 32;

// A member name, or an index into an array.
using JsonStep = std::variant<QString, std::int64_t>;
using JsonPath = std::vector<JsonStep>;

// The path as it is written after [BODY]: ".a.b[0].c".
QString jsonPathText(const JsonPath &path);

// The deepest nesting of arrays and objects in `json`, counting past
// `limit` no further (a deeper text answers limit + 1). Brackets inside
// strings do not count.
int jsonNestingDepth(QByteArrayView json, int limit = kMaxJsonDepth);

// A body read as JSON once, for every condition of a check.
class JsonBody
{
public:
    enum class State { Ok, NotJson, TooDeep };

    explicit JsonBody(QByteArrayView body);

    State state() const { return state_; }
    // The value at `path`; empty when the body is not JSON, or a step finds
    // no member or element there. The empty path is the whole document.
    std::optional<QJsonValue> at(const JsonPath &path) const;

private:
    State state_ = State::NotJson;
    QJsonDocument document_;
};

} // namespace corvane
