/*
 * Builds a throwaway certificate authority in memory with OpenSSL: makeKey creates P-256 keys,
 * makeCertificate fills in and signs an X.509 v3 certificate from a Subject, and pemOf turns keys
 * and certificates into PEM text. The constructor makes one self-signed authority and keeps its
 * key, certificate and PEM in Impl for the object's life. Each issue() call then builds fresh
 * intermediates, each signed by the one above, and a leaf signed by the last of them or by itself.
 * ScopedTrustStore saves SSL_CERT_FILE and SSL_CERT_DIR, overrides both, and restores them on
 * destruction.
 */
#include "tests/support/tls_test_ca.h"

#include <QFile>
#include <QFileInfo>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace {

// Deleters so unique_ptr releases OpenSSL objects with OpenSSL's own free functions instead of
// delete.
struct KeyFree
{
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct CertFree
{
    void operator()(X509 *certificate) const { X509_free(certificate); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;

// A failed OpenSSL step throws with the step's name, so a test stops there instead of working on a
// half-built certificate.
void require(bool ok, const char *what)
{
    if (!ok)
        throw std::runtime_error(std::string("test CA: ") + what);
}

KeyPtr makeKey()
{
    KeyPtr key(EVP_EC_gen("P-256"));
    require(key != nullptr, "EC key");
    return key;
}

void addExtension(X509 *certificate, X509 *issuer, int nid, const std::string &value)
{
    X509V3_CTX ctx;
    // Both issuer and subject are set so "hash" and "keyid:always" can compute key identifiers; a
    // self-signed certificate passes itself as issuer.
    X509V3_set_ctx(&ctx, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    require(extension != nullptr, "extension");
    X509_add_ext(certificate, extension, -1);
    // X509_add_ext stores its own copy, so the extension built here is freed.
    X509_EXTENSION_free(extension);
}

// Validity bounds are seconds relative to signing time; the default -3600 makes a new certificate
// valid from an hour before it was made.
struct Subject
{
    std::string commonName;
    std::vector<std::string> dnsNames;
    std::vector<std::string> ipAddresses;
    long validFrom = -3600;
    long validUntil = 30L * 24 * 3600;
    bool authority = false;
    std::size_t padding = 0;
};

// Shared by every certificate in the process and pre-incremented, so the first serial is 2 and
// each later one is higher.
long serialCounter = 1;

// Signs a certificate for `key` and `subject` with `issuerKey`; `issuer`
// null makes it self-signed.
CertPtr makeCertificate(const Subject &subject, EVP_PKEY *key, X509 *issuer, EVP_PKEY *issuerKey)
{
    CertPtr certificate(X509_new());
    X509 *x = certificate.get();
    // Version value 2 means X.509 v3, which the extensions below need.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), ++serialCounter);
    X509_gmtime_adj(X509_getm_notBefore(x), subject.validFrom);
    X509_gmtime_adj(X509_getm_notAfter(x), subject.validUntil);
    X509_set_pubkey(x, key);
    X509_NAME *name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char *>(subject.commonName.c_str()), -1, -1, 0);
    // A self-signed certificate names itself as issuer.
    X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer) : name);

    X509 *signer = issuer ? issuer : x;
    addExtension(x, signer, NID_subject_key_identifier, "hash");
    // Only a certificate with a separate issuer gets an authority key identifier.
    if (issuer)
        addExtension(x, signer, NID_authority_key_identifier, "keyid:always");
    if (subject.authority) {
        addExtension(x, signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(x, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExtension(x, signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(x, signer, NID_ext_key_usage, "serverAuth");
    }
    std::string altNames;
    for (const std::string &dns : subject.dnsNames)
        altNames += (altNames.empty() ? "DNS:" : ",DNS:") + dns;
    for (const std::string &ip : subject.ipAddresses)
        altNames += (altNames.empty() ? "IP:" : ",IP:") + ip;
    if (!altNames.empty())
        addExtension(x, signer, NID_subject_alt_name, altNames);
    // Filler of `padding` 'x' bytes in a comment extension grows the encoded certificate by at
    // least that many bytes.
    if (subject.padding > 0) {
        ASN1_IA5STRING *filler = ASN1_IA5STRING_new();
        const std::string bytes(subject.padding, 'x');
        ASN1_STRING_set(filler, bytes.data(), static_cast<int>(bytes.size()));
        X509_add1_ext_i2d(x, NID_netscape_comment, filler, 0, 0);
        ASN1_IA5STRING_free(filler);
    }
    // Signing comes last, since any change after it would break the signature.
    require(X509_sign(x, issuerKey, EVP_sha256()) > 0, "sign");
    return certificate;
}

std::string pemOf(X509 *certificate)
{
    // The PEM text is copied out of the memory BIO before freeing it, because `data` points into
    // the BIO's buffer.
    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, certificate);
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<std::size_t>(size));
    BIO_free(bio);
    return pem;
}

std::string pemOf(EVP_PKEY *key)
{
    BIO *bio = BIO_new(BIO_s_mem());
    // Written without a cipher or passphrase, so the key loads without a password.
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<std::size_t>(size));
    BIO_free(bio);
    return pem;
}

} // namespace

struct TlsTestCa::Impl
{
    KeyPtr key;
    CertPtr certificate;
    std::string pem;
};

TlsTestCa::TlsTestCa(const std::string &name)
    : impl_(std::make_unique<Impl>())
{
    impl_->key = makeKey();
    Subject subject;
    subject.commonName = name;
    subject.authority = true;
    subject.validUntil = 60L * 24 * 3600;
    // The authority signs itself with its own key and is valid for 60 days.
    impl_->certificate = makeCertificate(subject, impl_->key.get(), nullptr, impl_->key.get());
    impl_->pem = pemOf(impl_->certificate.get());
}

TlsTestCa::~TlsTestCa() = default;

const std::string &TlsTestCa::caPem() const
{
    return impl_->pem;
}

// True only when the file opens and every byte of the PEM is written.
bool TlsTestCa::writeCaFile(const QString &path) const
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(impl_->pem.data(), static_cast<qint64>(impl_->pem.size()))
        == static_cast<qint64>(impl_->pem.size());
}

TlsTestCertificate TlsTestCa::issue(const Options &options) const
{
    // The chain from the CA down: each intermediate signs the next.
    std::vector<CertPtr> intermediates;
    std::vector<KeyPtr> intermediateKeys;
    X509 *issuer = impl_->certificate.get();
    EVP_PKEY *issuerKey = impl_->key.get();
    // Intermediates and their keys live only for this call; each call makes new keys.
    for (int i = 0; i < options.intermediates; ++i) {
        Subject subject;
        subject.commonName = "Corvane Test Intermediate " + std::to_string(i + 1);
        subject.authority = true;
        intermediateKeys.push_back(makeKey());
        intermediates.push_back(makeCertificate(subject, intermediateKeys.back().get(), issuer, issuerKey));
        issuer = intermediates.back().get();
        issuerKey = intermediateKeys.back().get();
    }

    KeyPtr key = makeKey();
    Subject subject;
    // The leaf's common name is its first DNS name, or "server" when there is none.
    subject.commonName = options.dnsNames.empty() ? "server" : options.dnsNames.front();
    subject.dnsNames = options.dnsNames;
    subject.ipAddresses = options.ipAddresses;
    subject.validFrom = static_cast<long>(options.validFrom.count());
    subject.validUntil = static_cast<long>(options.validUntil.count());
    subject.padding = options.padding;
    CertPtr leaf = options.selfSigned ? makeCertificate(subject, key.get(), nullptr, key.get())
                                      : makeCertificate(subject, key.get(), issuer, issuerKey);

    TlsTestCertificate result;
    result.chainPem = pemOf(leaf.get());
    // Intermediates are appended nearest first: with two, the chain is leaf, Intermediate 2,
    // Intermediate 1; the authority itself is never included.
    for (auto it = intermediates.rbegin(); it != intermediates.rend(); ++it)
        result.chainPem += pemOf(it->get());
    result.keyPem = pemOf(key.get());
    return result;
}

// Both values and whether each variable existed are captured before anything is overwritten, so an
// unset variable can be told from an empty one.
ScopedTrustStore::ScopedTrustStore(const QString &caFile)
    : oldFile_(qgetenv("SSL_CERT_FILE"))
    , oldDir_(qgetenv("SSL_CERT_DIR"))
    , hadFile_(qEnvironmentVariableIsSet("SSL_CERT_FILE"))
    , hadDir_(qEnvironmentVariableIsSet("SSL_CERT_DIR"))
{
    qputenv("SSL_CERT_FILE", caFile.toLocal8Bit());
    qputenv("SSL_CERT_DIR", QFileInfo(caFile).absolutePath().toLocal8Bit());
}

ScopedTrustStore::~ScopedTrustStore()
{
    // A variable that was unset before is unset again rather than left empty.
    if (hadFile_)
        qputenv("SSL_CERT_FILE", oldFile_);
    else
        qunsetenv("SSL_CERT_FILE");
    if (hadDir_)
        qputenv("SSL_CERT_DIR", oldDir_);
    else
        qunsetenv("SSL_CERT_DIR");
}
