/*
 * Supplies the TLS context with a certificate and private key from a PKCS#12 file, generating that
 * file when the path is empty. Creation builds and signs the certificate in memory and touches the
 * disk only once that has succeeded. Loading then reads the file back even when it was just made,
 * so new and old identities pass the same checks. Failures come back as false with a message,
 * which often includes OpenSSL's queued errors.
 */
#include "SLTLSIdentity.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "qvpPaths.h"
#include "qvpPlist.h"
#include "qvpSystemLog.h"

namespace {

std::string SLTLSErrors() {
    std::string text;
    unsigned long e;
    // Each call removes the oldest entry, so this also empties the calling thread's error queue.
    while ((e = ERR_get_error()) != 0) {
        char buf[256];
        ERR_error_string_n(e, buf, sizeof buf);
        if (!text.empty()) text += "; ";
        text += buf;
    }
    return text.empty() ? "unknown OpenSSL error" : text;
}

bool SLTLSAddExtension(X509* cert, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) return false;
    // X509_add_ext stores a copy, so ext is freed here whether or not the call succeeded.
    bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

}  // namespace

bool SLCreateIdentityFile(const std::string& path, const std::string& passphrase, std::string& error) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    PKCS12* p12 = nullptr;
    bool ok = false;
    do {
        if (!key || !cert) break;
        // The field counts from zero: 2 means X.509 v3, the version that permits extensions.
        X509_set_version(cert, 2);
        unsigned char serial[16];
        if (RAND_bytes(serial, sizeof serial) != 1) break;
        // Clearing the top bit (0xF3 becomes 0x73) keeps the serial within 16 bytes in DER, with
        // no leading zero byte for the sign.
        serial[0] &= 0x7F;
        BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
        if (!bn || !BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert))) {
            BN_free(bn);
            break;
        }
        BN_free(bn);
        X509_gmtime_adj(X509_getm_notBefore(cert), 0);
        X509_gmtime_adj(X509_getm_notAfter(cert), 365L * 24 * 3600);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
        X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("SolvaneVarivod-Orvista"), -1, -1, 0);
        X509_set_issuer_name(cert, name);
        if (!SLTLSAddExtension(cert, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1") ||
            !SLTLSAddExtension(cert, NID_basic_constraints, "critical,CA:FALSE") ||
            !SLTLSAddExtension(cert, NID_key_usage, "critical,digitalSignature") ||
            !SLTLSAddExtension(cert, NID_ext_key_usage, "serverAuth"))
            break;
        // Signing comes after every field and extension is set, because the signature covers them
        // all.
        if (X509_sign(cert, key, EVP_sha256()) == 0) break;
        p12 = PKCS12_create(passphrase.c_str(), "SolvaneVarivod-Orvista", key, cert, nullptr, 0, 0, 0, 0, 0);
        if (!p12) break;
        ok = true;
    } while (false);
    if (!ok) {
        error = "cannot make the TLS identity: " + SLTLSErrors();
    } else {
        size_t slash = path.find_last_of('/');
        if (slash != std::string::npos) qvpMakeFolders(path.substr(0, slash), 0700);
        // O_EXCL fails on an existing file or symbolic link instead of overwriting it, and the
        // mode applies from the moment of creation.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            error = "cannot create \"" + path + "\": " + std::strerror(errno);
            ok = false;
        } else {
            unsigned char* der = nullptr;
            int n = i2d_PKCS12(p12, &der);
            // A short write counts as failure, as does a failed flush to disk.
            ok = n > 0 && ::write(fd, der, size_t(n)) == n && ::fsync(fd) == 0;
            OPENSSL_free(der);
            ::close(fd);
            if (!ok) {
                // The partial file is removed below; left behind, it would be taken for an
                // existing identity at the next load and block a new one.
                error = "cannot write \"" + path + "\"";
                ::unlink(path.c_str());
            }
        }
    }
    PKCS12_free(p12);
    X509_free(cert);
    EVP_PKEY_free(key);
    return ok;
}

bool SLLoadOrCreateIdentity(const std::string& path, const std::string& passphrase, boost::asio::ssl::context& tls,
                            std::string& error) {
    struct stat st;
    // lstat examines a link itself, so a dangling link counts as present and no identity is
    // created through it.
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            error = "TLS identity \"" + path + "\" cannot be examined: " + std::strerror(errno);
            return false;
        }
        qvpSystemLog("sslIdentityAndCertificates: Creating New Identity...");
        if (!SLCreateIdentityFile(path, passphrase, error)) return false;
    }
    std::vector<uint8_t> bytes;
    if (!qvpReadWholeFile(path, bytes) || bytes.empty()) {
        error = "TLS identity \"" + path + "\" cannot be read; it is left as it is";
        return false;
    }
    // d2i_PKCS12 advances the pointer it is given, hence a separate variable.
    const unsigned char* p = bytes.data();
    PKCS12* p12 = d2i_PKCS12(nullptr, &p, long(bytes.size()));
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    STACK_OF(X509)* chain = nullptr;
    // Parsing can succeed without a key or certificate in the file, so both are checked.
    bool ok = p12 && PKCS12_parse(p12, passphrase.c_str(), &key, &cert, &chain) == 1 && key && cert;
    if (ok) {
        SSL_CTX* ctx = tls.native_handle();
        // The context takes its own references, which lets the local ones be released below.
        ok = SSL_CTX_use_certificate(ctx, cert) == 1 && SSL_CTX_use_PrivateKey(ctx, key) == 1 &&
             SSL_CTX_check_private_key(ctx) == 1;
    }
    if (!ok)
        error = "TLS identity \"" + path + "\" cannot be opened (" + SLTLSErrors() + "); it is left as it is";
    // Entries left in the queue could be mistaken for errors of a later TLS operation on this
    // thread.
    ERR_clear_error();
    sk_X509_pop_free(chain, X509_free);
    X509_free(cert);
    EVP_PKEY_free(key);
    PKCS12_free(p12);
    return ok;
}
