#pragma once
// A regular expression whose matching cannot run away. The subject is a
// server's body, and a pattern such as (a+)+$ backtracks exponentially on
// the right text; the network thread must not stall on it. PCRE2 counts its
// backtracking steps and gives up past a limit; QRegularExpression has no
// option for that limit, but PCRE2 reads it from the start of the pattern,
// so the limit goes there. A pattern may only lower a limit, never raise
// it, and one that tries to set its own is refused.
#include <QRegularExpression>
#include <QString>

#include <optional>

namespace corvane {

// Backtracking steps per match. A catastrophic pattern on 1 MiB gives up in
// milliseconds (JIT) to some 60 ms (interpreter); an ordinary search over
// 1 MiB stays far below it.
constexpr int kRegexMatchLimit = 1'000'000;

class BoundedRegex
{
public:
    enum class Outcome { Match, NoMatch, LimitReached };

    BoundedRegex() = default;
    // Compiles once; see valid() and errorText().
    explicit BoundedRegex(const QString &pattern);

    bool valid() const { return error_.isEmpty(); }
    // Why the pattern is refused; empty when valid.
    const QString &errorText() const { return error_; }
    // Where in the pattern (from 0) the error is, when valid() is false.
    qsizetype errorOffset() const { return errorOffset_; }

    Outcome match(const QString &subject) const;

private:
    QRegularExpression regex_;
    QString error_;
    qsizetype errorOffset_ = 0;
};

} // namespace corvane
