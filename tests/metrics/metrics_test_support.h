#pragma once
// A small HTTP client for the endpoint's tests: one request on a fresh
// loopback connection, the whole answer back (or what came before the
// server closed).
#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>

#include <string>

inline std::string httpExchange(unsigned short port, const std::string &request)
{
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    std::error_code error;
    socket.connect({asio::ip::make_address("127.0.0.1"), port}, error);
    if (error)
        return {};
    asio::write(socket, asio::buffer(request), error);
    std::string answer;
    char buffer[4096];
    for (;;) {
        const std::size_t n = socket.read_some(asio::buffer(buffer), error);
        answer.append(buffer, n);
        if (error)
            break;
    }
    return answer;
}

inline std::string getMetrics(unsigned short port, const std::string &extraHeaders = {})
{
    return httpExchange(port, "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders + "\r\n");
}

inline std::string statusLine(const std::string &answer)
{
    return answer.substr(0, answer.find("\r\n"));
}

inline std::string bodyOf(const std::string &answer)
{
    const std::size_t end = answer.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : answer.substr(end + 4);
}
