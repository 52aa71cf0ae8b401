/*
 * Generates, on first use, a P-256 elliptic-curve certificate authority and three server
 * certificates with OpenSSL, then hands each one to Qt as a certificate, a private key and PEM
 * text. make builds and signs one X509 together with its freshly generated key. identity writes
 * both to memory BIOs as PEM and parses them back through QSslCertificate and QSslKey. get runs
 * the chain once, making the authority first because the certificates it signs need its
 * certificate and key. Any OpenSSL call that fails becomes a std::runtime_error through check.
 */
#include "tests/app/updater/TestCertificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

// The OpenSSL free function is a template argument, so each unique_ptr alias releases its handle
// on every exit path, including when check throws partway through make.
template <auto Free>
struct Deleter {
    template <typename T>
    void operator()(T* p) const {
        Free(p);
    }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO_free>>;

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("making a test certificate: ") + what);
}

// The context is given both issuer and subject, so "hash" and "keyid:always" can be worked out
// from the right keys. The created extension is freed here after it is added, whether or not
// adding succeeded.
void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    check(ext != nullptr && X509_add_ext(cert, ext, -1) == 1, "extension");
    X509_EXTENSION_free(ext);
}

// The write callback must return OpenSSL's 1 for success. QByteArray copies the memory BIO's
// bytes, so the result outlives the BIO that is freed on return.
QByteArray pem(const std::function<int(BIO*)>& write) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    check(bio != nullptr && write(bio.get()) == 1, "PEM");
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, static_cast<qsizetype>(size));
}

struct Made {
    KeyPtr key;
    CertPtr cert;
};

// A certificate for `altNames`, signed by `issuer` or, without one, by itself.
Made make(const char* commonName, const char* altNames, bool authority, const Made* issuer, long serial) {
    Made m;
    m.key.reset(EVP_EC_gen("P-256"));
    check(m.key != nullptr, "key");
    m.cert.reset(X509_new());
    X509* x = m.cert.get();
    // X.509 versions count from zero, so 2 means v3, which the extensions added below require.
    check(X509_set_version(x, 2) == 1 && ASN1_INTEGER_set(X509_get_serialNumber(x), serial) == 1, "serial");
    // Valid from one hour before now until seven days (7 × 86400 seconds) after, which tolerates a
    // test clock that runs slightly behind.
    check(X509_gmtime_adj(X509_getm_notBefore(x), -3600) != nullptr &&
              X509_gmtime_adj(X509_getm_notAfter(x), 7 * 86400) != nullptr,
          "validity");
    check(X509_set_pubkey(x, m.key.get()) == 1, "public key");
    X509_NAME* name = X509_get_subject_name(x);
    check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                     reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0) == 1,
          "name");
    // With no issuer the certificate is self-signed: the issuer name, the authority key identifier
    // and the signing key all come from the certificate itself.
    X509* signer = issuer != nullptr ? issuer->cert.get() : x;
    check(X509_set_issuer_name(x, X509_get_subject_name(signer)) == 1, "issuer");
    addExtension(x, signer, NID_subject_key_identifier, "hash");
    addExtension(x, signer, NID_authority_key_identifier, "keyid:always");
    if (authority) {
        addExtension(x, signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(x, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExtension(x, signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(x, signer, NID_ext_key_usage, "serverAuth");
        addExtension(x, signer, NID_subject_alt_name, altNames);
    }
    EVP_PKEY* signingKey = issuer != nullptr ? issuer->key.get() : m.key.get();
    check(X509_sign(x, signingKey, EVP_sha256()) > 0, "signature");
    return m;
}

TestIdentity identity(const Made& m) {
    TestIdentity id;
    id.certificatePem = pem([&](BIO* b) { return PEM_write_bio_X509(b, m.cert.get()); });
    id.certificate = QSslCertificate(id.certificatePem, QSsl::Pem);
    const QByteArray keyPem = pem([&](BIO* b) {
        return PEM_write_bio_PrivateKey(b, m.key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
    id.key = QSslKey(keyPem, QSsl::Ec, QSsl::Pem);
    return id;
}

}  // namespace

// The static local is initialised once and is thread-safe. If a check throws, the initialisation
// is left incomplete and the next call tries again.
const TestCertificates& TestCertificates::get() {
    static const TestCertificates made = [] {
        const Made ca = make("Ruriruzeredi test authority", nullptr, true, nullptr, 1);
        TestCertificates c;
        c.authority = identity(ca);
        c.server = identity(make("127.0.0.1", "IP:127.0.0.1,IP:::1,DNS:localhost", false, &ca, 2));
        c.otherName = identity(make("other.invalid", "DNS:other.invalid", false, &ca, 3));
        c.untrusted = identity(make("127.0.0.1", "IP:127.0.0.1,DNS:localhost", false, nullptr, 4));
        return c;
    }();
    return made;
}
