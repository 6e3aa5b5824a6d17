// Answers come from any server at all, so the parser is fed whole answers at
// every split point and must give the same head, body and outcome each time;
// hostile answers must end in their message with bounded memory.
#include "check/http_answer_reader.h"
#include "check/http_response_parser.h"
#include "net/net_failure.h"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include <exception>
#include <optional>
#include <string>
#include <vector>

using corvane::AnswerKind;
using corvane::classifyAnswer;
using corvane::readAnswer;

namespace {

struct Parsed
{
    // Holds the NetFailure message when readAnswer threw one; parse() then returns at once, so
    // `rest` and `reusable` keep their defaults.
    std::string failure;
    std::string statusLine;
    int statusCode = 0;
    // Set only by onHead(), so a read that fails before any final head leaves it empty, which the
    // rows with std::nullopt expect.
    std::optional<AnswerKind> kind;
    std::string body;
    // Read from parser.reusable() only when readAnswer ended without a NetFailure, the
    // StillWaiting case included.
    bool reusable = false;
    // Built from `pending` plus the pieces receive() never handed out.
    std::string rest; // bytes after the answer
};

// Runs `answer` to its end here and now: the table's peer never waits, so
// the coroutine finishes within run().
template <typename T> T runNow(asio::awaitable<T> answer)
{
    // A fresh io_context per call holds only this coroutine, so run() returns as soon as it
    // completes or throws.
    asio::io_context io;
    std::optional<T> result;
    std::exception_ptr error;
    // asio calls this once, with the coroutine's exception or with its value; keeping both lets
    // the code below choose after run() returns.
    asio::co_spawn(io, std::move(answer), [&](std::exception_ptr e, T value) {
        error = e;
        result = value;
    });
    io.run();
    // Rethrowing on this thread lets parse() catch StillWaiting and NetFailure as if readAnswer
    // had thrown them directly.
    if (error)
        std::rethrow_exception(error);
    return *result;
}

// The peer has nothing more to give, and has not closed.
struct StillWaiting
{
};

// Hands readAnswer() the answer in the pieces of a table row, then the
// peer's close when the row says so.
class TablePeer
{
public:
    // The pieces are views into the caller's string, which must outlive the peer; parse() keeps
    // `bytes` alive for the whole read.
    TablePeer(std::vector<std::string_view> pieces, bool closes, Parsed &out)
        : pieces_(std::move(pieces))
        , closes_(closes)
        , out_(out)
    {
    }

    asio::awaitable<std::string_view> receive()
    {
        // Empty pieces are passed over, since an empty view is how receive() reports the close: a
        // split at 0 or at the end would otherwise look like the peer closing early.
        while (next_ < pieces_.size()) {
            const std::string_view piece = pieces_[next_++];
            if (!piece.empty())
                co_return piece;
        }
        // With the pieces used up and no close, throwing StillWaiting unwinds readAnswer out of
        // runNow; parse() swallows it and reports what was read so far.
        if (!closes_)
            throw StillWaiting();
        // The empty view is the close, returned on every call after the last piece when the row's
        // peer closes.
        co_return std::string_view();
    }

    // The body is read whatever the outcome, as the client does for a
    // refused answer.
    bool onHead(const ResponseHead &head)
    {
        out_.statusLine = head.statusLine;
        out_.statusCode = head.statusCode;
        // Classified from the head as it arrives; rows that end in a failure are never compared on
        // it.
        out_.kind = classifyAnswer(head);
        return true;
    }

    bool onBody(std::string_view piece)
    {
        // Pieces are appended as they come, so a body split across the two pieces reads the same
        // as one that arrives whole.
        out_.body += piece;
        return true;
    }

    // What the peer sent that was not asked for.
    std::string unread() const
    {
        // The pieces receive() has not yet handed out; together with `pending` they form
        // Parsed::rest.
        std::string rest;
        for (std::size_t i = next_; i < pieces_.size(); ++i)
            rest += pieces_[i];
        return rest;
    }

private:
    std::vector<std::string_view> pieces_;
    // Index of the next piece receive() looks at; it moves past empty pieces too.
    std::size_t next_ = 0;
    bool closes_;
    // Filled by onHead() and onBody() while readAnswer runs.
    Parsed &out_;
};

// Feeds `bytes` split in two at `split`, then reports the peer's close when
// `closes` is set, through the loop the probe client reads with.
Parsed parse(const std::string &bytes, std::size_t split, bool closes)
{
    Parsed out;
    HttpResponseParser parser;
    const std::string_view all(bytes);
    // Always two pieces, bytes [0, split) and [split, end): for "hello" at split 2 that is "he"
    // and "llo"; at split 0 the first piece is empty and is skipped.
    TablePeer peer({all.substr(0, split), all.substr(split)}, closes, out);
    // readAnswer leaves here received bytes it did not use for this answer; they go into `rest`.
    std::string_view pending;
    try {
        runNow(readAnswer(parser, pending, peer));
    } catch (const StillWaiting &) {
    } catch (const NetFailure &e) {
        // Returns before `rest` and `reusable` are read, so a failed row is compared on its
        // message only.
        out.failure = e.message().toStdString();
        return out;
    }
    out.rest = std::string(pending) + peer.unread();
    out.reusable = parser.reusable();
    return out;
}

struct Case
{
    const char *name;
    std::string bytes;
    bool closes; // the peer closes after the bytes
    // The expected NetFailure message; empty when the read must end without one.
    std::string failure;
    // std::nullopt where the failure comes before any final head.
    std::optional<AnswerKind> kind;
    std::string body;
    // Compared only at the two splits that deliver the answer in one piece.
    bool reusable;
};

class ParserTable : public ::testing::TestWithParam<Case>
{
};

TEST_P(ParserTable, SameResultAtEverySplit)
{
    const Case &c = GetParam();
    // The bound is inclusive, so an answer of n bytes is read n + 1 times, including both splits
    // that hand it over whole.
    for (std::size_t split = 0; split <= c.bytes.size(); ++split) {
        SCOPED_TRACE("split at " + std::to_string(split));
        const Parsed p = parse(c.bytes, split, c.closes);
        // ASSERT ends the test at the first split whose outcome differs, since the other fields
        // mean nothing after a different failure.
        ASSERT_EQ(p.failure, c.failure);
        // Rows that expect a failure stop here; parse() returned before `rest` and `reusable` were
        // set.
        if (!c.failure.empty())
            continue;
        EXPECT_EQ(p.kind, c.kind);
        EXPECT_EQ(p.body, c.body);
        // A trailer section split off from the last chunk is not waited
        // for (the connection is just not reused), so whether the answer
        // left the connection reusable is asked of whole arrivals only.
        if (split == 0 || split == c.bytes.size()) {
            EXPECT_EQ(p.reusable, c.reusable);
        }
    }
}

// The status line most rows start with; each row appends its own headers and body.
const std::string kOk = "HTTP/1.1 200 OK\r\n";

// Rows whose body runs to the close set `closes` and expect no reuse, as does ShortContentLength,
// whose peer closes after 5 of 10 bytes. Content-Length wins over chunked, a 304 ignores its
// Content-Length of 99, and a chunk size of 2^64 ends the body empty. A header line of "X: " plus
// 16381 letters, 16384 characters before its CRLF, passes, while one letter more fails.
INSTANTIATE_TEST_SUITE_P(
    Answers, ParserTable,
    ::testing::Values(
        Case{"ContentLength", kOk + "Content-Length: 5\r\n\r\nhello", false, "", AnswerKind::Success, "hello", true},
        Case{"BareLfLines", "HTTP/1.1 200 OK\nContent-Length: 2\n\nhi", false, "", AnswerKind::Success, "hi", true},
        Case{"ShortContentLength", kOk + "Content-Length: 10\r\n\r\nhello", true, "", AnswerKind::Success, "hello",
             false},
        Case{"ExtraBytesStayForTheCaller", kOk + "Content-Length: 2\r\n\r\nhiXX", false, "", AnswerKind::Success, "hi",
             true},
        Case{"Chunked", kOk + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n1 ext\r\n!\r\n0\r\n\r\n", false, "",
             AnswerKind::Success, "hello!", true},
        Case{"ChunkedWithTrailer", kOk + "Transfer-Encoding: chunked\r\n\r\n2\r\nhi\r\n0\r\nX-T: 1\r\n\r\n", false, "",
             AnswerKind::Success, "hi", true},
        Case{"ChunkedUpperCaseIsNotChunked", kOk + "Transfer-Encoding: CHUNKED\r\n\r\n2\r\nhi", true, "",
             AnswerKind::Success, "2\r\nhi", false},
        Case{"BadChunkSizeEndsTheBody", kOk + "Transfer-Encoding: chunked\r\n\r\n2\r\nhi\r\nzz\r\nmore", false, "",
             AnswerKind::Success, "hi", false},
        Case{"ChunkSizeTwoToThe64", kOk + "Transfer-Encoding: chunked\r\n\r\n10000000000000000\r\nxx", false, "",
             AnswerKind::Success, "", false},
        Case{"ChunkedCutOff", kOk + "Transfer-Encoding: chunked\r\n\r\n5\r\nhel", true, "Connection Closed Gracefully.",
             std::nullopt, "", false},
        Case{"ContentLengthBeatsChunked", kOk + "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\nabc", false, "",
             AnswerKind::Success, "abc", true},
        Case{"UntilClose", kOk + "\r\nall of it", true, "", AnswerKind::Success, "all of it", false},
        Case{"NegativeContentLengthReadsUntilClose", kOk + "Content-Length: -5\r\n\r\nabc", true, "",
             AnswerKind::Success, "abc", false},
        Case{"TextContentLengthReadsUntilClose", kOk + "Content-Length: ten\r\n\r\nabc", true, "", AnswerKind::Success,
             "abc", false},
        Case{"ContentLengthZero", kOk + "Content-Length: 0\r\n\r\n", false, "", AnswerKind::Success, "", true},
        Case{"NoContent", "HTTP/1.1 204 No Content\r\n\r\n", false, "", AnswerKind::Success, "", true},
        Case{"InterimContinueIsPassedOver", "HTTP/1.1 100 Continue\r\n\r\n" + kOk + "Content-Length: 1\r\n\r\nx", false,
             "", AnswerKind::Success, "x", true},
        Case{"Found", "HTTP/1.1 302 Found\r\nLocation: /elsewhere\r\nContent-Length: 3\r\n\r\nabc", false, "",
             AnswerKind::Redirect, "abc", true},
        Case{"OkWithLocation", kOk + "Location: /x\r\nContent-Length: 0\r\n\r\n", false, "", AnswerKind::Redirect, "",
             true},
        Case{"NotModifiedHasNoBody", "HTTP/1.1 304 Not Modified\r\nContent-Length: 99\r\n\r\n", false, "",
             AnswerKind::Refused, "", true},
        Case{"NotFound", "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone", false, "", AnswerKind::Refused,
             "gone", true},
        Case{"HeadersCutOff", kOk + "Content-Length: 5", true, "", AnswerKind::Undefined, "", false},
        Case{"NoStatusCode", "garbage\r\n\r\n", true, "", AnswerKind::Refused, "", false},
        Case{"TwoBlanksBeforeTheStatusCode", "HTTP/1.1  200 OK\r\nContent-Length: 2\r\n\r\nhi", false, "",
             AnswerKind::Success, "hi", true},
        Case{"CrWithoutLf", std::string("HTTP/1.1 200 OK\rX: y\r\r\n\r\n"), true, "", AnswerKind::Success, "", false},
        Case{"ClosedBeforeStatusLine", "HTTP/1.1 20", true, "Connection Closed Gracefully.", std::nullopt, "", false},
        Case{"ClosedAfterInterim", "HTTP/1.1 100 Continue\r\n\r\n", true, "Connection Closed Gracefully.", std::nullopt,
             "", false},
        Case{"LongestHeaderLine", kOk + "X: " + std::string(16381, 'a') + "\r\n\r\n", true, "", AnswerKind::Success, "",
             false},
        Case{"HeaderLineTooLong", kOk + "X: " + std::string(16382, 'a') + "\r\n\r\n", true, "Max line length exceeded.",
             std::nullopt, "", false},
        Case{"StatusLineTooLong", "HTTP/1.1 200 " + std::string(16384, 'a') + "\r\n\r\n", true,
             "Max line length exceeded.", std::nullopt, "", false}),
    [](const auto &row) { return std::string(row.param.name); });

TEST(HttpResponseParser, EndlessHeaderLinesStopAtTheHeadLimit)
{
    HttpResponseParser parser;
    std::string bytes = kOk;
    // Each line is 22 bytes, so a block of 1000 is 22000 bytes.
    for (int i = 0; i < 1000; ++i)
        bytes += "X-Filler: some value\r\n";
    std::size_t fed = 0;
    try {
        // The status line alone comes first, so every later round adds header lines only.
        std::string_view input = std::string_view(bytes).substr(0, kOk.size());
        parser.put(input);
        const std::string_view lines = std::string_view(bytes).substr(kOk.size());
        // A million lines and more: the limit must stop it long before.
        for (int round = 0; round < 100000; ++round) {
            // The view is set to the whole block again each round, whatever put() did with it, so
            // every round offers all 22000 bytes.
            input = lines;
            parser.put(input);
            // A head of filler lines never ends, since no blank line comes.
            ASSERT_FALSE(parser.headDone());
            // Only rounds that returned are counted; the round whose put() throws adds nothing.
            fed += lines.size();
        }
        FAIL() << "no limit on the head";
    } catch (const NetFailure &e) {
        EXPECT_EQ(e.message().toStdString(), "Response headers too large.");
    }
    // So the failing round began with at most kMaxHeadBytes of lines already fed: the limit
    // tripped within one 22000-byte block of itself.
    EXPECT_LE(fed, HttpResponseParser::kMaxHeadBytes);
}

struct StatusCase
{
    const char *name;
    const char *statusLine;
    int code;
};

class StatusCode : public ::testing::TestWithParam<StatusCase>
{
};

TEST_P(StatusCode, IsTheSecondBlankSeparatedWord)
{
    // The expected value is -1 whenever the second word is missing, is not all digits, or is too
    // big for an int.
    EXPECT_EQ(HttpResponseParser::parseStatusCode(GetParam().statusLine), GetParam().code);
}

// A tab does not separate words, so "HTTP/1.1\t200" is one word and gives -1; 99999999999
// overflows an int and also gives -1.
INSTANTIATE_TEST_SUITE_P(StatusLines, StatusCode,
                         ::testing::Values(StatusCase{"NotFound", "HTTP/1.1 404 Not Found", 404},
                                           StatusCase{"NoReason", "HTTP/1.0 200", 200},
                                           StatusCase{"LettersForDigits", "HTTP/1.1 2OO OK", -1},
                                           // Blanks between words are one separator, however many.
                                           StatusCase{"TwoBlanksBeforeTheCode", "HTTP/1.1  200 OK", 200},
                                           StatusCase{"BlanksAllAround", "  HTTP/1.1   301   Moved", 301},
                                           StatusCase{"TabIsNoBlank", "HTTP/1.1\t200 OK", -1},
                                           StatusCase{"OneWord", "HTTP/1.1", -1},
                                           StatusCase{"OneWordAndBlanks", "HTTP/1.1   ", -1},
                                           StatusCase{"Empty", "", -1},
                                           StatusCase{"TooBigForAnInt", "HTTP/1.1 99999999999 Big", -1}),
                         [](const auto &row) { return std::string(row.param.name); });

TEST(HttpResponseParser, ContentLengthAndChunkSizeNumbers)
{
    // Content-Length allows blanks around the digits but not inside them; "-1" comes back as -1,
    // like refused text, and a number past 64 bits saturates at INT64_MAX rather than failing.
    EXPECT_EQ(HttpResponseParser::parseContentLength(" 42 "), 42);
    EXPECT_EQ(HttpResponseParser::parseContentLength("0"), 0);
    EXPECT_EQ(HttpResponseParser::parseContentLength("-1"), -1);
    EXPECT_EQ(HttpResponseParser::parseContentLength("4 2"), -1);
    EXPECT_EQ(HttpResponseParser::parseContentLength(""), -1);
    EXPECT_EQ(HttpResponseParser::parseContentLength("99999999999999999999999"), INT64_MAX);
    // Chunk sizes are hex ("1A" is 26) and stop at a blank, but ';' right after the digits refuses
    // the line; seventeen F digits pass 64 bits and give -1, unlike the saturating Content-Length.
    EXPECT_EQ(HttpResponseParser::parseChunkSize("1A"), 26);
    EXPECT_EQ(HttpResponseParser::parseChunkSize("ff ignored"), 255);
    EXPECT_EQ(HttpResponseParser::parseChunkSize("5;ext=1"), -1);
    EXPECT_EQ(HttpResponseParser::parseChunkSize("-5"), -1);
    EXPECT_EQ(HttpResponseParser::parseChunkSize(""), -1);
    EXPECT_EQ(HttpResponseParser::parseChunkSize("FFFFFFFFFFFFFFFFF"), -1);
}

TEST(HttpResponseParser, CookiesOfAnInterimAnswerAreKept)
{
    HttpResponseParser parser;
    // Both heads arrive in one put(); the cookie of the 100 answer is kept alongside those of the
    // final one.
    std::string_view input = "HTTP/1.1 100 Continue\r\nSet-Cookie: a=1\r\n\r\n"
                             "HTTP/1.1 200 OK\r\nset-cookie2: b=2\r\nSet-Cookie: c=3\r\n\r\n";
    parser.put(input);
    ASSERT_TRUE(parser.headDone());
    // Header names match without regard to case, Set-Cookie2 counts as a cookie header, and the
    // order is the order of arrival.
    EXPECT_EQ(parser.head().setCookies, (std::vector<std::string>{"a=1", "b=2", "c=3"}));
}

TEST(HttpResponseParser, CloseIsAskedByEitherConnectionHeader)
{
    for (const char *bytes :
         {"HTTP/1.1 200 OK\r\nConnection:  Close \r\n\r\n", "HTTP/1.1 200 OK\r\nProxy-Connection: close\r\n\r\n"}) {
        HttpResponseParser parser;
        std::string_view input = bytes;
        parser.put(input);
        ASSERT_TRUE(parser.headDone());
        EXPECT_TRUE(parser.head().asksToClose()) << bytes;
    }
    HttpResponseParser parser;
    // keep-alive must not ask for a close.
    std::string_view input = "HTTP/1.1 200 OK\r\nConnection: keep-alive\r\n\r\n";
    parser.put(input);
    ASSERT_TRUE(parser.headDone());
    EXPECT_FALSE(parser.head().asksToClose());
}

} // namespace
