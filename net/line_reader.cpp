#include "net/line_reader.h"

#include "net/failure_messages.h"
#include "net/net_failure.h"

using corvane::FailureKind;

std::optional<std::string> LineReader::take(std::string_view &input)
{
    const std::size_t lf = input.find('\n');
    const std::size_t taken = lf == std::string_view::npos ? input.size() : lf;
    // A CR that turns out to precede the LF does not count, so a line may
    // wait one byte over the limit for its LF.
    if (partial_.size() + taken > max_ + 1)
        throw NetFailure(corvane::FailureMessages::maxLineLengthExceeded(), FailureKind::LineTooLong);
    partial_.append(input.substr(0, taken));
    if (lf == std::string_view::npos) {
        input.remove_prefix(taken);
        return std::nullopt;
    }
    input.remove_prefix(lf + 1);
    if (!partial_.empty() && partial_.back() == '\r')
        partial_.pop_back();
    if (partial_.size() > max_)
        throw NetFailure(corvane::FailureMessages::maxLineLengthExceeded(), FailureKind::LineTooLong);
    std::string line;
    line.swap(partial_);
    return line;
}
