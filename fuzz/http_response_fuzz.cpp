// Feeds arbitrary bytes to the HTTP response reader as a server's answer,
// cut into pieces the way reads would deliver them, and reads it to the end
// as the probe client does. Every input must end in an answer or in a
// message of ours, never a crash, and the body can never be longer than the
// bytes that came.
#include "check/http_answer_reader.h"
#include "check/http_response_parser.h"
#include "net/net_failure.h"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string_view>

using corvane::classifyAnswer;
using corvane::readAnswer;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// Hands out the input in pieces whose sizes come from the first byte, so the
// fuzzer also explores where reads split lines and chunks.
class Pieces
{
public:
    Pieces(const std::uint8_t *data, std::size_t size)
    {
        if (size > 0) {
            step_ = 1 + data[0] % 64;
            ++data;
            --size;
        }
        rest_ = std::string_view(reinterpret_cast<const char *>(data), size);
    }

    bool next(std::string_view &piece)
    {
        if (rest_.empty())
            return false;
        const std::size_t count = step_ == 64 ? rest_.size() : std::min<std::size_t>(step_, rest_.size());
        piece = rest_.substr(0, count);
        rest_.remove_prefix(count);
        return true;
    }

private:
    std::size_t step_ = 64;
    std::string_view rest_;
};

// Reads the answer as the probe client does: the body is taken whatever the
// outcome, as for a refused answer that is thrown away.
class FuzzPeer
{
public:
    explicit FuzzPeer(Pieces &pieces)
        : pieces_(pieces)
    {
    }

    asio::awaitable<std::string_view> receive()
    {
        std::string_view piece;
        pieces_.next(piece);
        co_return piece;
    }

    bool onHead(const ResponseHead &head)
    {
        (void)classifyAnswer(head);
        (void)head.asksToClose();
        return true;
    }

    bool onBody(std::string_view piece)
    {
        body += piece.size();
        return true;
    }

    std::size_t body = 0;

private:
    Pieces &pieces_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Pieces pieces(data, size);
    FuzzPeer peer(pieces);
    HttpResponseParser parser;
    std::string_view pending;
    bool finished = false;
    asio::io_context io;
    asio::co_spawn(io, readAnswer(parser, pending, peer), [&](std::exception_ptr error, bool) {
        if (error) {
            try {
                std::rethrow_exception(error);
            } catch (const NetFailure &e) {
                check(!e.message().isEmpty());
            }
        }
        finished = true;
    });
    io.run();
    // The peer never waits, so every answer ends within run().
    check(finished);
    check(peer.body <= size);
    return 0;
}
