// The review agent's application shell: the application delegate, the
// status menu and the server start and stop.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "SLDnsSd.h"
#include "SLReviewLog.h"
#include "SLReviewSettings.h"
#include "SLWebServer.h"
#include "qvpAgentUi.h"

// Major, minor and patch of a human-readable version text ("Version 10.9
// (Build x)": the second word split at dots; missing pieces are 0).
std::array<int64_t, 3> SLParseOSVersion(const std::string& text);

namespace agent {

class StatusMenuController {
public:
    explicit StatusMenuController(qvpAgentUi& ui) : ui_(ui) {}
    // Sets up the status item: image by system version, the three items.
    void awakeFromNib(const std::array<int64_t, 3>& version);
    // Menu actions: post the events.
    void runServer();
    void stopServer();
    void RunAppForeground();
    void updateRunServerInfo(bool running, const std::string& host, const std::string& port);

private:
    qvpAgentUi& ui_;
};

class AppDelegate {
public:
    explicit AppDelegate(const SLReviewSettings& settings, qvpAgentUi& ui = qvpAgentUi::Shared());
    ~AppDelegate();

    void applicationDidFinishLaunching();
    void applicationWillTerminate();
    void runServer();
    void stopServer();
    void runAppForeground();
    std::array<int64_t, 3> currentOSVersionString() const;

    LogViewController& logViewController() { return log_; }
    StatusMenuController& statusMenuController() { return menu_; }
    SLWebServer* httpServer() { return httpServer_.get(); }
    std::shared_ptr<SLReviewContext> Context() { return ctx_; }
    // The identity file in use.
    std::string IdentityPath() const;

private:
    SLReviewSettings settings_;
    qvpAgentUi& ui_;
    LogViewController log_;
    StatusMenuController menu_;
    std::shared_ptr<SLReviewContext> ctx_;
    std::shared_ptr<boost::asio::ssl::context> tls_;
    std::unique_ptr<SLWebServer> httpServer_;
    std::unique_ptr<SLDnsSdPublisher> dnsSd_;
    bool isRunForeground = false;
    int tokens_[3] = {0, 0, 0};
};

}  // namespace agent
