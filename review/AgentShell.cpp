#include "AgentShell.h"

#include <sstream>
#include <sys/utsname.h>

#include "qvpNotificationCenter.h"
#include "qvpPaths.h"
#include "qvpSystemLog.h"
#include "SLTLSIdentity.h"

std::array<int64_t, 3> SLParseOSVersion(const std::string& text) {
    std::array<int64_t, 3> v = {0, 0, 0};
    std::istringstream words(text);
    std::string first, second;
    words >> first >> second;
    size_t start = 0;
    for (int i = 0; i < 3 && start <= second.size(); ++i) {
        size_t dot = second.find('.', start);
        std::string piece = second.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        int64_t n = 0;
        for (char c : piece) {
            if (c < '0' || c > '9' || n > 100000000) break;
            n = n * 10 + (c - '0');
        }
        v[size_t(i)] = n;
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return v;
}

namespace agent {

void StatusMenuController::awakeFromNib(const std::array<int64_t, 3>& version) {
    ui_.SetStatusImage(version[0] == 10 && version[1] > 9 ? "solvane_v" : "solvane_v_dark");
    ui_.SetMenu({{"Host:Port", false}, {"Run Server", true}, {"Stop Server", false}});
}

void StatusMenuController::runServer() { qvpNotificationCenter::DefaultCenter().Post("RunServerEvent", {}); }
void StatusMenuController::stopServer() { qvpNotificationCenter::DefaultCenter().Post("StopServerEvent", {}); }
void StatusMenuController::RunAppForeground() {
    qvpNotificationCenter::DefaultCenter().Post("RunAppForegroundEvent", {});
}

void StatusMenuController::updateRunServerInfo(bool running, const std::string& host, const std::string& port) {
    std::vector<qvpMenuItem> menu = ui_.Menu();
    if (menu.size() < 3) menu.resize(3);
    menu[0].title = host + ":" + port;
    menu[1].enabled = !running;
    menu[2].enabled = running;
    ui_.SetMenu(menu);
}

AppDelegate::AppDelegate(const SLReviewSettings& settings, qvpAgentUi& ui)
    : settings_(settings), ui_(ui), log_(ui), menu_(ui) {
    ui_.SetMaxLogLines(settings_.maxLogLines);
    SLSetDebugLog(settings_.debugLog);
    ctx_ = std::make_shared<SLReviewContext>(settings_);
    menu_.awakeFromNib(currentOSVersionString());
}

AppDelegate::~AppDelegate() {
    auto& center = qvpNotificationCenter::DefaultCenter();
    for (int t : tokens_)
        if (t) center.RemoveObserver(t);
    stopServer();
}

std::array<int64_t, 3> AppDelegate::currentOSVersionString() const {
    struct utsname u;
    if (::uname(&u) != 0) return {0, 0, 0};
    return SLParseOSVersion(std::string("Version ") + u.release);
}

std::string AppDelegate::IdentityPath() const {
    return settings_.identityPath.empty() ? SLReviewDataFolder() + "/Identity.p12" : settings_.identityPath;
}

void AppDelegate::applicationDidFinishLaunching() {
    auto& center = qvpNotificationCenter::DefaultCenter();
    tokens_[0] = center.AddObserver("RunServerEvent", [this](const std::string&, const qvpUserInfo&) { runServer(); });
    tokens_[1] = center.AddObserver("StopServerEvent", [this](const std::string&, const qvpUserInfo&) { stopServer(); });
    tokens_[2] = center.AddObserver("RunAppForegroundEvent",
                                    [this](const std::string&, const qvpUserInfo&) { runAppForeground(); });
    isRunForeground = false;
    runServer();
}

void AppDelegate::applicationWillTerminate() { stopServer(); }

void AppDelegate::runServer() {
    log_.printLog("Start websocket server...", 0);
    if (httpServer_ && httpServer_->IsRunning()) return;
    if (!tls_) {
        auto tls = std::make_shared<boost::asio::ssl::context>(boost::asio::ssl::context::tls_server);
        tls->set_options(boost::asio::ssl::context::default_workarounds | boost::asio::ssl::context::no_sslv2 |
                         boost::asio::ssl::context::no_sslv3 | boost::asio::ssl::context::no_tlsv1 |
                         boost::asio::ssl::context::no_tlsv1_1);
        std::string error;
        if (!SLLoadOrCreateIdentity(IdentityPath(), settings_.identityPassphrase, *tls, error)) {
            log_.printLog("Error starting HTTP Server: " + error, 2);
            menu_.updateRunServerInfo(false, "Host", "Port");
            return;
        }
        tls_ = tls;
    }
    std::string root = qvpApplicationResources() + "/Web";
    httpServer_.reset();
    dnsSd_.reset();
    httpServer_ = std::make_unique<SLWebServer>(ctx_, root, tls_);
    qvpSystemLog("Setting document root: " + root);
    for (int port = settings_.firstPort; port <= settings_.lastPort; ++port) {
        std::string error;
        if (!httpServer_->Start(port, error)) {
            log_.printLog("Error starting HTTP Server: " + error, 2);
            menu_.updateRunServerInfo(false, "Host", "Port");
            continue;
        }
        log_.printLog("Started HTTP server on port " + std::to_string(port), 0);
        menu_.updateRunServerInfo(true, "localhost", std::to_string(port));
        if (settings_.LoopbackOnly())
            log_.printLog("Listening on loopback only: the service is not announced by DNS-SD", 0);
        else
            dnsSd_ = std::make_unique<SLDnsSdPublisher>("SolvaneVarivod-Orvista", "_http._tcp.", port);
        return;
    }
}

void AppDelegate::stopServer() {
    if (!httpServer_ || !httpServer_->IsRunning()) return;
    dnsSd_.reset();
    httpServer_->Stop();
    menu_.updateRunServerInfo(false, "Host", "Port");
    log_.printLog("Websocket server Stopped...", 0);
}

void AppDelegate::runAppForeground() {
    if (isRunForeground) return;
    ui_.SetForeground(true);
    isRunForeground = true;
}

}  // namespace agent
