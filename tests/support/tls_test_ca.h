#pragma once
// TlsTestCa: a certificate authority made by the test itself (OpenSSL's
// API, P-256 keys), and certificates it issues for loopback servers: good
// ones, expired, not yet valid, for other names, behind long chains, padded
// to any size, or self-signed. ScopedTrustStore points OpenSSL's default
// trust store (SSL_CERT_FILE, SSL_CERT_DIR) at the CA while it lives, so the
// client under test checks certificates exactly as it does for real.
#include <QString>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

struct TlsTestCertificate
{
    std::string chainPem; // the server's certificate, then its intermediates
    std::string keyPem;
};

class TlsTestCa
{
public:
    struct Options
    {
        std::vector<std::string> dnsNames{"localhost"};
        std::vector<std::string> ipAddresses{"127.0.0.1"};
        // Relative to now.
        std::chrono::seconds validFrom = -std::chrono::hours(1);
        std::chrono::seconds validUntil = std::chrono::hours(24 * 30);
        // Intermediate CAs between this CA and the server's certificate.
        int intermediates = 0;
        // Bytes of filler in an extension, to make a certificate this much larger.
        std::size_t padding = 0;
        // Signed by its own key instead of the CA's.
        bool selfSigned = false;
    };

    explicit TlsTestCa(const std::string &name = "Corvane Test CA");
    ~TlsTestCa();
    TlsTestCa(const TlsTestCa &) = delete;
    TlsTestCa &operator=(const TlsTestCa &) = delete;

    TlsTestCertificate issue() const { return issue(Options()); }
    TlsTestCertificate issue(const Options &options) const;

    const std::string &caPem() const;
    // Writes the CA's certificate to `path`; false when that fails.
    bool writeCaFile(const QString &path) const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// Sets SSL_CERT_FILE to `caFile` (and SSL_CERT_DIR to its folder) for its
// lifetime, so no certificate of this machine's store is trusted meanwhile.
class ScopedTrustStore
{
public:
    explicit ScopedTrustStore(const QString &caFile);
    ~ScopedTrustStore();
    ScopedTrustStore(const ScopedTrustStore &) = delete;
    ScopedTrustStore &operator=(const ScopedTrustStore &) = delete;

private:
    QByteArray oldFile_, oldDir_;
    bool hadFile_, hadDir_;
};
