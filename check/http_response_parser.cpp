/*
 * Parses an HTTP/1.1 answer as its bytes arrive: put() consumes what it can of the caller's input
 * and hands back the next body piece, with state_ recording where the parse stands, and putEof()
 * settles what the peer's close means in that state. The status line and headers collect in head_,
 * their total size capped, and chooseFraming() then decides how the body ends from the status
 * code, Content-Length and Transfer-Encoding. classifyAnswer() sorts a finished head into
 * redirect, success, refused or undefined. Every parse failure is thrown as a NetFailure.
 */
#include "check/http_response_parser.h"

#include "net/failure_messages.h"
#include "net/net_failure.h"

#include <algorithm>

#include <charconv>
#include <limits>

using corvane::FailureKind;

namespace {

// Lowers ASCII letters only, so header names compare the same under any locale; strings of
// different lengths never match.
bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; };
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

std::string_view trimmed(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Each close that leaves the answer unusable throws this same failure.
[[noreturn]] void closedGracefully()
{
    throw NetFailure(corvane::FailureMessages::connectionClosedGracefully(), FailureKind::ClosedByPeer);
}

} // namespace

// The first matching field wins, so a repeated header shows only its first value; null when the
// field is absent.
const std::string *ResponseHead::header(std::string_view name) const
{
    for (const auto &[key, value] : headers) {
        if (equalsIgnoringCase(key, name))
            return &value;
    }
    return nullptr;
}

// The whole trimmed value must be "close", so a list such as "keep-alive, close" does not count.
bool ResponseHead::asksToClose() const
{
    for (const auto &[key, value] : headers) {
        if ((equalsIgnoringCase(key, "Connection") || equalsIgnoringCase(key, "Proxy-Connection"))
            && equalsIgnoringCase(trimmed(value), "close"))
            return true;
    }
    return false;
}

namespace corvane {

// Any Location header makes a redirect, even on a 200; a 304 without one is Refused, and a 2xx
// whose head was cut off by the peer's close is Undefined.
AnswerKind classifyAnswer(const ResponseHead &head)
{
    const int code = head.statusCode;
    if (head.header("Location") || (code >= 300 && code <= 399 && code != 304))
        return AnswerKind::Redirect;
    if (code >= 200 && code <= 299)
        return head.headersCut ? AnswerKind::Undefined : AnswerKind::Success;
    return AnswerKind::Refused;
}

} // namespace corvane

// For "HTTP/1.1 200 OK" the first word is skipped, leaving "200 OK", whose first word "200" gives
// 200; "+404" reads as 404, while "2x0" or a line with only one word gives -1.
int HttpResponseParser::parseStatusCode(std::string_view statusLine)
{
    // Words are separated by one blank or more; blanks before the first
    // word do not make a word.
    const auto skipBlanks
        = [](std::string_view text) { return text.substr(std::min(text.find_first_not_of(' '), text.size())); };
    std::string_view rest = skipBlanks(statusLine);
    rest = skipBlanks(rest.substr(std::min(rest.find(' '), rest.size())));
    std::string_view word = rest.substr(0, rest.find(' '));
    if (!word.empty() && word.front() == '+')
        word.remove_prefix(1);
    int code = -1;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), code);
    if (word.empty() || error != std::errc() || end != word.data() + word.size())
        return -1;
    return code;
}

// Digits only after trimming, so a sign or a list such as "5, 5" gives -1; a value too large for
// int64 saturates at its maximum instead of wrapping.
std::int64_t HttpResponseParser::parseContentLength(std::string_view value)
{
    value = trimmed(value);
    if (value.empty())
        return -1;
    std::int64_t length = 0;
    for (const char c : value) {
        if (c < '0' || c > '9')
            return -1;
        if (length > (std::numeric_limits<std::int64_t>::max() - 9) / 10)
            length = std::numeric_limits<std::int64_t>::max();
        else
            length = length * 10 + (c - '0');
    }
    return length;
}

// Anything after the first blank is dropped, so "1a ext" gives 26, but "1a;ext" has no blank and
// fails to parse, giving -1.
std::int64_t HttpResponseParser::parseChunkSize(std::string_view line)
{
    line = line.substr(0, line.find(' '));
    std::uint64_t size = 0;
    const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), size, 16);
    // from_chars would take a leading "-"; a size is never negative, and one
    // past 2^63 is no size we could ever receive.
    if (line.empty() || line.front() == '-' || error != std::errc() || end != line.data() + line.size()
        || size > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return -1;
    return static_cast<std::int64_t>(size);
}

// headBytes_ is not reset between answers here, so the head of an interim 100 counts toward the
// same cap.
void HttpResponseParser::countHeadBytes(std::size_t count)
{
    headBytes_ += count;
    if (headBytes_ > kMaxHeadBytes)
        throw NetFailure(corvane::FailureMessages::headersTooLarge(), FailureKind::HeadTooLarge);
}

// A line with no colon is dropped; Set-Cookie values land both in setCookies and among the
// headers.
void HttpResponseParser::takeHeaderLine(const std::string &line)
{
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos)
        return;
    std::string name(trimmed(std::string_view(line).substr(0, colon)));
    std::string value(trimmed(std::string_view(line).substr(colon + 1)));
    if (equalsIgnoringCase(name, "Set-Cookie") || equalsIgnoringCase(name, "Set-Cookie2"))
        head_.setCookies.push_back(value);
    head_.headers.emplace_back(std::move(name), std::move(value));
}

// Takes status and header lines; true once the empty line ended the head
// of an answer that is not an interim one.
bool HttpResponseParser::putHeadLines(std::string_view &input)
{
    while (true) {
        // Bytes are counted as consumed, whether or not they completed a line, so one endless line
        // still reaches the cap.
        const std::size_t before = input.size();
        auto line = lines_.take(input);
        countHeadBytes(before - input.size());
        if (!line)
            return false;
        if (state_ == State::StatusLine) {
            head_.statusLine = std::move(*line);
            head_.statusCode = parseStatusCode(head_.statusLine);
            // Drops the fields of an interim 100 head, so the real answer's headers stand alone.
            head_.headers.clear();
            state_ = State::Headers;
        } else if (!line->empty()) {
            takeHeaderLine(*line);
        } else if (head_.statusCode == 100) {
            state_ = State::StatusLine; // interim answer: the real one follows
        } else {
            return true;
        }
    }
}

// Precedence runs: no-body status codes first, then a positive Content-Length over chunked, then
// chunked, then no readable length meaning read until close. For example "Content-Length: abc"
// without chunked reads until close, while "Content-Length: 0" means no body.
void HttpResponseParser::chooseFraming()
{
    const int code = head_.statusCode;
    const std::string *lengthHeader = head_.header("Content-Length");
    const std::int64_t length = lengthHeader ? parseContentLength(*lengthHeader) : -1;
    const std::string *encoding = head_.header("Transfer-Encoding");
    // RFC 9112 section 6.3: 1xx, 204 and 304 answers never carry a body.
    if (code == 204 || code == 304 || (code >= 100 && code <= 199)) {
        framing_ = Framing::None;
    } else if (length >= 1) {
        framing_ = Framing::Length;
        remaining_ = static_cast<std::uint64_t>(length);
    } else if (encoding && encoding->find("chunked") != std::string::npos) {
        framing_ = Framing::Chunked;
    } else if (length < 0) {
        framing_ = Framing::UntilClose;
    } else {
        framing_ = Framing::None;
    }
    switch (framing_) {
    case Framing::None:
        state_ = State::Done;
        break;
    case Framing::Chunked:
        state_ = State::ChunkSize;
        break;
    case Framing::Length:
    case Framing::UntilClose:
        state_ = State::Body;
        break;
    }
}

// Up to the bytes still owed by a Content-Length or a chunk; `next` once
// they have all come.
std::string_view HttpResponseParser::takeCounted(std::string_view &input, State next)
{
    // remaining_ may exceed what size_t holds, so it is narrowed only when it is the smaller
    // value.
    const std::size_t count = remaining_ < input.size() ? static_cast<std::size_t>(remaining_) : input.size();
    const std::string_view piece = input.substr(0, count);
    input.remove_prefix(count);
    remaining_ -= count;
    if (remaining_ == 0)
        state_ = next;
    return piece;
}

// Yields at most one body piece per call, so the caller keeps calling while input remains; the end
// of the head returns empty even when body bytes follow in the same input.
std::string_view HttpResponseParser::put(std::string_view &input)
{
    while (true) {
        switch (state_) {
        case State::StatusLine:
        case State::Headers:
            if (putHeadLines(input))
                chooseFraming();
            // Back to the caller at the end of the head, before any body.
            return {};
        case State::Body:
            // With no length given, every byte up to the close is body.
            if (framing_ == Framing::UntilClose) {
                const std::string_view piece = input;
                input = {};
                return piece;
            }
            return takeCounted(input, State::Done);
        case State::ChunkSize: {
            const auto line = lines_.take(input);
            if (!line)
                return {};
            const std::int64_t size = parseChunkSize(*line);
            if (size < 0) {
                // A size line that does not read ends the body; what follows is
                // no longer an answer we understand, so the connection is spent.
                state_ = State::Spent;
                return {};
            }
            remaining_ = static_cast<std::uint64_t>(size);
            state_ = size == 0 ? State::Trailers : State::ChunkData;
            break;
        }
        case State::ChunkData:
            if (input.empty())
                return {};
            return takeCounted(input, State::ChunkEnd);
        // Consumes the line ending after a chunk's data without checking its content.
        case State::ChunkEnd:
            if (!lines_.take(input))
                return {};
            state_ = State::ChunkSize;
            break;
        case State::Trailers:
            // Trailer fields are read and thrown away; the empty line ends the answer.
            while (auto line = lines_.take(input)) {
                if (line->empty()) {
                    state_ = State::Done;
                    break;
                }
            }
            return {};
        case State::Done:
        case State::Spent:
            return {};
        }
    }
}

void HttpResponseParser::putEof()
{
    switch (state_) {
    case State::StatusLine:
        // Nothing, part of a status line, or only an interim answer came.
        closedGracefully();
    case State::Headers:
        // Only an interim answer came, with no final one after it.
        if (head_.statusCode == 100)
            closedGracefully();
        // The head ends where the peer closed; no body can follow it.
        if (lines_.hasPartial())
            takeHeaderLine(lines_.partial());
        lines_.clear();
        head_.headersCut = true;
        chooseFraming();
        // Overrides the state chooseFraming() picked, since nothing can follow a close.
        state_ = State::Spent;
        break;
    case State::ChunkSize:
    case State::ChunkData:
    case State::ChunkEnd:
        closedGracefully();
    // Covers Content-Length bodies as well as until-close ones, so a short Length body is not an
    // error here.
    case State::Body:
        // A body cut short by the peer still counts: the caller keeps what came.
    case State::Trailers:
    case State::Done:
        state_ = State::Spent;
        break;
    case State::Spent:
        break;
    }
}

bool HttpResponseParser::headDone() const
{
    return state_ != State::StatusLine && state_ != State::Headers;
}

// True from Trailers on, since the zero-size chunk already ends the body before the trailers
// arrive.
bool HttpResponseParser::done() const
{
    return state_ == State::Trailers || state_ == State::Done || state_ == State::Spent;
}
