#include "check/conditions/bounded_regex.h"

#include "check/conditions/condition_messages.h"

namespace corvane {

namespace {

QString limitPrefix()
{
    return QStringLiteral("(*LIMIT_MATCH=%1)").arg(kRegexMatchLimit);
}

} // namespace

BoundedRegex::BoundedRegex(const QString &pattern)
{
    // Start-of-pattern options come first, so a limit of the pattern's own
    // would follow ours and replace it.
    const qsizetype own = pattern.indexOf(QLatin1String("(*LIMIT_"), 0, Qt::CaseInsensitive);
    if (own >= 0) {
        error_ = ConditionMessages::patternSetsLimit();
        errorOffset_ = own;
        return;
    }
    regex_ = QRegularExpression(limitPrefix() + pattern);
    if (!regex_.isValid()) {
        error_ = regex_.errorString();
        errorOffset_ = std::max<qsizetype>(0, regex_.patternErrorOffset() - limitPrefix().size());
        return;
    }
    regex_.optimize();
}

BoundedRegex::Outcome BoundedRegex::match(const QString &subject) const
{
    const QRegularExpressionMatch found = regex_.match(subject);
    if (found.hasMatch())
        return Outcome::Match;
    // A match that ended in an error of PCRE2 (the limit, the only one a
    // valid pattern meets) is not valid; one that simply found nothing is.
    return found.isValid() ? Outcome::NoMatch : Outcome::LimitReached;
}

} // namespace corvane
