#pragma once
// LineReader: cuts a byte stream into lines without doing any I/O, so the
// HTTP and SMTP readers can be fed from a socket, a test table or a fuzzer
// alike. Lines end at LF; a CR right before the LF is dropped, a CR anywhere
// else stays. A line longer than the limit fails (FailureKind::LineTooLong)
// as soon as it grows past the limit, so a hostile peer cannot make us
// buffer more than that.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

class LineReader
{
public:
    static constexpr std::size_t kMaxLineLength = 16384;

    explicit LineReader(std::size_t maxLineLength = kMaxLineLength)
        : max_(maxLineLength)
    {
    }

    // Takes bytes from the front of `input` up to and including the first LF.
    // Returns the finished line, or nothing when `input` ran out first (the
    // bytes taken are kept for the next call). Throws NetFailure when the
    // line is longer than the limit.
    std::optional<std::string> take(std::string_view &input);

    // The start of a line that has no LF yet (what is left when the peer
    // closes in the middle of a line).
    const std::string &partial() const { return partial_; }
    bool hasPartial() const { return !partial_.empty(); }
    void clear() { partial_.clear(); }

private:
    std::size_t max_;
    std::string partial_;
};
