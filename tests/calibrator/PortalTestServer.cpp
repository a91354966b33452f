/*
 * Runs a small HTTPS server on the loopback address, under a certificate authority made for the
 * test. PortalTestMakeCA writes the PEM files, and the server's own thread loads them when it
 * starts, so they must exist before the server is constructed. That thread takes one connection at
 * a time: handshake, request, a record of it under the mutex, then the handler's answer. The
 * handler chooses between a plain reply, a slow one and silence. The destructor raises a flag that
 * the loop polls, and joins the thread.
 */
#include "PortalTestServer.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdexcept>
#include <strings.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

void PortalTestCheck(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

// The context names both certificates because some values are computed from them: "hash" from the
// subject's public key, "keyid" from the issuer's key identifier. X509_add_ext stores a copy, so
// the extension is freed here.
void PortalTestAddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    PortalTestCheck(ext != nullptr, "extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// A null issuer makes a self-signed authority, for which subjectAltNames is ignored; otherwise the
// result is a server certificate signed with issuerKey. The caller frees it.
X509* PortalTestCertificate(EVP_PKEY* key, const std::string& commonName, X509* issuer, EVP_PKEY* issuerKey,
                            const std::string& subjectAltNames) {
    X509* cert = X509_new();
    // The field counts from zero, so 2 means X.509 version 3, which extensions require.
    X509_set_version(cert, 2);
    unsigned char serial[12];
    RAND_bytes(serial, sizeof serial);
    // With the top bit clear the serial encodes as a positive number without an extra leading
    // byte: a first byte of 0xF3 becomes 0x73.
    serial[0] &= 0x7F;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert));
    BN_free(bn);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    // The key must be set before the extensions, since the "hash" identifier is computed from it.
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()), -1,
                               -1, 0);
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
    X509* signer = issuer ? issuer : cert;
    if (!issuer) {
        PortalTestAddExtension(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
        PortalTestAddExtension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        // Server certificates copy this identifier into their authority key identifier; without it
        // "keyid" would find nothing to copy.
        PortalTestAddExtension(cert, signer, NID_subject_key_identifier, "hash");
    } else {
        if (!subjectAltNames.empty()) PortalTestAddExtension(cert, signer, NID_subject_alt_name, subjectAltNames);
        PortalTestAddExtension(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
        PortalTestAddExtension(cert, signer, NID_ext_key_usage, "serverAuth");
        PortalTestAddExtension(cert, signer, NID_authority_key_identifier, "keyid");
    }
    // Signing comes last because the signature covers every field and extension set above.
    PortalTestCheck(X509_sign(cert, issuerKey ? issuerKey : key, EVP_sha256()) != 0, "sign");
    return cert;
}

// Writes the certificate if there is one, otherwise the key, unencrypted so that the server loads
// it without a passphrase.
void PortalTestWritePEM(const std::string& path, X509* cert, EVP_PKEY* key) {
    FILE* f = std::fopen(path.c_str(), "w");
    PortalTestCheck(f != nullptr, "open");
    bool ok = cert ? PEM_write_X509(f, cert) == 1 : PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    std::fclose(f);
    PortalTestCheck(ok, "write");
}

bool PortalTestReadRequest(SSL* ssl, PortalTestRequest& request) {
    std::string data;
    char buffer[4096];
    size_t headerEnd;
    // The blank line can be split between two reads, so the search runs over all the data gathered
    // so far.
    while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos) {
        int n = SSL_read(ssl, buffer, sizeof buffer);
        if (n <= 0 || data.size() > (1u << 20)) return false;
        data.append(buffer, size_t(n));
    }
    std::string head = data.substr(0, headerEnd);
    std::string body = data.substr(headerEnd + 4);
    size_t lineEnd = head.find("\r\n");
    std::string first = head.substr(0, lineEnd);
    // First and last space: "POST /a HTTP/1.1" gives the method "POST" and the target "/a".
    size_t sp1 = first.find(' '), sp2 = first.rfind(' ');
    request.method = first.substr(0, sp1);
    request.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
    size_t length = 0;
    // A request line without headers puts pos at the end, and the loop is skipped.
    size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    while (pos < head.size()) {
        size_t end = head.find("\r\n", pos);
        if (end == std::string::npos) end = head.size();
        std::string line = head.substr(pos, end - pos);
        pos = end + 2;
        size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon);
        std::string value = line.substr(colon + 1);
        // For a value of nothing but spaces find_first_not_of gives npos, and erase then empties
        // it. An empty Authorization header still sets hasAuthorization, which tells it from an
        // absent one.
        value.erase(0, value.find_first_not_of(' '));
        if (strcasecmp(name.c_str(), "Content-Length") == 0) length = std::stoul(value);
        if (strcasecmp(name.c_str(), "Authorization") == 0) {
            request.authorization = value;
            request.hasAuthorization = true;
        }
        if (strcasecmp(name.c_str(), "Content-Type") == 0) request.contentType = value;
    }
    // The header reads may already have brought part of the body; this fetches the rest. Without
    // Content-Length, length is 0 and nothing more is read.
    while (body.size() < length) {
        int n = SSL_read(ssl, buffer, sizeof buffer);
        if (n <= 0) return false;
        body.append(buffer, size_t(n));
    }
    request.body = body;
    return true;
}

}  // namespace

// The authority's private key is never written and is freed at the end, so no further certificate
// can be signed by it later.
PortalTestCA PortalTestMakeCA(const std::string& folder, const std::string& name, const std::string& subjectAltNames,
                              const std::string& commonName) {
    EVP_PKEY* caKey = EVP_EC_gen("P-256");
    EVP_PKEY* serverKey = EVP_EC_gen("P-256");
    PortalTestCheck(caKey && serverKey, "key");
    X509* ca = PortalTestCertificate(caKey, name + " test authority", nullptr, nullptr, "");
    X509* server =
        PortalTestCertificate(serverKey, commonName.empty() ? name + " portal" : commonName, ca, caKey, subjectAltNames);
    PortalTestCA out{folder + "/" + name + "-ca.pem", folder + "/" + name + "-server.pem",
                     folder + "/" + name + "-server.key"};
    PortalTestWritePEM(out.caFile, ca, nullptr);
    PortalTestWritePEM(out.certFile, server, nullptr);
    PortalTestWritePEM(out.keyFile, nullptr, serverKey);
    X509_free(ca);
    X509_free(server);
    EVP_PKEY_free(caKey);
    EVP_PKEY_free(serverKey);
    return out;
}

PortalTestServer::PortalTestServer(const PortalTestCA& identity, PortalTestHandler handler)
    : identity_(identity), handler_(std::move(handler)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is left at 0, so the system picks a free one and getsockname reads it back into
    // address.
    socklen_t size = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(listener_, 8) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        throw std::runtime_error("test server: cannot listen");
    port_ = ntohs(address.sin_port);
    // Started last: the socket already listens, so a client may connect as soon as the constructor
    // returns and waits in the queue until accepted.
    thread_ = std::thread(&PortalTestServer::Serve, this);
}

PortalTestServer::~PortalTestServer() {
    stop_ = true;
    // Joining before the close keeps Serve from polling a closed descriptor.
    thread_.join();
    ::close(listener_);
}

std::string PortalTestServer::URL(const std::string& path, const std::string& host) const {
    return "https://" + host + ":" + std::to_string(port_) + path;
}

std::vector<PortalTestRequest> PortalTestServer::requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void PortalTestServer::Serve() {
    // A client that gives up (time-outs, transfer limits) closes its end while
    // this thread may still be writing: the write must fail with EPIPE rather
    // than raise SIGPIPE and end the whole test program.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate_file(ctx, identity_.certFile.c_str(), SSL_FILETYPE_PEM);
    SSL_CTX_use_PrivateKey_file(ctx, identity_.keyFile.c_str(), SSL_FILETYPE_PEM);
    std::vector<std::pair<int, SSL*>> held;  // silent connections, kept open
    while (!stop_) {
        // The 20 ms limit is what lets an idle loop notice stop_.
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // One thread serves everybody, so a stalled client must not block a read or write for
        // ever; after five seconds the call fails.
        timeval limit{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        SSL* ssl = SSL_new(ctx);
        SSL_set_fd(ssl, fd);
        PortalTestRequest request;
        std::optional<std::pair<int, std::string>> answer;
        // A client that rejects the certificate fails in the handshake and leaves no entry in
        // requests_.
        bool ok = SSL_accept(ssl) == 1 && PortalTestReadRequest(ssl, request);
        if (ok) {
            {
                // Recorded before the answer is sent, so a client holding its reply finds its
                // request in requests(). The lock ends before the handler runs, which may
                // therefore call requests() itself.
                std::lock_guard<std::mutex> lock(mutex_);
                requests_.push_back(request);
            }
            answer = handler_(request);
            // No answer means silence: the continue skips the close below, and the client waits
            // until it gives up or the server ends.
            if (!answer) {
                held.emplace_back(fd, ssl);
                continue;
            }
            // A negative status asks for a 200 whose body goes out one byte every 50 ms, so 100
            // bytes take about 5 seconds. Content-Length still gives the full size, and a client
            // can tell a body cut short by stop_.
            bool trickle = answer->first < 0;
            std::string head = "HTTP/1.1 " + std::to_string(trickle ? 200 : answer->first) +
                               " Test\r\nContent-Length: " + std::to_string(answer->second.size()) +
                               "\r\nConnection: close\r\n\r\n";
            if (trickle) {
                SSL_write(ssl, head.data(), int(head.size()));
                for (char c : answer->second) {
                    if (stop_ || SSL_write(ssl, &c, 1) != 1) break;
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                }
            } else {
                std::string reply = head + answer->second;
                SSL_write(ssl, reply.data(), int(reply.size()));
            }
            SSL_shutdown(ssl);
        }
        // OpenSSL's error queue belongs to the thread, so errors of this connection would
        // otherwise linger into the next.
        ERR_clear_error();
        SSL_free(ssl);
        ::close(fd);
    }
    for (auto& h : held) {
        SSL_free(h.second);
        ::close(h.first);
    }
    SSL_CTX_free(ctx);
}
