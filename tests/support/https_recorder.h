#pragma once
// HttpsRecorder: a stand-in for a push or chat service on 127.0.0.1 (port
// 0), over TLS with a TlsTestCa certificate or over plain HTTP. It reads
// each request whole (head and Content-Length body), records it, and plays
// the next answer of its list: a status with headers and body, or silence.
// With no answer left it says 200 "{}".
//
// Its own io_context on its own thread; safe to call from the test thread.
#include "tests/support/tls_test_ca.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class HttpsRecorder
{
public:
    struct Answer
    {
        int status = 200;
        std::string headers; // extra header lines, each ending in "\r\n"
        std::string body = "{}";
        // Reads the request and then says nothing until the client goes.
        bool silent = false;
    };

    struct Request
    {
        std::string method;
        std::string target;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
        std::chrono::steady_clock::time_point at;

        // The first header of that name (any letter case), or empty.
        std::string header(const std::string &name) const;
    };

    // TLS with `certificate`, or plain HTTP without one.
    explicit HttpsRecorder(std::optional<TlsTestCertificate> certificate, std::vector<Answer> answers = {});
    ~HttpsRecorder();
    HttpsRecorder(const HttpsRecorder &) = delete;
    HttpsRecorder &operator=(const HttpsRecorder &) = delete;

    void addAnswer(Answer answer);

    std::uint16_t port() const;
    // "https://127.0.0.1:<port>" (or http://) followed by `path`.
    QString url(const QString &path = QString()) const;

    int requestCount() const;
    Request request(int index) const;
    bool waitForRequests(int count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};
