#pragma once
// HttpResponseParser: reads an HTTP/1.1 answer from bytes alone, without any
// I/O, so the probe client feeds it from its socket and the tests and the
// fuzzer feed it from tables, split at every byte.
//
// Use: feedHead() until it returns true (or finishHead() when the peer
// closed), decide on the head, then beginBody() and takeBody() until
// bodyDone() (or finishBody() when the peer closed). Bytes it does not take
// are left in the caller's input. Hostile answers end in a NetFailure with
// the user's message; memory stays bounded by the line limit and the head
// limit, whatever the peer sends.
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

enum class AnswerKind {
    Redirect,  // a "Location" header, or 3xx other than 304: fails with the status line
    Success,   // 2xx with complete headers
    Undefined, // 2xx whose headers the peer cut off
    Refused,   // anything else: fails with the status line
};
AnswerKind classifyAnswer(const ResponseHead &head);

class HttpResponseParser
{
public:
    // All heads of one answer (interim ones included) together may not
    // exceed this; it bounds a peer that sends endless header lines.
    static constexpr std::size_t kMaxHeadBytes = 1024 * 1024;

    enum class Framing { None, Length, Chunked, UntilClose };

    // Takes head bytes from `input`; true once the head is complete. Interim
    // 100 answers are passed over.
    bool feedHead(std::string_view &input);
    // The peer closed before the head was complete.
    void finishHead();
    const ResponseHead &head() const { return head_; }

    // Chooses how the body is framed, by the head.
    void beginBody();
    Framing framing() const { return framing_; }
    // Takes the next piece of body data from `input` (possibly empty while
    // framing bytes are consumed). The piece points into `input`.
    std::string_view takeBody(std::string_view &input);
    // Whether the body is complete (a chunked body may still have its
    // trailer section to come; see reusable()).
    bool bodyDone() const;
    // The peer closed during the body.
    void finishBody();
    // Whether the answer ended exactly where the framing says, so the
    // connection can carry another one.
    bool reusable() const { return phase_ == Phase::Done; }

    // Parsing helpers, exposed for the tests.
    static int parseStatusCode(std::string_view statusLine);
    // Content-Length as a whole number of 0 or more; -1 when it is not one.
    // Numbers too large to hold read as the largest value.
    static std::int64_t parseContentLength(std::string_view value);
    // The hex number before the first blank of a chunk size line; -1 when
    // the line does not read so.
    static std::int64_t parseChunkSize(std::string_view line);

private:
    // Done: the answer ended where its framing says. Spent: the body is
    // over, but the connection holds nothing more we could read.
    enum class Phase { StatusLine, Headers, Body, ChunkSize, ChunkData, ChunkEnd, Trailers, Done, Spent };

    void takeHeaderLine(const std::string &line);
    void countHeadBytes(std::size_t count);
    std::string_view takeCounted(std::string_view &input, Phase next);

    Phase phase_ = Phase::StatusLine;
    LineReader lines_;
    ResponseHead head_;
    std::size_t headBytes_ = 0;
    Framing framing_ = Framing::None;
    std::uint64_t remaining_ = 0;
};
