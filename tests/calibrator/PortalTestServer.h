// A loopback HTTPS server standing in for the portal server, with a test
// certificate authority made at run time.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// PEM files of one authority and of a server certificate it signed, made in
// a folder: "<name>-ca.pem", "<name>-server.pem", "<name>-server.key". The
// server certificate names the given DNS names and IP addresses (none when
// empty) and has the given common name ("<name> portal" when empty).
struct PortalTestCA {
    std::string caFile;
    std::string certFile;
    std::string keyFile;
};
PortalTestCA PortalTestMakeCA(const std::string& folder, const std::string& name, const std::string& subjectAltNames,
                              const std::string& commonName = "");

struct PortalTestRequest {
    std::string method;
    std::string target;
    std::string authorization;
    bool hasAuthorization = false;
    std::string contentType;
    std::string body;
};

// The answer to one request: status and body, or none to stay silent (the
// connection is held open and nothing is sent). A negative status sends
// status 200 with the body one byte every 50 ms.
using PortalTestHandler = std::function<std::optional<std::pair<int, std::string>>(const PortalTestRequest&)>;

class PortalTestServer {
public:
    PortalTestServer(const PortalTestCA& identity, PortalTestHandler handler);
    ~PortalTestServer();
    uint16_t port() const { return port_; }
    std::string URL(const std::string& path, const std::string& host = "127.0.0.1") const;
    std::vector<PortalTestRequest> requests();

private:
    void Serve();

    PortalTestCA identity_;
    PortalTestHandler handler_;
    int listener_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<PortalTestRequest> requests_;
};
