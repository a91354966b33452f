// The agent's HTTPS and WebSocket server: TLS on every connection, files of
// the "Web" folder, the two test scripts with their WebSocket address, the
// test socket "/service" and the review socket "/SL".
#pragma once

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "SLReviewSettings.h"
#include "SLWebSocket.h"

class SLServerSession;

// Checks of the request head.
// A "Host" value: host name, IPv4 or bracketed IPv6 literal, optional port.
bool SLHostIsWellFormed(const std::string& host, std::string* name = nullptr);
bool SLHostIsLoopback(const std::string& name);
// The path of a request target, or none (404): without query, percent-decoded
// once, with empty and "." segments removed; "..", NUL and backslashes are
// refused. What a request gets is chosen from this path alone.
std::optional<std::string> SLNormaliseWebPath(const std::string& target);
// The regular file under root that a normalised path names, or none when it
// resolves outside root.
std::optional<std::string> SLWebFileForPath(const std::string& root, const std::string& path);
// Both of the above.
std::optional<std::string> SLResolveWebPath(const std::string& root, const std::string& target);
// The verdict on a request's "Host" and "Origin" values (absent: nullopt).
// The Host must be well formed, and a loopback name when the agent listens on
// loopback only. The Origin, compared without regard to case, must be one of
// ownOrigins or of the settings' allowed origins; the server asks this of
// WebSocket upgrades only. The Host is judged first.
enum class SLOriginVerdict { Allowed, BadHost, BadOrigin };
SLOriginVerdict SLCheckHostAndOrigin(const std::optional<std::string>& host, const std::optional<std::string>& origin,
                                     const SLReviewSettings& settings, const std::vector<std::string>& ownOrigins);
// Replaces every "%%key%%" of the table; other framed keys stay.
std::string SLReplaceFramedKeys(const std::string& text, const std::string& key, const std::string& value);

class SLWebServer {
public:
    SLWebServer(std::shared_ptr<SLReviewContext> context, std::string documentRoot,
                std::shared_ptr<boost::asio::ssl::context> tls);
    ~SLWebServer();
    SLWebServer(const SLWebServer&) = delete;
    SLWebServer& operator=(const SLWebServer&) = delete;

    // Binds 127.0.0.1 and ::1 (where the host has it) and the configured
    // addresses on port; succeeds only when all bind.
    bool Start(int port, std::string& error);
    // Closes the listeners and every connection; waits for the threads.
    void Stop();
    bool IsRunning() const { return running_; }
    int Port() const { return port_; }
    const std::string& DocumentRoot() const { return root_; }
    SLReviewContext& Context() { return *ctx_; }
    std::shared_ptr<SLReviewContext> ContextPtr() { return ctx_; }
    boost::asio::ssl::context& Tls() { return *tls_; }
    size_t Threads() const { return threads_.size(); }

    // A connection whose teardown drains (reads what its peer still sends
    // after the FIN, so that the close frame is not lost to a reset) gives
    // its place among MaxConnections back; the drains have a cap of their
    // own. True when there is room: the connection counts as draining until
    // it ends.
    bool BeginDrain();

    // Sessions register themselves so that Stop can close them.
    void Register(const std::shared_ptr<SLServerSession>& session);
    void Unregister(SLServerSession* session);
    std::vector<std::string> OwnOrigins() const;

private:
    void Accept(size_t index);

    std::shared_ptr<SLReviewContext> ctx_;
    std::string root_;
    std::shared_ptr<boost::asio::ssl::context> tls_;
    std::unique_ptr<boost::asio::io_context> ioc_;
    std::unique_ptr<boost::asio::strand<boost::asio::io_context::executor_type>> acceptStrand_;
    struct Listener;
    std::vector<std::unique_ptr<Listener>> listeners_;
    std::vector<std::thread> threads_;
    std::mutex sessionsMutex_;
    std::set<std::weak_ptr<SLServerSession>, std::owner_less<std::weak_ptr<SLServerSession>>> sessions_;
    std::atomic<bool> running_{false};
    int port_ = 0;
    size_t maxDraining_ = 1;  // the drains' cap: set by Start, within the descriptors
};
