#pragma once
// readAnswer: the one loop that reads an HTTP answer through
// HttpResponseParser. The probe client runs it on its socket, and the parser
// tests and the fuzzer run it on tables of bytes, so what they test is the
// loop the user's checks go through.
//
// The peer is any object with:
//   asio::awaitable<std::string_view> receive();  // next bytes; empty when the peer closed
//   bool onHead(const ResponseHead &head);         // the head is complete; false stops
//   bool onBody(std::string_view piece);           // a piece of body; false stops
//
// It returns true when the answer was read to its end, false when the peer
// stopped it. Bytes received past the answer stay in `pending`, which also
// holds bytes received before the call. A NetFailure of the parser or of the
// peer passes through.
#include "check/http_response_parser.h"

#include <asio/awaitable.hpp>

#include <string_view>

namespace corvane {

template <typename Peer>
asio::awaitable<bool> readAnswer(HttpResponseParser &parser, std::string_view &pending, Peer &peer)
{
    bool headSeen = false;
    while (true) {
        if (!headSeen && parser.headDone()) {
            headSeen = true;
            if (!peer.onHead(parser.head()))
                co_return false;
        }
        if (parser.done())
            co_return true;
        if (pending.empty()) {
            pending = co_await peer.receive();
            if (pending.empty()) {
                // putEof() always ends the answer, or fails.
                parser.putEof();
                continue;
            }
        }
        const std::string_view piece = parser.put(pending);
        if (!piece.empty() && !peer.onBody(piece))
            co_return false;
    }
}

} // namespace corvane
