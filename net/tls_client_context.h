#pragma once
// TlsClientContext: the client side's TLS settings and its memory of earlier
// sessions. TLS 1.2 at least; the server's certificate is checked against
// the system's trust store through OpenSSL's default paths (so SSL_CERT_FILE
// and SSL_CERT_DIR apply), with bounds on the chain's length and size.
//
// Sessions are kept per "host:port" so that the next connection to the same
// server resumes instead of paying a full handshake. Only sessions whose
// certificate passed the check are kept.
//
// One context serves any number of TlsStreams, one after another or at once,
// on one thread (the network thread); it must outlive them.
#include <asio/ssl/context.hpp>

#include <openssl/ssl.h>

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <utility>

enum class TlsVerification {
    // A certificate that fails the check ends the handshake.
    required,
    // A certificate that fails the check is noted, and the connection goes
    // on encrypted (as mail servers do among themselves on port 25).
    opportunistic,
};

class TlsClientContext
{
public:
    // Chains longer than this are refused: real ones have 2 to 4 certificates.
    static constexpr int kMaxChainLength = 10;
    // The server's certificate message may take at most this many bytes.
    static constexpr std::size_t kMaxCertificateBytes = std::size_t{32} * 1024;
    // How many servers' sessions are remembered.
    static constexpr std::size_t kMaxCachedSessions = 32;

    explicit TlsClientContext(TlsVerification verification = TlsVerification::required);
    ~TlsClientContext();
    TlsClientContext(const TlsClientContext &) = delete;
    TlsClientContext &operator=(const TlsClientContext &) = delete;

    TlsVerification verification() const { return verification_; }
    asio::ssl::context &native() { return context_; }

    // The session to resume for `key` ("host:port"), or null. Counted
    // reference: the caller owns one and frees it (SSL_set_session copies).
    SSL_SESSION *takeSession(const std::string &key) const;
    // Remembers `session` for `key`, replacing an older one; takes a reference.
    void storeSession(const std::string &key, SSL_SESSION *session);
    // Forgets the session for `key` (after a failed handshake).
    void forgetSession(const std::string &key);
    std::size_t cachedSessions() const { return sessions_.size(); }

    // The index under which a TlsStream's session key is kept in its SSL object.
    static int sessionKeyIndex();

    // One verifying context for every client on the calling thread (the
    // network thread): each holds the system's trust store, some 850 KiB,
    // which a thousand HTTPS monitors and the channels would otherwise hold
    // a thousand times. Its sessions are keyed by host and port, so clients
    // of one server share them as a browser's tabs do. It lives while a
    // client holds it.
    static std::shared_ptr<TlsClientContext> sharedOnThisThread();

private:
    struct SessionFree
    {
        void operator()(SSL_SESSION *session) const { SSL_SESSION_free(session); }
    };
    using SessionPtr = std::unique_ptr<SSL_SESSION, SessionFree>;

    static int onNewSession(SSL *ssl, SSL_SESSION *session);

    TlsVerification verification_;
    asio::ssl::context context_;
    // Oldest first; a handful of entries, so a linear search is cheapest.
    std::deque<std::pair<std::string, SessionPtr>> sessions_;
};
