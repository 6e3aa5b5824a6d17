// The probe download as a server sees it: real loopback sockets, a scripted
// peer, and the outcome the user would read. Time limits are made short so a
// stalled peer costs a fraction of a second.
#include "check/http_probe_client.h"
#include "net/failure_kind.h"
#include "net/failure_messages.h"
#include "net/network_thread.h"
#include "net/outside_text.h"
#include "tests/support/child_process.h"
#include "tests/support/event_wait.h"
#include "tests/support/scripted_server.h"

#include <asio/error.hpp>
#include <gtest/gtest.h>

#include <QTimer>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <vector>

using corvane::FailureKind;
using corvane::kMaxQuotedOutsideText;

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using Server = ScriptedServer;

// Short limits, so a stalled or dripping peer costs a fraction of a second
// or two, and small caps, so an endless body stops after a few reads.
ProbeLimits shortLimits()
{
    // The first three limits are set by position. The deadline and the size caps below are set by
    // name.
    ProbeLimits limits{2000ms, 300ms, 200ms};
    // A 2 s deadline for the whole check ends the dripping servers. AnswerPastTheDeadline expects
    // such a check to take at least this long and less than 3.5 s.
    limits.check = 2000ms;
    // 256 KiB. The endless-body rows expect the message naming 256 KiB, while BodyExactlyAtTheCap
    // shows that 262,144 bytes still pass.
    limits.maxBody = 256 * 1024;
    // A smaller cap on what a refused answer's body may cost while it is drained.
    limits.maxRefusedBody = 64 * 1024;
    return limits;
}

// The fixed head that every request is expected to carry, byte for byte and in this order.
// request() replaces %HOST% with the Host line.
const std::string kHeaders = "Content-Type: text/html\r\n"
                             "%HOST%"
                             "Accept: text/html, */*\r\n"
                             "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n";

class ProbeClient : public ::testing::Test
{
protected:
    // `urlText` as the user types it into the URL box: without a scheme, it
    // goes to plain HTTP.
    ProbeResult get(const QString &urlText, std::shared_ptr<BodySink> sink = std::make_shared<MemorySink>())
    {
        // Stays empty until the client's callback runs. waitUntil turns the event loop meanwhile.
        std::optional<ProbeResult> result;
        client.get(urlText, std::move(sink), &context, [&](ProbeResult r) { result = std::move(r); });
        EXPECT_TRUE(waitUntil([&] { return result.has_value(); }));
        // If no outcome came, a failed result marked "no outcome" is returned, so the caller's
        // checks fail readably.
        return result.value_or(ProbeResult{false, QStringLiteral("no outcome"), {}, 0, {}});
    }

    // The request the client sends for `target` to the scripted server.
    static std::string request(const std::string &target, const std::string &host, const std::string &extra = "")
    {
        std::string headers = kHeaders;
        // 6 is the length of "%HOST%".
        headers.replace(headers.find("%HOST%"), 6, "Host: " + host + "\r\n");
        // Request line, fixed headers, optional extras such as a Cookie line, and the blank line
        // that ends the head.
        return "GET " + target + " HTTP/1.1\r\n" + headers + extra + "\r\n";
    }

    // The Host value the client must send for a loopback server: the address and the server's
    // port.
    static std::string hostOf(const Server &server) { return "127.0.0.1:" + std::to_string(server.port()); }

    // Declared before the clients that take it, so it is built before them and destroyed after
    // them.
    NetworkThread net;
    // The shared client with short limits. Tests that need other limits build their own.
    HttpProbeClient client{net, shortLimits()};
    QObject context;
};

// ---- The outcome of one answer -------------------------------------------

struct OutcomeCase
{
    // name labels the row, script drives the peer, and message is the exact text the user reads;
    // body is compared only when the download succeeds.
    const char *name;
    Server::Script script;
    bool ok;
    std::string message;
    std::string body;
};

class ProbeOutcome : public ProbeClient, public ::testing::WithParamInterface<OutcomeCase>
{
};

// Each row runs against its own scripted server and asks for "/img.jpg".
TEST_P(ProbeOutcome, IsWhatTheUserReads)
{
    const OutcomeCase &c = GetParam();
    Server server({c.script});
    auto sink = std::make_shared<MemorySink>();
    const ProbeResult result = get(server.urlText("/img.jpg"), sink);
    EXPECT_EQ(result.ok, c.ok);
    EXPECT_EQ(result.message.toStdString(), c.message);
    // Whatever the outcome, the sink never holds more than the body cap.
    EXPECT_LE(static_cast<std::uint64_t>(sink->data().size()), shortLimits().maxBody);
    if (c.ok) {
        EXPECT_EQ(sink->data().toStdString(), c.body);
    } else if (c.message.rfind("HTTP/", 0) == 0) {
        EXPECT_TRUE(sink->data().isEmpty()) << "a refused answer's body reached the sink";
    }
}

// Reads one request, sends `bytes` whole, and closes afterwards if asked, which is how a body
// without a length comes to its end.
Server::Script answer(std::string bytes, bool thenClose = false)
{
    Server::Script script{Server::readRequest(), Server::send(std::move(bytes))};
    if (thenClose)
        script.push_back(Server::close());
    return script;
}

// `head` at once, then `drip` a byte at a time, 50 ms apart: a server that
// never falls silent for long, and never finishes.
Server::Script dripping(std::string head, const std::string &drip)
{
    // After the head, 200 bytes follow, each trailed by a 50 ms pause: about 10 s in all. That is
    // far beyond the 2 s deadline, while every pause stays shorter than the 200 ms silence limit
    // used in the limit rows.
    Server::Script script = answer(std::move(head));
    for (const char c : drip) {
        script.push_back(Server::send(std::string(1, c)));
        script.push_back(Server::stall(50ms));
    }
    return script;
}

// `head`, then `piece` over and over as fast as the client takes it.
Server::Script endless(std::string head, std::string piece)
{
    Server::Script script = answer(std::move(head));
    // Sends the piece a million times. With kBlock that is about 16 GB, far past either cap.
    script.push_back(Server::send(std::move(piece), 1'000'000));
    return script;
}

// 16 KiB, which is hexadecimal 4000, the chunk size written in the chunked endless row.
const std::string kBlock(16 * 1024, 'z');

// A body whose every byte depends on its place, so a piece lost, repeated or
// overwritten between reads shows.
std::string patterned(std::size_t size)
{
    // The letter is 'a' + i % 23 + (i / 4096) % 3. The period of 23 does not divide 4096, and each
    // 4 KiB page is shifted by 0 to 2: byte 0 is 'a', while byte 4096 is 'a' + 2 + 1 = 'd'.
    std::string body(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        body[i] = static_cast<char>('a' + i % 23 + (i / 4096) % 3);
    return body;
}

// The status line shared by every successful answer.
const std::string kOk = "HTTP/1.1 200 OK\r\n";

// Notable rows. A Content-Length of 1000 with only 600 bytes before a close still succeeds with
// 600 bytes. A nonsense chunk size ends the body as a success, while a chunk cut off mid-way
// fails. A 100 Continue is skipped. A 200 that carries a Location is refused like a redirect, and
// a refused answer's message is its status line. Socket errors read as two lines: a numbered code,
// then its text. Limits name themselves: "Read timed out.", "Check timed out.", and the size cap.
INSTANTIATE_TEST_SUITE_P(
    Answers, ProbeOutcome,
    ::testing::Values(
        OutcomeCase{"Ok", answer(kOk + "Content-Length: 5\r\n\r\nhello"), true, "", "hello"},
        OutcomeCase{"ShortBodyStillSucceeds",
                    answer(kOk + "Content-Length: 1000\r\n\r\n" + std::string(600, 'x'), true), true, "",
                    std::string(600, 'x')},
        OutcomeCase{"Chunked", answer(kOk + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n"), true,
                    "", "abcde"},
        OutcomeCase{"BadChunkSizeEndsTheBody",
                    answer(kOk + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\nnonsense\r\n"), true, "", "abc"},
        OutcomeCase{"ChunkedCutOff", answer(kOk + "Transfer-Encoding: chunked\r\n\r\n9\r\nabc", true), false,
                    "Connection Closed Gracefully.", ""},
        OutcomeCase{"UntilClose", answer(kOk + "\r\nall of it", true), true, "", "all of it"},
        OutcomeCase{"NoContent", answer("HTTP/1.1 204 No Content\r\n\r\n"), true, "", ""},
        // An HTTP/2 server's first frame (SETTINGS) where the status line belongs.
        OutcomeCase{"Http2FrameInsteadOfAStatusLine", answer(std::string("\0\0\0\x04\0\0\0\0\0", 9), true), false,
                    "The server does not speak HTTP/1.1.", ""},
        OutcomeCase{"ContentLengthZero", answer(kOk + "Content-Length: 0\r\n\r\n"), true, "", ""},
        // Larger than the first read buffer, so later reads go to a bigger one.
        OutcomeCase{"LargeBodyArrivesWhole", answer(kOk + "Content-Length: 200000\r\n\r\n" + patterned(200000)), true,
                    "", patterned(200000)},
        OutcomeCase{"LargeBodyUntilClose", answer(kOk + "\r\n" + patterned(100000), true), true, "", patterned(100000)},
        OutcomeCase{"InterimContinue", answer("HTTP/1.1 100 Continue\r\n\r\n" + kOk + "Content-Length: 2\r\n\r\nok"),
                    true, "", "ok"},
        OutcomeCase{"Found", answer("HTTP/1.1 302 Found\r\nLocation: http://elsewhere/\r\nContent-Length: 0\r\n\r\n"),
                    false, "HTTP/1.1 302 Found", ""},
        OutcomeCase{"RedirectWithoutLocation", answer("HTTP/1.1 301 Moved\r\nContent-Length: 0\r\n\r\n"), false,
                    "HTTP/1.1 301 Moved", ""},
        OutcomeCase{"OkWithLocation", answer(kOk + "Location: /other\r\nContent-Length: 2\r\n\r\nhi"), false,
                    "HTTP/1.1 200 OK", ""},
        OutcomeCase{"NotModified", answer("HTTP/1.1 304 Not Modified\r\n\r\n"), false, "HTTP/1.1 304 Not Modified", ""},
        OutcomeCase{"NotFoundWithBody", answer("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot here!"), false,
                    "HTTP/1.1 404 Not Found", ""},
        OutcomeCase{"Unauthorized",
                    answer("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"x\"\r\n"
                           "Content-Length: 0\r\n\r\n"),
                    false, "HTTP/1.1 401 Unauthorized", ""},
        OutcomeCase{"ServerErrorUntilClose", answer("HTTP/1.1 500 Internal Server Error\r\n\r\noops", true), false,
                    "HTTP/1.1 500 Internal Server Error", ""},
        OutcomeCase{"NoStatusCode", answer("SSH-2.0-OpenSSH\r\n\r\n", true), false, "SSH-2.0-OpenSSH", ""},
        OutcomeCase{"RefusedBodyStalls",
                    {Server::readRequest(), Server::send("HTTP/1.1 503 Busy\r\nContent-Length: 10\r\n\r\nabc"),
                     Server::stall()},
                    false,
                    "Read Timeout",
                    ""},
        OutcomeCase{"HeadersCutOff", answer(kOk + "Content-Length: 5\r\n", true), false, "Undefined situation", ""},
        OutcomeCase{"ClosedBeforeStatusLine", answer("HTTP/1.1 2", true), false, "Connection Closed Gracefully.", ""},
        OutcomeCase{
            "ClosedWithoutAWord", {Server::readRequest(), Server::close()}, false, "Connection Closed Gracefully.", ""},
        OutcomeCase{"ResetBeforeAnswering",
                    {Server::readRequest(), Server::reset()},
                    false,
                    "Socket Error # 10054\r\nConnection reset by peer.",
                    ""},
        OutcomeCase{"ResetInTheBody",
                    {Server::readRequest(), Server::send(kOk + "Content-Length: 100\r\n\r\nabc"), Server::stall(50ms),
                     Server::reset()},
                    false,
                    "Socket Error # 10054\r\nConnection reset by peer.",
                    ""},
        OutcomeCase{"HeaderLineOfAMegabyte", answer(kOk + "X-Big: " + std::string(1 << 20, 'a') + "\r\n\r\n"), false,
                    "Max line length exceeded.", ""},
        OutcomeCase{"AMillionHeaderLines",
                    {Server::readRequest(), Server::send(kOk), Server::send("X-Line: 1\r\n", 1000000)},
                    false,
                    "Response headers too large.",
                    ""},
        OutcomeCase{"SilentServer", {Server::readRequest(), Server::stall()}, false, "Read timed out.", ""},
        OutcomeCase{"BodyStalls",
                    {Server::readRequest(), Server::send(kOk + "Content-Length: 10\r\n\r\nabc"), Server::stall()},
                    false,
                    "Read timed out.",
                    ""},
        // Servers that never fall silent long enough for a silence limit:
        // the check's deadline ends them.
        OutcomeCase{"OkBodyDrips", dripping(kOk + "Content-Length: 1000000000\r\n\r\n", std::string(200, 'x')), false,
                    "Check timed out.", ""},
        OutcomeCase{"HeadDrips", dripping(kOk, "X-Slow: " + std::string(200, 'x')), false, "Check timed out.", ""},
        // A refused answer's outcome is known at its head: the deadline ends
        // the draining of its body, and the status line is the message.
        OutcomeCase{"RefusedBodyDrips",
                    dripping("HTTP/1.1 404 Not Found\r\nContent-Length: 100000000000\r\n\r\n", std::string(200, 'x')),
                    false, "HTTP/1.1 404 Not Found", ""},
        // Endless bodies at full speed: the scratch file's cap, and the
        // cap on what a refused answer's body may cost us.
        OutcomeCase{
            "RefusedChunkedBodyDrips",
            dripping("HTTP/1.1 404 Not Found\r\nTransfer-Encoding: chunked\r\n\r\nffffff\r\n", std::string(200, 'x')),
            false, "HTTP/1.1 404 Not Found", ""},
        OutcomeCase{"EndlessOkBodyUntilClose", endless(kOk + "\r\n", kBlock), false,
                    "The answer is larger than 256 KiB; the download was stopped.", ""},
        OutcomeCase{"EndlessOkBodyChunked",
                    endless(kOk + "Transfer-Encoding: chunked\r\n\r\n", "4000\r\n" + kBlock + "\r\n"), false,
                    "The answer is larger than 256 KiB; the download was stopped.", ""},
        OutcomeCase{"HugeContentLengthOkBody", endless(kOk + "Content-Length: 100000000000\r\n\r\n", kBlock), false,
                    "The answer is larger than 256 KiB; the download was stopped.", ""},
        OutcomeCase{"BodyExactlyAtTheCap", answer(kOk + "Content-Length: 262144\r\n\r\n" + std::string(262144, 'b')),
                    true, "", std::string(262144, 'b')},
        OutcomeCase{"EndlessRefusedBody",
                    endless("HTTP/1.1 404 Not Found\r\nContent-Length: 100000000000\r\n\r\n", kBlock), false,
                    "HTTP/1.1 404 Not Found", ""},
        OutcomeCase{"EndlessRefusedBodyUntilClose", endless("HTTP/1.1 503 Busy\r\n\r\n", kBlock), false,
                    "HTTP/1.1 503 Busy", ""},
        // What the server put in its status line reaches the balloon and
        // the mail only cut to 200 characters and without control bytes.
        OutcomeCase{"LongStatusLineWithControlBytes",
                    answer("HTTP/1.1 404 \x1b[31mGone\x00\x9b\x7f\r"s + std::string(300, 'y')
                           + "\r\nContent-Length: 0\r\n\r\n"),
                    false,
                    "HTTP/1.1 404 \xEF\xBF\xBD[31mGone\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
                        + std::string(200 - 26, 'y') + "\xE2\x80\xA6",
                    ""},
        OutcomeCase{"StatusLineOfExactly200Characters",
                    answer("HTTP/1.1 404 " + std::string(187, 'n') + "\r\nContent-Length: 0\r\n\r\n"), false,
                    "HTTP/1.1 404 " + std::string(187, 'n'), ""}),
    [](const auto &row) { return std::string(row.param.name); });

// ---- The request on the wire ---------------------------------------------

TEST_F(ProbeClient, RequestBytesAreExact)
{
    // An empty 200 answer, reused for every download in this test.
    const std::string ok0 = kOk + "Content-Length: 0\r\n\r\n";
    // Three downloads over one kept connection; the fourth names the host in
    // other words, so it gets a connection of its own.
    Server server({{Server::readRequest(), Server::send(ok0), Server::readRequest(), Server::send(ok0),
                    Server::readRequest(), Server::send(ok0)},
                   answer(ok0)});
    const std::string port = std::to_string(server.port());
    // A URL as typed, and the exact request it must produce.
    struct Row
    {
        QString urlText;
        std::string request;
    };
    const Row rows[] = {
        {server.urlText("/cam/img.jpg"), request("/cam/img.jpg", hostOf(server))},
        {server.urlText("/a b.jpg"), request("/a b.jpg", hostOf(server))},
        {QStringLiteral("user:secret@") + server.urlText("/pic.jpg#top"), request("/pic.jpg", hostOf(server))},
        {QStringLiteral("LocalHost:%1\\dir\\x.png").arg(server.port()), request("/dir/x.png", "LocalHost:" + port)},
    };
    // All four downloads must succeed before the bytes are compared.
    for (const Row &row : rows)
        EXPECT_TRUE(get(row.urlText).ok) << row.urlText.toStdString();
    // Three requests on the first, kept connection and one on a new one.
    EXPECT_EQ(server.connectionCount(), 2);
    std::string all;
    for (int i = 0; i < server.connectionCount(); ++i)
        all += server.received(i);
    std::string expected;
    for (const Row &row : rows)
        expected += row.request;
    // Joining every connection's bytes in order must give exactly the four expected requests, with
    // nothing added between them.
    EXPECT_EQ(all, expected);
    // The URL's credentials never appear on the wire, not even as an Authorization header.
    EXPECT_EQ(all.find("secret"), std::string::npos);
    EXPECT_EQ(all.find("Authorization"), std::string::npos);
}

TEST_F(ProbeClient, CredentialsAreNeverSentNotEvenAfterA401)
{
    // One connection answers 401 first and then 200, so a retry with credentials would show up as
    // a changed second request.
    Server server({{Server::readRequest(),
                    Server::send("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"cam\"\r\n"
                                 "Content-Length: 0\r\n\r\n"),
                    Server::readRequest(), Server::send(kOk + "Content-Length: 0\r\n\r\n")}});
    const QString address = QStringLiteral("admin:secret@") + server.urlText("/img.jpg");
    // The first download fails with the status line. The second, to the same address, succeeds.
    EXPECT_EQ(get(address).message.toStdString(), "HTTP/1.1 401 Unauthorized");
    EXPECT_TRUE(get(address).ok);
    const std::string request1 = request("/img.jpg", hostOf(server));
    // Both requests on the connection are byte-identical: nothing was added after the 401.
    EXPECT_EQ(server.received(0), request1 + request1);
}

TEST_F(ProbeClient, HostAndPortCarryOverToTheNextAddress)
{
    // Three scripts that each close after one answer, so each download needs a connection of its
    // own.
    Server server;
    for (int i = 0; i < 3; ++i)
        server.addScript(answer(kOk + "Content-Length: 0\r\n\r\n", true));
    const std::string host = hostOf(server);
    // An explicit port other than 80 stays for an address without one, and an
    // empty host keeps the previous host.
    EXPECT_TRUE(get(server.urlText("/a")).ok);
    // No port is given, so the previous one (the server's) is used.
    EXPECT_TRUE(get(QStringLiteral("127.0.0.1/b")).ok);
    // No host either: both host and port come from the previous address.
    EXPECT_TRUE(get(QStringLiteral("/c")).ok);
    // Three connections, because each script closed its own.
    ASSERT_EQ(server.connectionCount(), 3);
    EXPECT_EQ(server.received(0), request("/a", host));
    EXPECT_EQ(server.received(1), request("/b", host));
    EXPECT_EQ(server.received(2), request("/c", host));
}

TEST_F(ProbeClient, BadPortTextFailsWithoutTouchingTheNetwork)
{
    // "8o" fails as an integer parse, and 99999 is out of the port range and reports error 10049.
    // Neither reaches the network.
    EXPECT_EQ(get(QStringLiteral("127.0.0.1:8o/x")).message.toStdString(), "'8o' is not a valid integer value");
    EXPECT_EQ(get(QStringLiteral("127.0.0.1:99999/x")).message.toStdString(),
              "Socket Error # 10049\r\nCannot assign requested address.");
}

TEST_F(ProbeClient, EmptyHostBeforeAnyDownloadIsHostNotFound)
{
    // With no earlier download there is no host to carry over.
    EXPECT_EQ(get(QStringLiteral("/img.jpg")).message.toStdString(), "Socket Error # 11001\r\nHost not found.");
}

TEST_F(ProbeClient, UnknownHostIsHostNotFound)
{
    // ".invalid" is a reserved top-level name that never resolves.
    EXPECT_EQ(get(QStringLiteral("no-such-host.invalid/img.jpg")).message.toStdString(),
              "Socket Error # 11001\r\nHost not found.");
}

TEST_F(ProbeClient, RefusedConnectionIsTwoLines)
{
    EXPECT_EQ(get(QStringLiteral("127.0.0.1:%1/img.jpg").arg(closedPort())).message.toStdString(),
              "Socket Error # 10061\r\nConnection refused.");
}

// ---- One connection across downloads -------------------------------------

TEST_F(ProbeClient, KeptConnectionCarriesTheNextDownload)
{
    // Four answers on one connection: one with a length, one chunked, a 404 with a one-byte body,
    // then a length again. The 404's body "c" must be drained so that "d" is read as the fourth
    // answer's body.
    Server server({{Server::readRequest(), Server::send(kOk + "Content-Length: 1\r\n\r\na"), Server::readRequest(),
                    Server::send(kOk + "Transfer-Encoding: chunked\r\n\r\n1\r\nb\r\n0\r\n\r\n"), Server::readRequest(),
                    Server::send("HTTP/1.1 404 Not Found\r\nContent-Length: 1\r\n\r\nc"), Server::readRequest(),
                    Server::send(kOk + "Content-Length: 1\r\n\r\nd")}});
    EXPECT_TRUE(get(server.urlText("/1")).ok);
    EXPECT_TRUE(get(server.urlText("/2")).ok);
    EXPECT_EQ(get(server.urlText("/3")).message.toStdString(), "HTTP/1.1 404 Not Found");
    auto sink = std::make_shared<MemorySink>();
    EXPECT_TRUE(get(server.urlText("/4"), sink).ok);
    EXPECT_EQ(sink->data().toStdString(), "d");
    // Everything went over one connection, refused answer included.
    EXPECT_EQ(server.connectionCount(), 1);
}

TEST_F(ProbeClient, IdleConnectionClosedByTheServerIsReplaced)
{
    // The server closes after its first answer. Waiting for its script to end makes sure the close
    // has happened before the second download reuses the idle connection.
    Server server({{Server::readRequest(), Server::send(kOk + "Content-Length: 1\r\n\r\na"), Server::close()},
                   answer(kOk + "Content-Length: 1\r\n\r\nb")});
    EXPECT_TRUE(get(server.urlText("/1")).ok);
    ASSERT_TRUE(server.waitForScriptEnd(0));
    auto sink = std::make_shared<MemorySink>();
    EXPECT_TRUE(get(server.urlText("/2"), sink).ok);
    // The body comes from the second connection's answer.
    EXPECT_EQ(sink->data().toStdString(), "b");
    EXPECT_EQ(server.connectionCount(), 2);
}

TEST_F(ProbeClient, ConnectionThatDiesOnTheNextRequestIsReplaced)
{
    // The server takes the second request and drops the connection without
    // a word, as one does that timed it out just as the request came.
    Server server({{Server::readRequest(), Server::send(kOk + "Content-Length: 1\r\n\r\na"), Server::readRequest(),
                    Server::close()},
                   answer(kOk + "Content-Length: 1\r\n\r\nb")});
    // Here the close comes only after the second request was read. The client retries on a fresh
    // connection and the download still succeeds.
    EXPECT_TRUE(get(server.urlText("/1")).ok);
    EXPECT_TRUE(get(server.urlText("/2")).ok);
    EXPECT_EQ(server.connectionCount(), 2);
}

TEST_F(ProbeClient, IdleConnectionResetByTheServerFailsOnceThenReconnects)
{
    // A reset instead of a close, on the idle connection.
    Server server({{Server::readRequest(), Server::send(kOk + "Content-Length: 1\r\n\r\na"), Server::reset()},
                   answer(kOk + "Content-Length: 1\r\n\r\nb")});
    EXPECT_TRUE(get(server.urlText("/1")).ok);
    ASSERT_TRUE(server.waitForScriptEnd(0));
    // Unlike a quiet close, a reset is reported once as the download's failure.
    EXPECT_EQ(get(server.urlText("/2")).message.toStdString(), "Socket Error # 10054\r\nConnection reset by peer.");
    // The next download connects anew and succeeds.
    EXPECT_TRUE(get(server.urlText("/3")).ok);
    EXPECT_EQ(server.connectionCount(), 2);
}

// An answer whose handling must end the kept connection.
struct CloseCase
{
    const char *name;
    std::string answer;
};

class AnswerThatEndsTheConnection : public ProbeClient, public ::testing::WithParamInterface<CloseCase>
{
};

TEST_P(AnswerThatEndsTheConnection, MakesTheClientCloseAndReconnect)
{
    // The first script answers /1. The second, on a new connection, answers /2.
    Server server({answer(GetParam().answer), answer(kOk + "Content-Length: 0\r\n\r\n")});
    get(server.urlText("/1"));
    // The client must close its side after the first answer.
    EXPECT_TRUE(server.waitForClientClose(0));
    EXPECT_TRUE(get(server.urlText("/2")).ok);
    EXPECT_EQ(server.connectionCount(), 2);
}

// Answers that end the connection: "Connection: close"; "Proxy-Connection" with extra blanks and
// capitals; a refused answer with close; more bytes than Content-Length promises, so the stream
// can no longer be trusted for the next answer; and a bad chunk size.
INSTANTIATE_TEST_SUITE_P(
    Answers, AnswerThatEndsTheConnection,
    ::testing::Values(
        CloseCase{"ConnectionClose", kOk + "Connection: close\r\nContent-Length: 1\r\n\r\na"},
        CloseCase{"ProxyConnectionClose", kOk + "Proxy-Connection:  CLOSE \r\nContent-Length: 1\r\n\r\na"},
        CloseCase{"RefusedWithClose", "HTTP/1.1 404 Not Found\r\nConnection: close\r\nContent-Length: 0\r\n\r\n"},
        CloseCase{"MoreThanContentLength", kOk + "Content-Length: 1\r\n\r\naEXTRA"},
        CloseCase{"BadChunkSize", kOk + "Transfer-Encoding: chunked\r\n\r\n1\r\na\r\n?\r\n"}),
    [](const auto &row) { return std::string(row.param.name); });

// Each server takes one download.
TEST_F(ProbeClient, ChangingTheHostClosesTheKeptConnection)
{
    Server first({answer(kOk + "Content-Length: 0\r\n\r\n")});
    Server second({answer(kOk + "Content-Length: 0\r\n\r\n")});
    EXPECT_TRUE(get(first.urlText("/")).ok);
    EXPECT_TRUE(get(second.urlText("/")).ok);
    // Going to the second server must close the connection kept to the first.
    EXPECT_TRUE(first.waitForClientClose(0));
}

// ---- Cookies -------------------------------------------------------------

TEST_F(ProbeClient, CookiesGoBackWhereTheyMatch)
{
    // A head without its final blank line, so the scripts can add cookie lines before it.
    const std::string ok0 = kOk + "Content-Length: 0\r\n";
    // session has Path /, cam has Path /cam, gone has Max-Age=0 and so expires at once, and a
    // Set-cookie2 header in odd case sets v2.
    Server server(
        {{Server::readRequest(),
          Server::send(ok0
                       + "Set-Cookie: session=abc; Path=/\r\n"
                         "Set-Cookie: cam=1; Path=/cam\r\n"
                         "Set-Cookie: gone=1; Path=/; Max-Age=0\r\n"
                         "Set-cookie2: v2=x; Version=1; Path=/\r\n\r\n"),
          Server::readRequest(), Server::send(ok0 + "\r\n"), Server::readRequest(), Server::send(ok0 + "\r\n")}});
    const std::string host = hostOf(server);
    EXPECT_TRUE(get(server.urlText("/start")).ok);
    EXPECT_TRUE(get(server.urlText("/img.jpg")).ok);
    EXPECT_TRUE(get(server.urlText("/cam/img.jpg")).ok);
    const std::string received = server.received(0);
    // /img.jpg is outside /cam, so it carries session and v2 but not cam.
    EXPECT_NE(received.find(request("/img.jpg", host, "Cookie: session=abc; v2=x\r\n")), std::string::npos) << received;
    // Under /cam all three go along, cam first: its longer path sorts ahead of the others.
    EXPECT_NE(received.find(request("/cam/img.jpg", host, "Cookie: cam=1; session=abc; v2=x\r\n")), std::string::npos)
        << received;
    // The cookie that expired at once is never sent.
    EXPECT_EQ(received.find("gone"), std::string::npos);
}

// ---- The GUI thread keeps turning ----------------------------------------

TEST_F(ProbeClient, EventLoopTurnsWhileConnectAndReadHang)
{
    // A 5 ms timer counts ticks. Any tick shows that the GUI thread's event loop kept running
    // while the download hung.
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(5);

    // The connection attempt to this listener is expected to hang until the connect limit ends it.
    UnansweredListener listener;
    // A client of its own with 300 ms limits, so each hang ends quickly.
    HttpProbeClient slow(net, ProbeLimits{300ms, 300ms, 200ms});
    std::optional<ProbeResult> result;
    slow.get(QStringLiteral("http://") + listener.urlText("/img.jpg"), std::make_shared<MemorySink>(), &context,
             [&](ProbeResult r) { result = r; });
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->message.toStdString(), "Connect timed out.");
    EXPECT_GT(ticks, 0) << "no event handled while the connection attempt hung";

    // Second phase: the connection is made, but the peer never answers.
    ticks = 0;
    Server silent({{Server::readRequest(), Server::stall()}});
    result.reset();
    slow.get(QStringLiteral("http://") + silent.urlText("/img.jpg"), std::make_shared<MemorySink>(), &context,
             [&](ProbeResult r) { result = r; });
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->message.toStdString(), "Read timed out.");
    EXPECT_GT(ticks, 0) << "no event handled while the read hung";
}

TEST_F(ProbeClient, SecondDownloadWhileOneRunsIsRefused)
{
    // The 200 ms pause keeps the first download under way while the second is asked for.
    Server server({{Server::readRequest(), Server::stall(200ms), Server::send(kOk + "Content-Length: 0\r\n\r\n")}});
    std::optional<ProbeResult> first;
    client.get(QStringLiteral("http://") + server.urlText("/"), std::make_shared<MemorySink>(), &context,
               [&](ProbeResult r) { first = r; });
    // The second request on the same client fails at once. The first still completes successfully
    // afterwards.
    EXPECT_EQ(get(server.urlText("/")).message.toStdString(), "A download is already under way.");
    ASSERT_TRUE(waitUntil([&] { return first.has_value(); }));
    EXPECT_TRUE(first->ok) << first->message.toStdString();
}

TEST_F(ProbeClient, FullDiskFailsWithTheFilesName)
{
    Server server({answer(kOk + "Content-Length: 5\r\n\r\nhello")});
    // Every write to /dev/full fails with "No space left on device".
    const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The sink is given the file's name, which is what the failure message quotes.
    const ProbeResult result = get(server.urlText("/"), std::make_shared<FileDescriptorSink>(fd, "/dev/full"));
    ::close(fd);
    EXPECT_EQ(result.message.toStdString(), "Cannot write file \"/dev/full\". No space left on device");
}

// ---- The kind of a failure, for the code that reacts to it ---------------

struct KindCase
{
    // kind is an error_code that stays empty on success. httpStatus is -1 when the status line had
    // no code and 0 when no status was read.
    const char *name;
    Server::Script script;
    std::error_code kind;
    int httpStatus;
};

class ProbeFailureKind : public ProbeClient, public ::testing::WithParamInterface<KindCase>
{
};

TEST_P(ProbeFailureKind, AndTheStatusLineRead)
{
    const KindCase &c = GetParam();
    Server server({c.script});
    const ProbeResult result = get(server.urlText("/img.jpg"));
    EXPECT_EQ(result.kind, c.kind) << result.message.toStdString();
    EXPECT_EQ(result.httpStatus, c.httpStatus);
    // ok must be true exactly when kind is empty.
    EXPECT_EQ(result.ok, !c.kind);
}

// Answer faults get FailureKind codes, while system failures keep their own: a reset stays the
// asio connection_reset, and every timeout is std::errc::timed_out. Headers cut off still report
// 200, because the status line was read. The megabyte header line reports 0, even though its
// status line says 200.
INSTANTIATE_TEST_SUITE_P(
    Answers, ProbeFailureKind,
    ::testing::Values(
        KindCase{"Ok", answer(kOk + "Content-Length: 1\r\n\r\nx"), {}, 200},
        KindCase{"NotFound", answer("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"),
                 make_error_code(FailureKind::Refused), 404},
        KindCase{"NoStatusCode", answer("SSH-2.0-OpenSSH\r\n\r\n", true), make_error_code(FailureKind::Refused), -1},
        KindCase{"Found", answer("HTTP/1.1 302 Found\r\nLocation: /x\r\nContent-Length: 0\r\n\r\n"),
                 make_error_code(FailureKind::Redirected), 302},
        KindCase{"HeadersCutOff", answer(kOk + "Content-Length: 5\r\n", true),
                 make_error_code(FailureKind::UndefinedAnswer), 200},
        KindCase{"ClosedWithoutAWord",
                 {Server::readRequest(), Server::close()},
                 make_error_code(FailureKind::ClosedByPeer),
                 0},
        KindCase{"ResetBeforeAnswering",
                 {Server::readRequest(), Server::reset()},
                 make_error_code(asio::error::connection_reset),
                 0},
        KindCase{
            "SilentServer", {Server::readRequest(), Server::stall()}, std::make_error_code(std::errc::timed_out), 0},
        KindCase{"RefusedBodyStalls",
                 {Server::readRequest(), Server::send("HTTP/1.1 503 Busy\r\nContent-Length: 10\r\n\r\nabc"),
                  Server::stall()},
                 std::make_error_code(std::errc::timed_out),
                 503},
        KindCase{"OkBodyDrips", dripping(kOk + "Content-Length: 1000000000\r\n\r\n", std::string(200, 'x')),
                 std::make_error_code(std::errc::timed_out), 200},
        KindCase{"EndlessOkBody", endless(kOk + "\r\n", kBlock), make_error_code(FailureKind::BodyTooLarge), 200},
        KindCase{"HeaderLineOfAMegabyte", answer(kOk + "X-Big: " + std::string(1 << 20, 'a') + "\r\n\r\n"),
                 make_error_code(FailureKind::LineTooLong), 0}),
    [](const auto &row) { return std::string(row.param.name); });

// A refused connection keeps the system's own error code.
TEST_F(ProbeClient, RefusedConnectionKeepsTheSystemsCode)
{
    const ProbeResult result = get(QStringLiteral("127.0.0.1:%1/img.jpg").arg(closedPort()));
    EXPECT_EQ(result.kind, make_error_code(asio::error::connection_refused));
    // No answer was read, so the status is 0.
    EXPECT_EQ(result.httpStatus, 0);
}

TEST_F(ProbeClient, AnswerPastTheDeadlineTookAboutTheDeadline)
{
    // The head drips, so only the deadline can end this check.
    Server server({dripping(kOk, "X-Slow: " + std::string(200, 'x'))});
    const ProbeResult result = get(server.urlText("/"));
    EXPECT_EQ(result.message.toStdString(), "Check timed out.");
    // elapsed is at least the 2 s deadline and under 3.5 s.
    EXPECT_GE(result.elapsed, shortLimits().check);
    EXPECT_LT(result.elapsed, shortLimits().check + 1500ms);
}

// Each limit names itself when it is the one that ran out: a server that
// falls silent meets the silence limit while the deadline is far, and
// one that keeps dripping meets the deadline, however short the silence.
struct LimitCase
{
    // Per-row silence and deadline limits, the peer's script, and the message expected.
    const char *name;
    std::chrono::milliseconds read;
    std::chrono::milliseconds check;
    Server::Script script;
    const char *message;
};

class ProbeLimitNamesItself : public ProbeClient, public ::testing::WithParamInterface<LimitCase>
{
};

TEST_P(ProbeLimitNamesItself, InTheMessage)
{
    // A client of its own with this row's read and check limits.
    ProbeLimits limits = shortLimits();
    limits.read = GetParam().read;
    limits.check = GetParam().check;
    HttpProbeClient limited(net, limits);
    Server server({GetParam().script});
    std::optional<ProbeResult> result;
    limited.get(server.urlText("/img.jpg"), std::make_shared<MemorySink>(), &context,
                [&](ProbeResult r) { result = std::move(r); });
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->message.toStdString(), GetParam().message);
    // Both limits give timed_out as the kind; only the message tells which one ran out.
    EXPECT_EQ(result->kind, std::errc::timed_out);
}

// A 200 ms silence limit with a 3 s deadline lets the silence win. A 3 s silence limit with a 300
// ms deadline lets the deadline win. Drips 50 ms apart never reach the 200 ms silence limit, so
// the 600 ms deadline ends them.
INSTANTIATE_TEST_SUITE_P(
    Limits, ProbeLimitNamesItself,
    ::testing::Values(
        LimitCase{"SilentBeforeTheAnswer", 200ms, 3000ms, {Server::readRequest(), Server::stall()}, "Read timed out."},
        LimitCase{"SilentInTheBody",
                  200ms,
                  3000ms,
                  {Server::readRequest(), Server::send(kOk + "Content-Length: 10\r\n\r\nabc"), Server::stall()},
                  "Read timed out."},
        LimitCase{"SilentPastTheDeadline", 3000ms, 300ms, {Server::readRequest(), Server::stall()}, "Check timed out."},
        LimitCase{"Dripping", 200ms, 600ms, dripping(kOk + "Content-Length: 1000\r\n\r\n", std::string(200, 'x')),
                  "Check timed out."}),
    [](const auto &row) { return std::string(row.param.name); });

TEST_F(ProbeClient, ConnectCutShortByTheDeadlineKeepsItsText)
{
    // Connect allows 10 s, but the deadline is 300 ms.
    ProbeLimits limits = shortLimits();
    limits.connect = 10s;
    limits.check = 300ms;
    HttpProbeClient slow(net, limits);
    UnansweredListener listener;
    std::optional<ProbeResult> result;
    slow.get(QStringLiteral("http://") + listener.urlText("/img.jpg"), std::make_shared<MemorySink>(), &context,
             [&](ProbeResult r) { result = r; });
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    // Cut short by the deadline, the connect attempt still reports its own text, not "Check timed
    // out.".
    EXPECT_EQ(result->message.toStdString(), "Connect timed out.");
    EXPECT_EQ(result->kind, std::errc::timed_out);
}

// ---- The host -------------------------------------------------------------

// A host written as numbers is four decimal numbers, or refused before any
// lookup: the resolver would take "0300" as octal and go elsewhere.
TEST_F(ProbeClient, HostWrittenAsNumbersIsDecimalOrRefused)
{
    // A single answer, so only one of the three addresses may reach the server.
    Server server({answer(kOk + "Content-Length: 2\r\n\r\nok")});
    const QString port = QString::number(server.port());
    // Leading zeros are read as decimal: 0127.000.0.001 is 127.0.0.1.
    EXPECT_TRUE(get(QStringLiteral("0127.000.0.001:%1/x.gif").arg(port)).ok);
    // Read as decimal, 0300 is 300, which is over 255, so the host is refused.
    const ProbeResult refused = get(QStringLiteral("1.2.3.0300:%1/x.gif").arg(port));
    EXPECT_EQ(refused.message.toStdString(),
              "The host \"1.2.3.0300\" is written as numbers but is no IPv4 address: write four whole numbers from "
              "0 to 255 with dots between them.");
    EXPECT_EQ(refused.kind, make_error_code(FailureKind::InvalidAddress));
    // A two-part form such as "127.1" is refused as well.
    EXPECT_EQ(get(QStringLiteral("127.1:%1/x.gif").arg(port)).kind, make_error_code(FailureKind::InvalidAddress));
    // Only the first address connected.
    EXPECT_EQ(server.connectionCount(), 1);
}

// A name server that never answers (preloaded into a child run): the
// lookup ends at the check's deadline with its own text.
TEST(ProbeLookup, EndsAtTheChecksDeadline)
{
    // The test body runs only when inChildProcess returns true, with the stalling lookup library
    // preloaded. The sanitizer option stops its check that its runtime is loaded first, which the
    // preload would break.
    if (!inChildProcess({{QStringLiteral("LD_PRELOAD"), QStringLiteral(STALLED_LOOKUP_LIBRARY)},
                         {QStringLiteral("ASAN_OPTIONS"), QStringLiteral("verify_asan_link_order=0")}}))
        return;
    NetworkThread net;
    QObject context;
    ProbeLimits limits = shortLimits();
    // A 400 ms deadline; the lookup must end between 400 ms and 1.5 s.
    limits.check = 400ms;
    HttpProbeClient client(net, limits);
    std::optional<ProbeResult> result;
    client.get(QStringLiteral("silent.invalid/x.gif"), std::make_shared<MemorySink>(), &context,
               [&](ProbeResult r) { result = std::move(r); });
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, 10s));
    EXPECT_EQ(result->message.toStdString(), "Host lookup timed out.");
    EXPECT_EQ(result->kind, std::errc::timed_out);
    EXPECT_GE(result->elapsed, 400ms);
    EXPECT_LT(result->elapsed, 1500ms);
}

// ---- A URL that would smuggle a header or a request ----------------------

struct UrlCase
{
    // The path after the server's address, with a control character in it, and the message with
    // "#" standing where the position goes.
    const char *name;
    std::string path; // after "127.0.0.1:<port>"
    std::string message;
};

class UrlWithControlCharacter : public ProbeClient, public ::testing::WithParamInterface<UrlCase>
{
};

TEST_P(UrlWithControlCharacter, EndsTheCheckBeforeAnyConnection)
{
    Server server({answer(kOk + "Content-Length: 0\r\n\r\n")});
    // The path is built with its explicit size, so an embedded NUL survives the conversion.
    const QString urlText
        = server.urlText() + QString::fromUtf8(GetParam().path.data(), qsizetype(GetParam().path.size()));
    const ProbeResult result = get(urlText);
    EXPECT_FALSE(result.ok);
    // Positions count from the URL text's first character, as the user typed it.
    const std::string position = std::to_string(static_cast<std::size_t>(server.urlText().size())
                                                + GetParam().path.find_first_of("\r\n\0\x01\x1b\x7f"s) + 1);
    // The "#" is replaced by the 1-based position: the length of the server's part, plus the first
    // control character's index in the path, plus 1.
    std::string expected = GetParam().message;
    expected.replace(expected.find('#'), 1, position);
    EXPECT_EQ(result.message.toStdString(), expected);
    EXPECT_EQ(result.kind, make_error_code(FailureKind::ControlCharacter));
    // No connection was made.
    EXPECT_EQ(server.connectionCount(), 0);
    // Nothing of the URL stays behind to spoil the next check.
    EXPECT_TRUE(get(server.urlText("/ok.gif")).ok);
    // The next check sends exactly its own request.
    EXPECT_EQ(server.received(0), request("/ok.gif", hostOf(server)));
}

// Control characters are named CR, LF, NUL, DEL and ESC, or as a U+ code otherwise. In the
// injection row the CR comes first, so it is the one named. The fragment is checked too.
INSTANTIATE_TEST_SUITE_P(
    Urls, UrlWithControlCharacter,
    ::testing::Values(
        UrlCase{"CrLfInjection",
                "/x.gif HTTP/1.1\r\nHost: injected.example\r\nX-Injected: yes\r\n\r\nGET /smuggled.gif",
                "The URL holds a control character (CR) at position #; nothing was sent."},
        UrlCase{"LfAlone", "/a\nb.gif", "The URL holds a control character (LF) at position #; nothing was sent."},
        UrlCase{"Nul", "/a\0b.gif"s, "The URL holds a control character (NUL) at position #; nothing was sent."},
        UrlCase{"OtherC0", "/a\x01.gif", "The URL holds a control character (U+0001) at position #; nothing was sent."},
        UrlCase{"Del", "/a\x7f.gif", "The URL holds a control character (DEL) at position #; nothing was sent."},
        UrlCase{"InTheFragment", "/a.gif#x\x1b",
                "The URL holds a control character (ESC) at position #; nothing was sent."}),
    [](const auto &row) { return std::string(row.param.name); });

// The position points into the URL box's text whatever scheme the user
// typed in front, in any letter case, or none.
struct TypedScheme
{
    // A scheme prefix typed before the address, possibly empty.
    const char *name;
    const char *scheme;
};

class ControlCharacterPosition : public ProbeClient, public ::testing::WithParamInterface<TypedScheme>
{
};

TEST_P(ControlCharacterPosition, CountsInTheTextAsTyped)
{
    Server server({answer(kOk + "Content-Length: 0\r\n\r\n")});
    const QString typed = QString::fromLatin1(GetParam().scheme) + server.urlText("/a\nb.gif");
    const ProbeResult result = get(typed);
    // The expected text comes from FailureMessages itself, with the position counted in the typed
    // text, scheme included, plus 1.
    EXPECT_EQ(
        result.message.toStdString(),
        corvane::FailureMessages::controlCharacterInUrl(u'\n', typed.indexOf(QLatin1Char('\n')) + 1).toStdString());
    // Confirms that the index found really points at the LF.
    EXPECT_EQ(typed.at(typed.indexOf(QLatin1Char('\n'))), QLatin1Char('\n'));
    EXPECT_EQ(server.connectionCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Schemes, ControlCharacterPosition,
                         ::testing::Values(TypedScheme{"None", ""}, TypedScheme{"Http", "http://"},
                                           TypedScheme{"HttpInCapitals", "HTTP://"},
                                           TypedScheme{"HttpMixedCase", "Http://"}, TypedScheme{"Https", "https://"},
                                           TypedScheme{"HttpsInCapitals", "HTTPS://"}),
                         [](const auto &row) { return std::string(row.param.name); });

TEST_F(ProbeClient, ControlCharacterPositionWithASchemeIsTheTypedOne)
{
    EXPECT_EQ(get(QStringLiteral("HTTP://a\rb/x.gif")).message.toStdString(),
              "The URL holds a control character (CR) at position 9; nothing was sent.");
    EXPECT_EQ(get(QStringLiteral("a\rb/x.gif")).message.toStdString(),
              "The URL holds a control character (CR) at position 2; nothing was sent.");
}

TEST_F(ProbeClient, ControlCharacterInTheHostEndsTheCheckBeforeAnyLookup)
{
    const ProbeResult result = get(QStringLiteral("127.0.0.1\r\n.example/x.gif"));
    EXPECT_EQ(result.message.toStdString(), "The URL holds a control character (CR) at position 10; nothing was sent.");
}

// ---- Cookies a server cannot grow without end ----------------------------

TEST_F(ProbeClient, CookieFloodKeepsTheNewestFiftyPerHost)
{
    // Each answer sets 60 new cookies; the jar keeps the 50 newest, so the
    // request that follows carries the last 50 of them, however long it goes on.
    const std::string ok0 = kOk + "Content-Length: 0\r\n";
    // Sixty Set-Cookie lines per round, named r<round>c<i>, each with a 100-byte value and Path /.
    const auto flood = [&](int round) {
        std::string headers;
        for (int i = 0; i < 60; ++i)
            headers += "Set-Cookie: r" + std::to_string(round) + "c" + std::to_string(i) + "=" + std::string(100, 'v')
                + "; Path=/\r\n";
        return ok0 + headers + "\r\n";
    };
    // Thirty flooding answers, then one plain answer, over 31 downloads on one connection.
    constexpr int kRounds = 30;
    Server::Script script;
    for (int round = 0; round < kRounds; ++round) {
        script.push_back(Server::readRequest());
        script.push_back(Server::send(flood(round)));
    }
    script.push_back(Server::readRequest());
    script.push_back(Server::send(ok0 + "\r\n"));
    Server server({script});
    for (int round = 0; round <= kRounds; ++round)
        ASSERT_TRUE(get(server.urlText("/img.jpg")).ok) << round;

    std::string expected;
    // The expected Cookie line: cookies 10 to 59 of round 29, which are the newest 50 of its 60,
    // in the order they were set and joined by "; ".
    for (int i = 10; i < 60; ++i)
        expected
            += std::string(expected.empty() ? "" : "; ") + "r29c" + std::to_string(i) + "=" + std::string(100, 'v');
    const std::string received = server.received(0);
    // The last request on the connection, from its final "GET ".
    const std::string last = received.substr(received.rfind("GET "));
    EXPECT_EQ(last, request("/img.jpg", hostOf(server), "Cookie: " + expected + "\r\n"));
}

TEST_F(ProbeClient, CookieOverFourKibibytesOrWithControlBytesIsNotKept)
{
    // An empty 200 head without its final blank line, so Set-Cookie lines can follow.
    const std::string ok0 = kOk + "Content-Length: 0\r\n";
    // Name and value together: "a" and 4095 bytes is 4096, the most kept.
    Server server({{Server::readRequest(),
                    Server::send(ok0 + "Set-Cookie: a=" + std::string(4095, 'k') + "\r\nSet-Cookie: b="
                                 + std::string(4096, 'k') + "\r\nSet-Cookie: c=x\ry\r\nSet-Cookie: d=\x1b[0m\r\n\r\n"),
                    Server::readRequest(), Server::send(ok0 + "\r\n")}});
    EXPECT_TRUE(get(server.urlText("/")).ok);
    // The second request carries only "a". "b" is 1 + 4096 = 4097 bytes, over the cap; "c" holds a
    // CR, and "d" holds an ESC.
    EXPECT_TRUE(get(server.urlText("/")).ok);
    const std::string received = server.received(0);
    EXPECT_EQ(received.substr(received.rfind("GET ")),
              request("/", hostOf(server), "Cookie: a=" + std::string(4095, 'k') + "\r\n"));
}

// ---- Bounds that hold over many checks -----------------------------------

int openDescriptors()
{
    // Counts the entries in /proc/self/fd. The iterator's own descriptor is counted the same way
    // in both measurements.
    return static_cast<int>(
        std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator()));
}

TEST_F(ProbeClient, HostileAnswersLeaveDescriptorsAndHeapFlat)
{
    // Four hostile peers: an endless body of a successful answer, an endless refused body, a
    // megabyte header line, and a million header lines.
    const std::vector<Server::Script> hostile = {
        endless(kOk + "\r\n", kBlock),
        endless("HTTP/1.1 404 Not Found\r\nContent-Length: 100000000000\r\n\r\n", kBlock),
        answer(kOk + "X-Big: " + std::string(1 << 20, 'a') + "\r\n\r\n"),
        {Server::readRequest(), Server::send(kOk), Server::send("X-Line: 1\r\n", 1000000)},
    };
    const auto round = [&] {
        for (const Server::Script &script : hostile) {
            // Each server lives only for its download, so its sockets are gone before the count.
            Server server({script});
            EXPECT_FALSE(get(server.urlText("/")).ok);
        }
    };
    round(); // warm up: the first round allocates what every round reuses
    const int descriptors = openDescriptors();
    // uordblks is the number of bytes glibc has handed out in allocated chunks.
    const std::size_t heap = mallinfo2().uordblks;
    for (int i = 0; i < 5; ++i)
        round();
    EXPECT_EQ(openDescriptors(), descriptors);
    // Five more rounds may leave at most 1 MiB more in use.
    EXPECT_LT(mallinfo2().uordblks, heap + 1024 * 1024);
}

// A program with a thousand monitors has a thousand clients, nearly all of
// them between downloads: what they hold then is what the program holds.
TEST_F(ProbeClient, ClientsBetweenDownloadsHoldNoReadBuffer)
{
    // Fifty clients, each kept alive after its download.
    constexpr int kClients = 50;
    // Large enough for the clients to use their large reads. The server
    // closes, so that its side of each connection is gone when we count.
    const Server::Script script = {Server::readRequest(), Server::send(kOk + "Content-Length: 102400\r\n\r\n"),
                                   Server::send(std::string(1024, 'b'), 100), Server::close()};
    // One script per connection, all alike.
    std::vector<Server::Script> scripts(kClients, script);
    Server server(scripts);
    std::vector<std::unique_ptr<HttpProbeClient>> clients;
    const auto heapInUse = [] {
        const struct mallinfo2 info = mallinfo2();
        // hblkhd adds blocks glibc maps on their own, where large buffers go, so a read buffer
        // kept that way still counts.
        return info.uordblks + info.hblkhd;
    };
    const std::size_t before = heapInUse();
    // The bound checked afterwards is 50 × 8 KiB = 400 KiB for all the idle clients together.
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<HttpProbeClient>(net, shortLimits()));
        std::optional<ProbeResult> result;
        // DiscardSink, so the body's bytes are not held anywhere.
        clients.back()->get(server.urlText("/"), std::make_shared<DiscardSink>(), &context,
                            [&](ProbeResult r) { result = std::move(r); });
        ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
        EXPECT_TRUE(result->ok) << result->message.toStdString();
    }
    // Each keeps its connection, cookies and settings: a few KiB, no buffer.
    EXPECT_LT(heapInUse() - before, std::size_t{kClients} * 8 * 1024);
}

// ---- The real limits -----------------------------------------------------

TEST(ProbeLimits, RealValues)
{
    const ProbeLimits limits;
    // The connect and silence limits are two minutes each, and the refused-body limit is 2 s.
    EXPECT_EQ(limits.connect, 120s);
    EXPECT_EQ(limits.read, 120s);
    EXPECT_EQ(limits.refusedBody, 2s);
    // A five-minute deadline, which is more than connect and read together.
    EXPECT_EQ(limits.check, 300s);
    // The deadline leaves room for the others, so each can run out first.
    EXPECT_GT(limits.check, limits.connect + limits.read);
    // 64 MiB, that is 67,108,864 bytes.
    EXPECT_EQ(limits.maxBody, 64u * 1024 * 1024);
    EXPECT_EQ(limits.maxRefusedBody, 1024u * 1024);
    // At most 50 cookies per host, each of at most 4096 bytes of name and value.
    EXPECT_EQ(limits.maxCookiesPerHost, 50);
    EXPECT_EQ(limits.maxCookieBytes, 4096u);
    // Quoted outside text is cut to 200 characters.
    EXPECT_EQ(kMaxQuotedOutsideText, 200);
    // bodyTooLarge states the cap in MiB here, as it states 256 KiB under the short limits.
    EXPECT_EQ(corvane::FailureMessages::bodyTooLarge(limits.maxBody).toStdString(),
              "The answer is larger than 64 MiB; the download was stopped.");
}

} // namespace
