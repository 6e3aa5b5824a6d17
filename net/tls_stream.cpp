/*
 * Runs a TLS client connection on asio's ssl::stream. handshake() first sets host checking, SNI,
 * ALPN and a cached session on the SSL object through prepare(), then races the handshake against
 * a timer. A failure goes to failHandshake(), which throws; a success is reported by describe().
 * During the handshake OpenSSL calls onVerify(), which records the first certificate failure in
 * problem_, and failHandshake(), describe() and problemText() read that record afterwards.
 * readSome(), writeAll() and shutdown() carry the data phase and set cut_ or broken_, and the
 * destructor uses broken_ to decide whether the session stays resumable.
 */
#include "net/tls_stream.h"

#include "net/completion_token.h"
#include "net/net_failure.h"
#include "net/race_timer.h"
#include "net/socket_error.h"
#include "net/tls_error.h"
#include "net/tls_messages.h"

#include <asio/error.hpp>
#include <asio/ip/address.hpp>
#include <asio/ssl/error.hpp>
#include <asio/write.hpp>

#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <ctime>

using corvane::certificateTime;
using corvane::raceTimer;
using corvane::socketErrorMessage;
using corvane::TlsError;

using std::chrono::milliseconds;

namespace {

// The names a certificate was issued for, as many as fit in a message.
constexpr int kNamesShown = 4;
// shortened() cuts a name longer than this: a 100-character name keeps its first 64 characters
// plus "...".
constexpr qsizetype kNameLength = 64;

int reasonOf(const std::error_code &error)
{
    // The int in an asio ssl error holds OpenSSL's packed code. Going through unsigned int first
    // keeps a negative int from sign-extending when it widens to unsigned long, so ERR_GET_REASON
    // reads the same bits OpenSSL produced.
    return ERR_GET_REASON(static_cast<unsigned long>(static_cast<unsigned int>(error.value())));
}

// OpenSSL's words for an error, without the "error:0A00010B:SSL routines::" prefix.
QString libraryReason(const std::error_code &error)
{
    const char *reason = ERR_reason_error_string(static_cast<unsigned long>(static_cast<unsigned int>(error.value())));
    // When OpenSSL has no text for the code (a null result), asio's own message for the error is
    // used instead.
    return reason ? QString::fromLatin1(reason) : QString::fromStdString(error.message());
}

// OpenSSL's words for one of its SSL_R_* reasons.
QString libraryReason(int sslReason)
{
    // Rebuilds a full packed code in the SSL library from a bare SSL_R_* reason, so that
    // ERR_reason_error_string can look it up. When it finds no text, the reason's number is shown.
    const unsigned long packed = ERR_PACK(ERR_LIB_SSL, 0, static_cast<unsigned long>(sslReason));
    const char *reason = ERR_reason_error_string(packed);
    return reason ? QString::fromLatin1(reason) : QString::number(sslReason);
}

bool isSslError(const std::error_code &error)
{
    // Only this category carries OpenSSL codes. Socket errors come in other categories and are
    // worded by socketErrorMessage instead.
    return error.category() == asio::error::get_ssl_category();
}

QString shortened(QString name)
{
    if (name.size() > kNameLength)
        name = name.left(kNameLength) + QStringLiteral("...");
    return name;
}

// The DNS names and IP addresses of a certificate, or its common name when
// it lists none.
QString namesOf(X509 *certificate)
{
    QStringList names;
    bool more = false;
    // Returns a freshly decoded stack that this function owns and frees below with
    // GENERAL_NAMES_free; it is null when the certificate has no subjectAltName extension.
    auto *altNames
        = static_cast<GENERAL_NAMES *>(X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr));
    if (altNames) {
        for (int i = 0; i < sk_GENERAL_NAME_num(altNames); ++i) {
            const GENERAL_NAME *name = sk_GENERAL_NAME_value(altNames, i);
            QString text;
            // Entries of any other type leave text empty and are skipped.
            if (name->type == GEN_DNS) {
                const ASN1_STRING *dns = name->d.dNSName;
                // The length is passed explicitly because ASN.1 string data need not end in a zero
                // byte.
                text = QString::fromLatin1(reinterpret_cast<const char *>(ASN1_STRING_get0_data(dns)),
                                           ASN1_STRING_length(dns));
            } else if (name->type == GEN_IPADD) {
                const ASN1_STRING *ip = name->d.iPAddress;
                const unsigned char *bytes = ASN1_STRING_get0_data(ip);
                // Four bytes are printed as dotted IPv4 and sixteen through asio's IPv6
                // formatting; any other length is skipped.
                if (ASN1_STRING_length(ip) == 4) {
                    text = QStringLiteral("%1.%2.%3.%4").arg(bytes[0]).arg(bytes[1]).arg(bytes[2]).arg(bytes[3]);
                } else if (ASN1_STRING_length(ip) == 16) {
                    asio::ip::address_v6::bytes_type v6;
                    std::copy(bytes, bytes + 16, v6.begin());
                    text = QString::fromStdString(asio::ip::address_v6(v6).to_string());
                }
            }
            if (text.isEmpty())
                continue;
            // The limit is tested before the append, so a fifth readable name only sets more. With
            // six DNS names, the first four are joined and ", ..." follows them.
            if (names.size() == kNamesShown) {
                more = true;
                break;
            }
            names << shortened(text);
        }
        GENERAL_NAMES_free(altNames);
    }
    // The common name is a fallback used only when the extension yields no readable entry. The
    // call returns the text's length, or -1 when the field is absent, so a result above 0 means a
    // non-empty name.
    if (names.isEmpty()) {
        char common[256] = {};
        if (X509_NAME_get_text_by_NID(X509_get_subject_name(certificate), NID_commonName, common, sizeof common) > 0)
            names << shortened(QString::fromUtf8(common));
    }
    QString list = names.join(QStringLiteral(", "));
    if (more)
        list += QStringLiteral(", ...");
    return list;
}

QString dateText(const QDateTime &time)
{
    // An invalid time, which certificateTime returns for a null or unreadable field, becomes a
    // phrase that still reads well inside the message.
    return time.isValid() ? time.toString(QStringLiteral("yyyy-MM-dd")) : QStringLiteral("an unreadable date");
}

} // namespace

namespace corvane {

QDateTime certificateTime(const ASN1_TIME *time)
{
    std::tm parts{};
    // ASN1_TIME_to_tm returns 1 on success. std::tm counts years from 1900 and months from 0,
    // hence the two offsets below.
    if (!time || ASN1_TIME_to_tm(time, &parts) != 1)
        return {};
    return QDateTime(QDate(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday),
                     QTime(parts.tm_hour, parts.tm_min, parts.tm_sec), Qt::UTC);
}

} // namespace corvane

TlsStream::TlsStream(asio::ip::tcp::socket socket, TlsClientContext &context)
    : context_(context)
    , stream_(std::move(socket), context.native())
{
}

TlsStream::~TlsStream()
{
    // The destructor body runs before stream_ is destroyed, so the SSL object is still alive here.
    SSL *ssl = stream_.native_handle();
    // The session callback may still run while OpenSSL frees the SSL object.
    SSL_set_ex_data(ssl, TlsClientContext::sessionKeyIndex(), nullptr);
    // OpenSSL marks the session of a connection freed without a TLS close
    // as not resumable. Servers close idle connections without one all the
    // time, and that is no reason to pay a full handshake next time; a
    // connection that broke on bad records keeps that penalty.
    if (!broken_)
        SSL_set_shutdown(ssl, SSL_SENT_SHUTDOWN | SSL_RECEIVED_SHUTDOWN);
}

asio::awaitable<TlsPeer> TlsStream::handshake(const std::string &host, std::uint16_t port, milliseconds limit,
                                              std::vector<std::string> alpn, QString timeoutText)
{
    host_ = host;
    // For host "a.test" and port 443, the key is "a.test:443". The same host on another port gets
    // a separate cache entry.
    sessionKey_ = host + ':' + std::to_string(port);
    // This must run before async_handshake, because SNI, the verify parameters, ALPN and the
    // session have to be on the SSL object before the ClientHello is sent.
    prepare(host, alpn);
    if (timeoutText.isEmpty())
        timeoutText = corvane::TlsMessages::handshakeTimedOut();
    auto [error] = co_await raceTimer(stream_.async_handshake(asio::ssl::stream_base::client, corvane::kAwaitTuple),
                                      limit, timeoutText, make_error_code(TlsError::handshakeTimedOut));
    // Marking the stream broken leaves its session non-resumable in the destructor. Forgetting the
    // cached session makes the next connection to this key start with a full handshake.
    // failHandshake always throws, so describe() runs only after a successful handshake.
    if (error) {
        broken_ = true;
        context_.forgetSession(sessionKey_);
        failHandshake(error);
    }
    co_return describe();
}

void TlsStream::prepare(const std::string &host, const std::vector<std::string> &alpn)
{
    SSL *ssl = stream_.native_handle();
    // These parameters belong to this SSL object, so the host settings below do not touch the
    // shared context.
    X509_VERIFY_PARAM *param = SSL_get0_param(ssl);
    // Rejects partial wildcards such as "w*.a.test", while a whole-label "*.a.test" can still
    // match.
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    std::error_code notAnAddress;
    // Succeeds only for an IPv4 or IPv6 literal. The error_code overload reports a name without
    // throwing.
    asio::ip::make_address(host, notAnAddress);
    if (!notAnAddress) {
        // An IP literal is checked against the certificate's IP addresses,
        // and never sent as a server name (RFC 6066, section 3).
        X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str());
    } else {
        // SSL_set_tlsext_host_name() without the macro's C cast.
        SSL_ctrl(ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name, const_cast<char *>(host.c_str()));
        X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size());
    }

    // ALPN's wire form puts a one-byte length before each name, so {"h2", "http/1.1"} becomes
    // "\x02h2\x08http/1.1". Empty names and names over 255 bytes cannot carry such a length and
    // are dropped.
    if (!alpn.empty()) {
        std::string wire;
        for (const std::string &protocol : alpn) {
            if (protocol.empty() || protocol.size() > 255)
                continue;
            wire += static_cast<char>(protocol.size());
            wire += protocol;
        }
        SSL_set_alpn_protos(ssl, reinterpret_cast<const unsigned char *>(wire.data()),
                            static_cast<unsigned int>(wire.size()));
    }

    // Stores a pointer to sessionKey_ in the context's slot, so the session callback can tell
    // which key a new session belongs to. onVerify may later empty this key.
    SSL_set_ex_data(ssl, TlsClientContext::sessionKeyIndex(), &sessionKey_);
    if (SSL_SESSION *session = context_.takeSession(sessionKey_)) {
        // SSL_set_session takes its own reference, so the reference takeSession returned is
        // released right after.
        SSL_set_session(ssl, session);
        SSL_SESSION_free(session);
    }

    // With verify_peer, a false from the callback ends the handshake; the callback decides for
    // each certificate.
    stream_.set_verify_mode(asio::ssl::verify_peer);
    // The lambda captures this, which is one reason TlsStream can be neither copied nor moved.
    stream_.set_verify_callback([this](bool preverified, asio::ssl::verify_context &store) {
        return onVerify(preverified, store.native_handle());
    });
}

bool TlsStream::onVerify(bool preverified, X509_STORE_CTX *store)
{
    // OpenSSL calls this for each certificate in the chain and again for each error. A certificate
    // that already passed is accepted unchanged.
    if (preverified)
        return true;
    if (problem_.code == 0) {
        // The first failure is the one that explains the others.
        problem_.code = X509_STORE_CTX_get_error(store);
        // The current certificate is the one at the failing depth, so the dates and names recorded
        // belong to it, which need not be the leaf. Names are collected only for a mismatch, the
        // one case whose message shows them.
        if (X509 *certificate = X509_STORE_CTX_get_current_cert(store)) {
            problem_.notBefore = certificateTime(X509_get0_notBefore(certificate));
            problem_.notAfter = certificateTime(X509_get0_notAfter(certificate));
            if (problem_.code == X509_V_ERR_HOSTNAME_MISMATCH || problem_.code == X509_V_ERR_IP_ADDRESS_MISMATCH)
                problem_.names = namesOf(certificate);
        }
    }
    // In required mode, returning false stops the handshake, and failHandshake then reports the
    // recorded problem.
    if (context_.verification() == TlsVerification::required)
        return false;
    // Go on encrypted, but never keep this session for a checked connection.
    sessionKey_.clear();
    return true;
}

void TlsStream::failHandshake(const std::error_code &error)
{
    // A recorded certificate failure takes precedence over the generic handshake error it causes,
    // so the caller gets the specific kind. In opportunistic mode onVerify accepted the
    // certificate, so an error there is classified below.
    if (problem_.code != 0 && context_.verification() == TlsVerification::required) {
        std::error_code kind;
        const QString text = problemText(kind);
        throw NetFailure(text, kind);
    }
    // Either error means the peer closed TCP before the handshake finished.
    if (error == asio::error::eof || error == asio::ssl::error::stream_truncated)
        throw NetFailure(corvane::TlsMessages::closedDuringHandshake(), TlsError::closedDuringHandshake);
    if (!isSslError(error))
        throw NetFailure(socketErrorMessage(error), error);

    // The reason part of OpenSSL's packed code picks the message.
    switch (reasonOf(error)) {
    case SSL_R_WRONG_VERSION_NUMBER:
    case SSL_R_UNKNOWN_PROTOCOL:
    case SSL_R_PACKET_LENGTH_TOO_LONG:
    case SSL_R_RECORD_LENGTH_MISMATCH:
    case SSL_R_HTTP_REQUEST:
    case SSL_R_HTTPS_PROXY_REQUEST:
        // Something answered the ClientHello with bytes that are no TLS
        // record: typically an HTTP or SMTP server on the port.
        throw NetFailure(corvane::TlsMessages::notTls(), TlsError::notTls);
    case SSL_R_TLSV1_ALERT_NO_APPLICATION_PROTOCOL:
        // The server speaks none of the protocols offered by ALPN.
        throw NetFailure(corvane::TlsMessages::handshakeFailed(libraryReason(error)), TlsError::noApplicationProtocol);
    case SSL_R_UNSUPPORTED_PROTOCOL:
    case SSL_R_TLSV1_ALERT_PROTOCOL_VERSION:
        throw NetFailure(corvane::TlsMessages::protocolTooOld(), TlsError::protocolTooOld);
    // Means the server's certificate message went over the context's limit; 32768 / 1024 gives the
    // "32 KiB" shown.
    case SSL_R_EXCESSIVE_MESSAGE_SIZE:
        throw NetFailure(
            corvane::TlsMessages::certificatesTooLarge(static_cast<int>(TlsClientContext::kMaxCertificateBytes / 1024)),
            TlsError::certificatesTooLarge);
    case SSL_R_CERTIFICATE_VERIFY_FAILED: {
        // The verify result stored on the SSL object supplies OpenSSL's words for the failure.
        const long result = SSL_get_verify_result(stream_.native_handle());
        throw NetFailure(
            corvane::TlsMessages::certificateRejected(QString::fromLatin1(X509_verify_cert_error_string(result))),
            TlsError::certificateRejected);
    }
    default:
        throw NetFailure(corvane::TlsMessages::handshakeFailed(libraryReason(error)), TlsError::handshakeFailed);
    }
}

QString TlsStream::problemText(std::error_code &kind) const
{
    // Turns the recorded X509_V_ERR_* code into a TlsError kind and a message, both from one
    // switch so they cannot disagree. describe() uses it in opportunistic mode, failHandshake() in
    // required mode.
    switch (problem_.code) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
        kind = TlsError::certificateExpired;
        return corvane::TlsMessages::certificateExpired(dateText(problem_.notAfter));
    case X509_V_ERR_CERT_NOT_YET_VALID:
        kind = TlsError::certificateNotYetValid;
        return corvane::TlsMessages::certificateNotYetValid(dateText(problem_.notBefore));
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        kind = TlsError::certificateNameMismatch;
        return corvane::TlsMessages::certificateNameMismatch(QString::fromStdString(host_), problem_.names);
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        kind = TlsError::selfSigned;
        return corvane::TlsMessages::selfSigned();
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN: // a root this system does not trust
        kind = TlsError::unknownIssuer;
        return corvane::TlsMessages::unknownIssuer();
    case X509_V_ERR_CERT_CHAIN_TOO_LONG:
        kind = TlsError::chainTooLong;
        // The message quotes the context's limit, not the chain's actual length.
        return corvane::TlsMessages::chainTooLong(TlsClientContext::kMaxChainLength);
    default:
        kind = TlsError::certificateRejected;
        return corvane::TlsMessages::certificateRejected(
            QString::fromLatin1(X509_verify_cert_error_string(problem_.code)));
    }
}

TlsPeer TlsStream::describe() const
{
    // asio's native_handle() is not const; the SSL object is only read here.
    SSL *ssl = const_cast<Stream &>(stream_).native_handle();
    TlsPeer peer;
    peer.version = QString::fromLatin1(SSL_get_version(ssl));
    if (X509 *certificate = SSL_get0_peer_certificate(ssl))
        peer.certificateExpiry = certificateTime(X509_get0_notAfter(certificate));
    // Both conditions must hold. A recorded problem in required mode has already thrown in
    // handshake(), so a false here comes from opportunistic mode.
    peer.verified = problem_.code == 0 && SSL_get_verify_result(ssl) == X509_V_OK;
    if (problem_.code != 0)
        peer.verificationProblem = problemText(peer.problemKind);
    // Returns 1 only when the server accepted the session offered in prepare().
    peer.resumed = SSL_session_reused(ssl) == 1;
    const unsigned char *protocol = nullptr;
    unsigned int length = 0;
    SSL_get0_alpn_selected(ssl, &protocol, &length);
    // protocol stays null when no protocol was agreed. The bytes carry no terminator, hence the
    // explicit length.
    if (protocol)
        peer.alpn.assign(reinterpret_cast<const char *>(protocol), length);
    return peer;
}

asio::awaitable<std::size_t> TlsStream::readSome(asio::mutable_buffer buffer, milliseconds limit,
                                                 const QString &timeoutText)
{
    // Reset on each call, so it describes only the latest read.
    cut_ = false;
    auto [error, count] = co_await raceTimer(stream_.async_read_some(buffer, corvane::kAwaitTuple), limit, timeoutText);
    if (!error)
        co_return count;
    // asio reports the server's close_notify as eof, an orderly end of the stream.
    if (error == asio::error::eof) // close_notify
        co_return 0;
    // TCP ended without close_notify. With no partial record pending, the cut fell between
    // records: 0 is returned with cut_ set, and broken_ stays false, so the session stays
    // resumable.
    if (error == asio::ssl::error::stream_truncated) {
        cut_ = true;
        // Part of a record came and the rest never will: the bytes were no
        // record of the server's, or someone cut them.
        if (SSL_has_pending(stream_.native_handle()) == 1) {
            broken_ = true;
            // The text comes from OpenSSL's own reason for an unexpected end while reading.
            throw NetFailure(corvane::TlsMessages::connectionBroken(libraryReason(SSL_R_UNEXPECTED_EOF_WHILE_READING)),
                             TlsError::connectionBroken);
        }
        co_return 0;
    }
    // Any other OpenSSL error, such as a record that fails decryption, leaves the connection
    // unusable. broken_ keeps the destructor from marking the session resumable.
    if (isSslError(error)) {
        broken_ = true;
        throw NetFailure(corvane::TlsMessages::connectionBroken(libraryReason(error)), TlsError::connectionBroken);
    }
    // A socket error keeps its own code as the failure's cause.
    throw NetFailure(socketErrorMessage(error), error);
}

asio::awaitable<void> TlsStream::writeAll(asio::const_buffer bytes, milliseconds limit, const QString &timeoutText)
{
    // async_write keeps writing until every byte is sent or an error occurs, so the count adds
    // nothing.
    auto [error, count]
        = co_await raceTimer(asio::async_write(stream_, bytes, corvane::kAwaitTuple), limit, timeoutText);
    (void)count;
    if (!error)
        co_return;
    if (isSslError(error)) {
        broken_ = true;
        throw NetFailure(corvane::TlsMessages::connectionBroken(libraryReason(error)), TlsError::connectionBroken);
    }
    throw NetFailure(socketErrorMessage(error), error);
}

asio::awaitable<void> TlsStream::shutdown(milliseconds limit)
{
    // A NetFailure from the close exchange, including a timeout, is swallowed. Other exception
    // types are not caught here.
    try {
        // The server may well close without answering: nothing to report.
        co_await raceTimer(stream_.async_shutdown(corvane::kAwaitTuple), limit,
                           corvane::TlsMessages::handshakeTimedOut());
    } catch (const NetFailure &) {
    }
}

bool TlsStream::closeNotifyReceived() const
{
    // OpenSSL sets this bit when it processes the server's close_notify. The destructor sets it
    // too, but only as the object goes away.
    return (SSL_get_shutdown(const_cast<Stream &>(stream_).native_handle()) & SSL_RECEIVED_SHUTDOWN) != 0;
}

std::size_t TlsStream::bufferedBytes() const
{
    const int pending = SSL_pending(const_cast<Stream &>(stream_).native_handle());
    // SSL_pending returns an int, and anything not above 0 is reported as 0.
    return pending > 0 ? static_cast<std::size_t>(pending) : 0;
}
