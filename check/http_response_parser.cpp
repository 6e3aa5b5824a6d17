#include "check/http_response_parser.h"

#include "check/probe_messages.h"
#include "net/net_failure.h"

#include <charconv>
#include <limits>

namespace {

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

[[noreturn]] void closedGracefully()
{
    throw NetFailure(ProbeMessages::connectionClosedGracefully());
}

} // namespace

const std::string *ResponseHead::header(std::string_view name) const
{
    for (const auto &[key, value] : headers) {
        if (equalsIgnoringCase(key, name))
            return &value;
    }
    return nullptr;
}

bool ResponseHead::asksToClose() const
{
    for (const auto &[key, value] : headers) {
        if ((equalsIgnoringCase(key, "Connection") || equalsIgnoringCase(key, "Proxy-Connection"))
            && equalsIgnoringCase(trimmed(value), "close"))
            return true;
    }
    return false;
}

AnswerKind classifyAnswer(const ResponseHead &head)
{
    const int code = head.statusCode;
    if (head.header("Location") || (code >= 300 && code <= 399 && code != 304))
        return AnswerKind::Redirect;
    if (code >= 200 && code <= 299)
        return head.headersCut ? AnswerKind::Undefined : AnswerKind::Success;
    return AnswerKind::Refused;
}

int HttpResponseParser::parseStatusCode(std::string_view statusLine)
{
    const std::size_t first = statusLine.find(' ');
    if (first == std::string_view::npos)
        return -1;
    std::string_view word = statusLine.substr(first + 1);
    word = word.substr(0, word.find(' '));
    if (!word.empty() && word.front() == '+')
        word.remove_prefix(1);
    int code = -1;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), code);
    if (word.empty() || error != std::errc() || end != word.data() + word.size())
        return -1;
    return code;
}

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

void HttpResponseParser::countHeadBytes(std::size_t count)
{
    headBytes_ += count;
    if (headBytes_ > kMaxHeadBytes)
        throw NetFailure(ProbeMessages::headersTooLarge());
}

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

bool HttpResponseParser::feedHead(std::string_view &input)
{
    while (phase_ == Phase::StatusLine || phase_ == Phase::Headers) {
        const std::size_t before = input.size();
        auto line = lines_.take(input);
        countHeadBytes(before - input.size());
        if (!line)
            return false;
        if (phase_ == Phase::StatusLine) {
            head_.statusLine = std::move(*line);
            head_.statusCode = parseStatusCode(head_.statusLine);
            head_.headers.clear();
            phase_ = Phase::Headers;
        } else if (!line->empty()) {
            takeHeaderLine(*line);
        } else if (head_.statusCode == 100) {
            phase_ = Phase::StatusLine; // interim answer: the real one follows
        } else {
            phase_ = Phase::Body;
            return true;
        }
    }
    return true;
}

void HttpResponseParser::finishHead()
{
    if (phase_ == Phase::StatusLine || head_.statusCode == 100)
        closedGracefully();
    if (phase_ == Phase::Headers) {
        if (lines_.hasPartial())
            takeHeaderLine(lines_.partial());
        lines_.clear();
        head_.headersCut = true;
        phase_ = Phase::Body;
    }
}

void HttpResponseParser::beginBody()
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
        phase_ = Phase::Done;
        break;
    case Framing::Chunked:
        phase_ = Phase::ChunkSize;
        break;
    case Framing::Length:
    case Framing::UntilClose:
        phase_ = Phase::Body;
        break;
    }
}

// Up to the bytes still owed by a Content-Length or a chunk; `next` once
// they have all come.
std::string_view HttpResponseParser::takeCounted(std::string_view &input, Phase next)
{
    const std::size_t count = remaining_ < input.size() ? static_cast<std::size_t>(remaining_) : input.size();
    const std::string_view piece = input.substr(0, count);
    input.remove_prefix(count);
    remaining_ -= count;
    if (remaining_ == 0)
        phase_ = next;
    return piece;
}

std::string_view HttpResponseParser::takeBody(std::string_view &input)
{
    switch (phase_) {
    case Phase::Body: {
        if (framing_ == Framing::UntilClose) {
            const std::string_view piece = input;
            input = {};
            return piece;
        }
        return takeCounted(input, Phase::Done);
    }
    case Phase::ChunkSize: {
        const auto line = lines_.take(input);
        if (!line)
            return {};
        const std::int64_t size = parseChunkSize(*line);
        if (size < 0) {
            // A size line that does not read ends the body; what follows is
            // no longer an answer we understand, so the connection is spent.
            phase_ = Phase::Spent;
            return {};
        }
        remaining_ = static_cast<std::uint64_t>(size);
        phase_ = size == 0 ? Phase::Trailers : Phase::ChunkData;
        return {};
    }
    case Phase::ChunkData: {
        return takeCounted(input, Phase::ChunkEnd);
    }
    case Phase::ChunkEnd:
        if (lines_.take(input))
            phase_ = Phase::ChunkSize;
        return {};
    case Phase::Trailers:
        // RFC 9112 section 7.1.2: trailer fields up to an empty line; we
        // have no use for them.
        while (auto line = lines_.take(input)) {
            if (line->empty()) {
                phase_ = Phase::Done;
                break;
            }
        }
        return {};
    default:
        return {};
    }
}

bool HttpResponseParser::bodyDone() const
{
    return phase_ == Phase::Trailers || phase_ == Phase::Done || phase_ == Phase::Spent;
}

void HttpResponseParser::finishBody()
{
    switch (phase_) {
    case Phase::ChunkSize:
    case Phase::ChunkData:
    case Phase::ChunkEnd:
        closedGracefully();
    case Phase::Body:
        // A body cut short by the peer still counts: the caller keeps what came.
    case Phase::Trailers:
        phase_ = Phase::Spent;
        break;
    default:
        break;
    }
}
