// Feeds arbitrary bytes to the HTTP response reader as a server's answer,
// cut into pieces the way reads would deliver them, and reads it to the end
// as the probe client does. Every input must end in an answer or in a
// message of ours, never a crash, and the body can never be longer than the
// bytes that came.
#include "check/http_response_parser.h"
#include "net/net_failure.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Pieces pieces(data, size);
    HttpResponseParser parser;
    std::string_view input;
    std::size_t body = 0;
    try {
        bool headDone = false;
        while (!headDone) {
            if (input.empty() && !pieces.next(input)) {
                parser.finishHead();
                break;
            }
            headDone = parser.feedHead(input);
        }
        (void)classifyAnswer(parser.head());
        (void)parser.head().asksToClose();
        parser.beginBody();
        while (!parser.bodyDone()) {
            if (input.empty() && !pieces.next(input)) {
                parser.finishBody();
                break;
            }
            const std::size_t before = input.size();
            const std::string_view piece = parser.takeBody(input);
            check(piece.size() <= before && before - input.size() >= piece.size());
            body += piece.size();
        }
        if (!input.empty())
            parser.takeBody(input);
    } catch (const NetFailure &e) {
        check(!e.message().isEmpty());
    }
    check(body <= size);
    return 0;
}
