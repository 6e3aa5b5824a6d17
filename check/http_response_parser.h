#pragma once
// HttpResponseParser: reads an HTTP/1.1 answer from bytes alone, without any
// I/O, so the probe client feeds it from its socket and the tests and the
// fuzzer feed it from tables, split at every byte. All three drive it with
// the one loop of http_answer_reader.h.
//
// Use: put() each arrival of bytes, and putEof() when the peer closed, until
// done(). put() stops once the head is complete, so the caller can look at
// headDone() and the head before any body comes. Bytes past the answer are
// left in the caller's input. Hostile answers end in a NetFailure with the
// user's message; memory stays bounded by the line limit and the head limit,
// whatever the peer sends.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/line_reader.h"

struct ResponseHead
{
    std::string statusLine; // as received, without its line end
    int statusCode = -1;    // second blank-separated word, -1 when no whole number
    std::vector<std::pair<std::string, std::string>> headers;
    // Values of Set-Cookie and Set-Cookie2, of this answer and of any interim
    // 100 answer before it.
    std::vector<std::string> setCookies;
    bool headersCut = false; // the peer closed before the empty line

    // The first header of that name (any letter case), or null.
    const std::string *header(std::string_view name) const;
    // Whether a "Connection" or "Proxy-Connection" header says "close".
    bool asksToClose() const;
};

namespace corvane {

enum class AnswerKind {
    Redirect,  // a "Location" header, or 3xx other than 304: fails with the status line
    Success,   // 2xx with complete headers
    Undefined, // 2xx whose headers the peer cut off
    Refused,   // anything else: fails with the status line
};
AnswerKind classifyAnswer(const ResponseHead &head);

} // namespace corvane

class HttpResponseParser
{
public:
    // All heads of one answer (interim ones included) together may not
    // exceed this; it bounds a peer that sends endless header lines.
    static constexpr std::size_t kMaxHeadBytes = std::size_t{1024} * 1024;

    enum class Framing { None, Length, Chunked, UntilClose };

    // Takes bytes from the front of `input` and returns the piece of body
    // among them; the piece points into `input`. It returns at the end of
    // the head (with no body yet), after each piece of body, at the end of
    // the answer and when `input` ran out, so an empty piece means only that
    // head or framing bytes were taken.
    std::string_view put(std::string_view &input);
    // The peer closed the connection: ends the head or the body where it
    // stands, or fails where an answer may not end.
    void putEof();

    // Whether the head is complete; head() is then final and framing() is
    // chosen.
    bool headDone() const;
    // Whether the answer is complete: the body ended where its framing says
    // (a chunked body may still have a trailer section to come, which is not
    // waited for), or the peer closed.
    bool done() const;
    // Whether the answer ended exactly where the framing says, so the
    // connection can carry another one.
    bool reusable() const { return state_ == State::Done; }

    const ResponseHead &head() const { return head_; }
    Framing framing() const { return framing_; }

    // Parsing helpers, exposed for the tests.
    static int parseStatusCode(std::string_view statusLine);
    // Content-Length as a whole number of 0 or more; -1 when it is not one.
    // Numbers too large to hold read as the largest value.
    static std::int64_t parseContentLength(std::string_view value);
    // The hex number before the first blank of a chunk size line; -1 when
    // the line does not read so.
    static std::int64_t parseChunkSize(std::string_view line);

private:
    enum class State {
        // Waiting for a status line: the answer's first, or the real one
        // after an interim 100 answer.
        StatusLine,
        // Reading header lines up to the empty line that ends the head.
        Headers,
        // The head is complete from here on, and the framing chosen.
        // A body counted by Content-Length (remaining_ bytes owed), or one
        // that runs until the peer closes.
        Body,
        // Waiting for a chunk's size line.
        ChunkSize,
        // Inside a chunk: remaining_ bytes of it still owed.
        ChunkData,
        // The line end that follows a chunk's data.
        ChunkEnd,
        // After the last (zero-size) chunk: trailer fields up to an empty
        // line, which we have no use for (RFC 9112 section 7.1.2). The body
        // is complete; trailer bytes that come with it are taken.
        Trailers,
        // The answer ended exactly where its framing says: the connection
        // can carry the next one.
        Done,
        // The answer is over, but the connection holds nothing more we can
        // read: the peer closed, or a chunk size line did not read.
        Spent,
    };

    bool putHeadLines(std::string_view &input);
    void takeHeaderLine(const std::string &line);
    void countHeadBytes(std::size_t count);
    void chooseFraming();
    std::string_view takeCounted(std::string_view &input, State next);

    State state_ = State::StatusLine;
    LineReader lines_;
    ResponseHead head_;
    std::size_t headBytes_ = 0;
    Framing framing_ = Framing::None;
    std::uint64_t remaining_ = 0;
};
