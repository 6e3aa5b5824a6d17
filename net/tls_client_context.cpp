#include "net/tls_client_context.h"

#include <openssl/x509_vfy.h>

#include <algorithm>
#include <stdexcept>

namespace {

// The SSL_CTX's slot for its TlsClientContext, so that OpenSSL's callbacks
// find the cache.
int contextIndex()
{
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

} // namespace

TlsClientContext::TlsClientContext(TlsVerification verification)
    : verification_(verification)
    , context_(asio::ssl::context::tls_client)
{
    SSL_CTX *ctx = context_.native_handle();
    if (SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1)
        throw std::runtime_error("TLS 1.2 is not available");
    // Renegotiation and compression have had their attacks; nobody needs them.
    context_.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_compression
                         | SSL_OP_NO_RENEGOTIATION);
    std::error_code error;
    context_.set_default_verify_paths(error); // a system without a store fails each check instead
    SSL_CTX_set_verify_depth(ctx, kMaxChainLength);
    SSL_CTX_set_max_cert_list(ctx, static_cast<long>(kMaxCertificateBytes));

    // Client-side caching through our own store, keyed by host and port;
    // OpenSSL's internal store is for servers.
    SSL_CTX_set_ex_data(ctx, contextIndex(), this);
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    SSL_CTX_sess_set_new_cb(ctx, &TlsClientContext::onNewSession);
}

TlsClientContext::~TlsClientContext()
{
    SSL_CTX_sess_set_new_cb(context_.native_handle(), nullptr);
    SSL_CTX_set_ex_data(context_.native_handle(), contextIndex(), nullptr);
}

int TlsClientContext::sessionKeyIndex()
{
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

SSL_SESSION *TlsClientContext::takeSession(const std::string &key) const
{
    const auto it = std::find_if(sessions_.begin(), sessions_.end(), [&](const auto &e) { return e.first == key; });
    if (it == sessions_.end() || !SSL_SESSION_is_resumable(it->second.get()))
        return nullptr;
    SSL_SESSION_up_ref(it->second.get());
    return it->second.get();
}

void TlsClientContext::storeSession(const std::string &key, SSL_SESSION *session)
{
    SSL_SESSION_up_ref(session);
    SessionPtr owned(session);
    forgetSession(key);
    if (sessions_.size() >= kMaxCachedSessions)
        sessions_.pop_front();
    sessions_.emplace_back(key, std::move(owned));
}

void TlsClientContext::forgetSession(const std::string &key)
{
    std::erase_if(sessions_, [&](const auto &e) { return e.first == key; });
}

int TlsClientContext::onNewSession(SSL *ssl, SSL_SESSION *session)
{
    auto *self = static_cast<TlsClientContext *>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), contextIndex()));
    const auto *key = static_cast<const std::string *>(SSL_get_ex_data(ssl, sessionKeyIndex()));
    // A session whose certificate failed the check (opportunistic mode) must
    // never stand in for a checked one.
    if (self && key && !key->empty() && SSL_get_verify_result(ssl) == X509_V_OK)
        self->storeSession(*key, session);
    return 0; // we took our own reference
}

std::shared_ptr<TlsClientContext> TlsClientContext::sharedOnThisThread()
{
    thread_local std::weak_ptr<TlsClientContext> shared;
    std::shared_ptr<TlsClientContext> context = shared.lock();
    if (!context) {
        context = std::make_shared<TlsClientContext>();
        shared = context;
    }
    return context;
}
