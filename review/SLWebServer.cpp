#include "SLWebServer.h"

#include <algorithm>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>

#include "SLReviewLog.h"
#include "SLTlsStream.h"
#include "qvpPlist.h"
#include "qvpSystemLog.h"

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;

// ---- request checks ----

bool SLHostIsWellFormed(const std::string& host, std::string* name) {
    if (host.empty() || host.size() > 255) return false;
    std::string h = host, port;
    if (h[0] == '[') {
        size_t close = h.find(']');
        if (close == std::string::npos) return false;
        std::string inside = h.substr(1, close - 1);
        if (inside.empty()) return false;
        for (char c : inside)
            if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
        boost::system::error_code ec;
        net::ip::make_address_v6(inside, ec);
        if (ec) return false;
        std::string rest = h.substr(close + 1);
        if (!rest.empty()) {
            if (rest[0] != ':') return false;
            port = rest.substr(1);
            if (port.empty()) return false;
        }
        h = "[" + inside + "]";
    } else {
        size_t colon = h.find(':');
        if (colon != std::string::npos) {
            port = h.substr(colon + 1);
            h = h.substr(0, colon);
            if (port.empty()) return false;
        }
        if (h.empty()) return false;
        for (char c : h)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.') return false;
    }
    if (port.size() > 5) return false;
    for (char c : port)
        if (c < '0' || c > '9') return false;
    if (!port.empty() && std::atoi(port.c_str()) > 65535) return false;
    if (name) {
        *name = h;
        for (char& c : *name) c = char(std::tolower(static_cast<unsigned char>(c)));
    }
    return true;
}

bool SLHostIsLoopback(const std::string& name) {
    if (name == "localhost" || name == "[::1]") return true;
    boost::system::error_code ec;
    auto a = net::ip::make_address_v4(name, ec);
    return !ec && (a.to_uint() >> 24) == 127;
}

SLOriginVerdict SLCheckHostAndOrigin(const std::optional<std::string>& host, const std::optional<std::string>& origin,
                                     const SLReviewSettings& settings, const std::vector<std::string>& ownOrigins) {
    if (host) {
        std::string name;
        if (!SLHostIsWellFormed(*host, &name) || (settings.LoopbackOnly() && !SLHostIsLoopback(name)))
            return SLOriginVerdict::BadHost;
    }
    if (!origin) return SLOriginVerdict::Allowed;
    std::string o = *origin;
    for (char& c : o) c = char(std::tolower(static_cast<unsigned char>(c)));
    bool allowed = false;
    for (const std::string& a : ownOrigins) allowed = allowed || a == o;
    for (std::string a : settings.allowedOrigins) {
        for (char& c : a) c = char(std::tolower(static_cast<unsigned char>(c)));
        allowed = allowed || a == o;
    }
    return allowed ? SLOriginVerdict::Allowed : SLOriginVerdict::BadOrigin;
}

std::optional<std::string> SLNormaliseWebPath(const std::string& target) {
    std::string path = target.substr(0, target.find_first_of("?#"));
    std::string decoded;
    for (size_t i = 0; i < path.size(); ++i) {
        char c = path[i];
        if (c == '%') {
            if (i + 2 >= path.size() || !std::isxdigit(static_cast<unsigned char>(path[i + 1])) ||
                !std::isxdigit(static_cast<unsigned char>(path[i + 2])))
                return std::nullopt;
            decoded.push_back(char(std::stoi(path.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            decoded.push_back(c);
        }
    }
    if (decoded.empty() || decoded[0] != '/') return std::nullopt;
    if (decoded.find('\0') != std::string::npos || decoded.find('\\') != std::string::npos) return std::nullopt;
    // Empty and "." segments go; ".." is refused.
    std::string normal;
    size_t start = 1;
    while (start <= decoded.size()) {
        size_t end = decoded.find('/', start);
        if (end == std::string::npos) end = decoded.size();
        std::string_view segment(decoded.data() + start, end - start);
        if (segment == "..") return std::nullopt;
        if (!segment.empty() && segment != ".") {
            normal += '/';
            normal += segment;
        }
        start = end + 1;
    }
    if (normal.empty()) normal = "/";
    return normal;
}

std::optional<std::string> SLWebFileForPath(const std::string& root, const std::string& path) {
    char realRoot[PATH_MAX], realFile[PATH_MAX];
    if (!::realpath(root.c_str(), realRoot)) return std::nullopt;
    std::string full = root + path;
    if (!::realpath(full.c_str(), realFile)) return std::nullopt;
    std::string r = realRoot, f = realFile;
    if (f.size() <= r.size() + 1 || f.compare(0, r.size(), r) != 0 || f[r.size()] != '/') return std::nullopt;
    struct stat st;
    if (::stat(realFile, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return f;
}

std::optional<std::string> SLResolveWebPath(const std::string& root, const std::string& target) {
    std::optional<std::string> path = SLNormaliseWebPath(target);
    if (!path) return std::nullopt;
    return SLWebFileForPath(root, *path);
}

std::string SLReplaceFramedKeys(const std::string& text, const std::string& key, const std::string& value) {
    const std::string framed = "%%" + key + "%%";
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    for (;;) {
        size_t hit = text.find(framed, pos);
        if (hit == std::string::npos) break;
        out.append(text, pos, hit - pos);
        out += value;
        pos = hit + framed.size();
    }
    out.append(text, pos, std::string::npos);
    return out;
}

namespace {

std::string SLServerContentType(const std::string& path) {
    auto ends = [&](const char* e) {
        size_t n = std::strlen(e);
        return path.size() >= n && path.compare(path.size() - n, n, e) == 0;
    };
    if (ends(".html") || ends(".htm")) return "text/html; charset=utf-8";
    if (ends(".js")) return "application/javascript; charset=utf-8";
    if (ends(".css")) return "text/css; charset=utf-8";
    if (ends(".png")) return "image/png";
    if (ends(".jpg") || ends(".jpeg")) return "image/jpeg";
    if (ends(".json")) return "application/json";
    return "application/octet-stream";
}

// The read buffer a connection keeps between messages.
constexpr size_t kSLIdleReadBytes = 4096;

std::chrono::steady_clock::duration SLServerSeconds(double s) {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(s));
}

}  // namespace

// ---- sessions ----

class SLServerSession : public std::enable_shared_from_this<SLServerSession>, public SLSocketChannel {
public:
    typedef SLTlsStream<beast::tcp_stream> TlsStream;

    SLServerSession(SLWebServer& server, tcp::socket socket, SLWebSocket::Strand strand)
        : server_(server), ctx_(server.Context()), strand_(strand), stream_(std::make_unique<TlsStream>(beast::tcp_stream(std::move(socket)), server.Tls())) {
        ctx_.stats.connections += 1;
        boost::system::error_code ec;
        auto ep = beast::get_lowest_layer(*stream_).socket().local_endpoint(ec);
        localPort_ = ec ? 0 : ep.port();
    }
    ~SLServerSession() override {
        if (draining_) ctx_.stats.draining -= 1;
        ctx_.stats.connections -= 1;
    }

    void Run() {
        net::dispatch(strand_, [self = shared_from_this()] { self->Handshake(); });
    }

    // Closes from any thread.
    void Shutdown() {
        net::post(strand_, [self = shared_from_this()] { self->CloseNow(); });
    }

    void SendText(std::string text) override { SendHeld(std::move(text), nullptr); }
    void SendHeld(std::string text, std::shared_ptr<void> hold) override {
        // Called on the strand.
        if (closing_ || !ws_) return;
        queuedBytes_ += text.size();
        if (queuedBytes_ > ctx_.settings.maxOutgoingBytes) {
            qvpSystemLog("Client does not read its messages: connection closed");
            CloseNow();
            return;
        }
        queue_.push_back({std::move(text), std::move(hold)});
        WriteNext();
    }
    void CloseChannel() override { CloseNow(); }

private:
    void Handshake() {
        beast::get_lowest_layer(*stream_).expires_after(SLServerSeconds(ctx_.settings.handshakeTimeout));
        stream_->async_handshake(net::ssl::stream_base::server,
                                 [self = shared_from_this()](beast::error_code ec) {
                                     if (ec) return self->CloseNow();
                                     self->ReadRequest();
                                 });
    }

    void ReadRequest() {
        parser_.emplace();
        parser_->header_limit(8192);
        parser_->body_limit(4096);
        // buffer_ keeps what followed the previous request: the next one.
        // The first request must come within the handshake time, later ones
        // within the idle time.
        beast::get_lowest_layer(*stream_).expires_after(
            SLServerSeconds(requests_ == 0 ? ctx_.settings.handshakeTimeout : ctx_.settings.idleTimeout));
        http::async_read(*stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, size_t) {
            if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == net::error::eof ||
                ec == net::ssl::error::stream_truncated)
                return self->CloseNow();
            if (ec) return self->Reply(self->Simple(http::status::bad_request, "Bad request"), false);
            self->Handle();
        });
    }

    http::response<http::string_body> Simple(http::status status, const std::string& text) {
        http::response<http::string_body> res{status, 11};
        res.set(http::field::content_type, "text/plain; charset=utf-8");
        res.body() = text + "\n";
        res.prepare_payload();
        return res;
    }

    void Reply(http::response<http::string_body> res, bool keepAlive) {
        res.keep_alive(keepAlive);
        auto shared = std::make_shared<http::response<http::string_body>>(std::move(res));
        beast::get_lowest_layer(*stream_).expires_after(SLServerSeconds(ctx_.settings.handshakeTimeout));
        http::async_write(*stream_, *shared, [self = shared_from_this(), shared, keepAlive](beast::error_code ec, size_t) {
            if (ec || !keepAlive) return self->CloseNow();
            ++self->requests_;
            self->ReadRequest();
        });
    }

    std::string WSLocation(const http::request<http::empty_body>& req, const std::string& socketPath) {
        auto host = req.find(http::field::host);
        if (host != req.end()) return "wss://" + std::string(host->value()) + "/" + socketPath;
        return "wss://localhost:" + std::to_string(localPort_) + "/" + socketPath;
    }

    void Handle() {
        const auto& req = parser_->get();
        bool keepAlive = req.keep_alive();
        // The Host header: well formed, and a loopback name when the agent
        // listens on loopback only.
        // A repeated Host, Content-Length or Transfer-Encoding, or a coding
        // other than chunked, could be read differently by a proxy in front.
        if (req.count(http::field::host) > 1 || req.count(http::field::content_length) > 1 ||
            req.count(http::field::transfer_encoding) > 1)
            return Reply(Simple(http::status::bad_request, "Repeated header"), false);
        if (auto te = req.find(http::field::transfer_encoding);
            te != req.end() && !beast::iequals(te->value(), "chunked"))
            return Reply(Simple(http::status::bad_request, "Bad Transfer-Encoding"), false);
        auto hostField = req.find(http::field::host);
        auto origin = req.find(http::field::origin);
        const SLOriginVerdict verdict = SLCheckHostAndOrigin(
            hostField != req.end() ? std::optional<std::string>(hostField->value()) : std::nullopt,
            origin != req.end() ? std::optional<std::string>(origin->value()) : std::nullopt, ctx_.settings,
            server_.OwnOrigins());
        if (verdict == SLOriginVerdict::BadHost) return Reply(Simple(http::status::bad_request, "Bad Host"), false);
        std::optional<std::string> normal = SLNormaliseWebPath(std::string(req.target()));
        std::string path = normal.value_or(std::string());
        if (websocket::is_upgrade(req)) {
            if (path != "/service" && path != "/SL") return Reply(Simple(http::status::not_found, "Not found"), false);
            // A client sends frames only after the upgrade's answer.
            if (buffer_.size() != 0) return Reply(Simple(http::status::bad_request, "Data after the upgrade request"), false);
            if (verdict == SLOriginVerdict::BadOrigin) {
                qvpSystemLog("WebSocket refused for origin " + std::string(origin->value()));
                return Reply(Simple(http::status::forbidden, "Forbidden"), false);
            }
            return Upgrade(path);
        }
        if (req.method() != http::verb::get && req.method() != http::verb::head)
            return Reply(Simple(http::status::method_not_allowed, "Method not allowed"), false);
        bool head = req.method() == http::verb::head;
        std::optional<std::string> file;
        if (normal) file = SLWebFileForPath(server_.DocumentRoot(), path);
        if (!file) return Reply(Simple(http::status::not_found, "Not found"), keepAlive);
        std::vector<uint8_t> bytes;
        struct stat st;
        if (::stat(file->c_str(), &st) != 0 || st.st_size > (64 << 20) || !qvpReadWholeFile(*file, bytes))
            return Reply(Simple(http::status::not_found, "Not found"), keepAlive);
        std::string body(bytes.begin(), bytes.end());
        if (path == "/WebSocketTest2.js") body = SLReplaceFramedKeys(body, "WEBSOCKET_URL", WSLocation(req, "service"));
        if (path == "/SLXAccessTest.js") body = SLReplaceFramedKeys(body, "WEBSOCKET_URL", WSLocation(req, "SL"));
        http::response<http::string_body> res{http::status::ok, 11};
        res.set(http::field::content_type, SLServerContentType(*file));
        res.set(http::field::cache_control, "no-store");
        res.content_length(body.size());
        if (!head) res.body() = std::move(body);
        Reply(std::move(res), keepAlive);
    }

    void Upgrade(const std::string& path) {
        http::request<http::empty_body> req = parser_->release();
        parser_.reset();
        // The request buffer is not used again: a client sends no frame
        // before the upgrade is answered.
        buffer_.clear();
        buffer_.shrink_to_fit();
        ws_ = std::make_unique<websocket::stream<TlsStream>>(std::move(*stream_));
        stream_.reset();
        ws_->next_layer().SetDrainGate([this] { return draining_ = server_.BeginDrain(); });
        beast::get_lowest_layer(*ws_).expires_never();
        websocket::stream_base::timeout t{};
        t.handshake_timeout = SLServerSeconds(ctx_.settings.handshakeTimeout);
        t.idle_timeout = websocket::stream_base::none();
        t.keep_alive_pings = false;
        ws_->set_option(t);
        ws_->read_message_max(ctx_.settings.maxFrameBytes);
        ws_->auto_fragment(false);
        ws_->control_callback([this](websocket::frame_type kind, beast::string_view) {
            if (kind == websocket::frame_type::close && ws_->reason().code >= 5000) RefuseCloseCode();
        });
        isReview_ = path == "/SL";
        if (isReview_) {
            SLLogf(0, "MyHTTPConnection: Creating SLWebSocket...");
            handler_ = std::make_shared<SLWebSocket>(server_.ContextPtr(), strand_,
                                                     std::weak_ptr<SLSocketChannel>(shared_from_this()));
        } else {
            SLLogf(0, "MyHTTPConnection: Creating MYWebSocket...");
        }
        ws_->async_accept(req, [self = shared_from_this()](beast::error_code ec) {
            if (ec) return self->CloseNow();
            self->opened_ = true;
            if (self->handler_) {
                self->handler_->didOpen();
            } else {
                qvpSystemLogFormat("MyWebSocket[%p]: didOpen", static_cast<void*>(self.get()));
                self->SendText("Welcome to my WebSocket");
            }
            self->ReadMessage();
        });
    }

    void ReadMessage() {
        ws_->async_read(readBuffer_, [self = shared_from_this()](beast::error_code ec, size_t) {
            if (ec) {
                if (ec == websocket::error::message_too_big) qvpSystemLog("WebSocket message above the limit: closed");
                return self->CloseNow();
            }
            std::string text = beast::buffers_to_string(self->readBuffer_.data());
            self->readBuffer_.consume(self->readBuffer_.size());
            // A large message's room goes back between messages: idle
            // connections hold a small read buffer only.
            if (self->readBuffer_.capacity() > kSLIdleReadBytes) self->readBuffer_.shrink_to_fit();
            if (!self->ws_->got_text()) {
                if (SLDebugLog()) qvpSystemLog("Binary WebSocket message ignored");
            } else if (self->handler_) {
                self->handler_->didReceiveMessage(std::move(text));
            } else if (SLDebugLog()) {
                qvpSystemLogFormat("MyWebSocket[%p]: didReceiveMessage: %s", static_cast<void*>(self.get()),
                                   text.substr(0, 256).c_str());
            }
            if (!self->closing_) self->ReadMessage();
        });
    }

    // A close code above 4999 is no code at all, yet the WebSocket layer
    // would echo it: the answer is 1002 (protocol error), written here, and
    // the sending side closes before the echo can follow.
    void RefuseCloseCode() {
        boost::system::error_code ec;
        if (!writing_) {
            static const unsigned char kProtocolError[] = {0x88, 0x02, 0x03, 0xEA};
            net::write(ws_->next_layer(), net::buffer(kProtocolError), ec);
            beast::get_lowest_layer(*ws_).socket().shutdown(tcp::socket::shutdown_send, ec);
        } else {
            // After the frame being written: the echo waits for it too.
            badCloseCode_ = true;
        }
    }

    void WriteNext() {
        if (closing_ || queue_.empty() || writing_) return;
        writing_ = true;
        ws_->text(true);
        // The frame's text stays in the queue until its write has ended.
        ws_->async_write(net::buffer(queue_.front().text), [self = shared_from_this()](beast::error_code ec, size_t) {
            self->writing_ = false;
            if (ec || self->closing_) {
                self->queue_.clear();
                self->queuedBytes_ = 0;
                return self->CloseNow();
            }
            self->queuedBytes_ -= self->queue_.front().text.size();
            self->queue_.pop_front();
            if (self->badCloseCode_) return self->RefuseCloseCode();
            self->WriteNext();
        });
    }

    void CloseNow() {
        if (closing_) return;
        closing_ = true;
        if (handler_) handler_->didClose();
        if (!handler_ && opened_) qvpSystemLogFormat("MyWebSocket[%p]: didClose", static_cast<void*>(this));
        handler_.reset();
        if (!writing_) {
            queue_.clear();
            queuedBytes_ = 0;
        }
        boost::system::error_code ec;
        if (ws_) beast::get_lowest_layer(*ws_).socket().close(ec);
        if (stream_) beast::get_lowest_layer(*stream_).socket().close(ec);
        server_.Unregister(this);
    }

    SLWebServer& server_;
    SLReviewContext& ctx_;
    SLWebSocket::Strand strand_;
    std::unique_ptr<TlsStream> stream_;
    std::unique_ptr<websocket::stream<TlsStream>> ws_;
    beast::flat_buffer buffer_;
    beast::flat_buffer readBuffer_;
    std::optional<http::request_parser<http::empty_body>> parser_;
    std::shared_ptr<SLWebSocket> handler_;
    struct Outgoing {
        std::string text;
        std::shared_ptr<void> hold;  // what the frame holds on the image budget
    };
    std::deque<Outgoing> queue_;
    size_t queuedBytes_ = 0;
    bool closing_ = false;
    bool writing_ = false;
    bool badCloseCode_ = false;
    bool opened_ = false;
    bool isReview_ = false;
    bool draining_ = false;  // counted in stats.draining
    unsigned requests_ = 0;
    unsigned short localPort_ = 0;
};

// ---- server ----

struct SLWebServer::Listener {
    tcp::acceptor acceptor;
    net::steady_timer pause;  // accepting again after the descriptors ran out
    bool paused = false;
    explicit Listener(net::io_context& ioc) : acceptor(ioc), pause(ioc) {}
};

namespace {
// Descriptors the agent needs beside its connections: listeners, files it
// serves or reads, the log, the threads' wake-up descriptors.
constexpr uint64_t kSLReservedDescriptors = 64;
// How long accepting waits when the process is out of descriptors.
constexpr auto kSLAcceptPause = std::chrono::milliseconds(100);
// The connections that may drain at once beside maxConnections: a quarter
// of them, at least one.
size_t SLDrainCap(size_t maxConnections) { return std::max<size_t>(1, maxConnections / 4); }
}  // namespace

SLWebServer::SLWebServer(std::shared_ptr<SLReviewContext> context, std::string documentRoot,
                         std::shared_ptr<net::ssl::context> tls)
    : ctx_(std::move(context)), root_(std::move(documentRoot)), tls_(std::move(tls)) {}

SLWebServer::~SLWebServer() { Stop(); }

std::vector<std::string> SLWebServer::OwnOrigins() const {
    std::string p = std::to_string(port_);
    return {"https://localhost:" + p, "https://127.0.0.1:" + p, "https://[::1]:" + p};
}

bool SLWebServer::Start(int port, std::string& error) {
    Stop();
    ioc_ = std::make_unique<net::io_context>();
    std::vector<std::string> addresses = {"127.0.0.1"};
    {
        // ::1 where the host has IPv6 loopback.
        boost::system::error_code ec;
        tcp::socket probe(*ioc_);
        probe.open(tcp::v6(), ec);
        if (!ec) probe.bind(tcp::endpoint(net::ip::make_address("::1"), 0), ec);
        if (!ec) addresses.push_back("::1");
    }
    for (const std::string& a : ctx_->settings.bindAddresses) addresses.push_back(a);
    for (const std::string& a : addresses) {
        boost::system::error_code ec;
        net::ip::address address = net::ip::make_address(a, ec);
        if (ec) {
            error = "bad address \"" + a + "\"";
            break;
        }
        auto l = std::make_unique<Listener>(*ioc_);
        tcp::endpoint ep(address, static_cast<unsigned short>(port));
        l->acceptor.open(ep.protocol(), ec);
        if (!ec) l->acceptor.set_option(net::socket_base::reuse_address(true), ec);
        if (!ec && address.is_v6()) l->acceptor.set_option(net::ip::v6_only(true), ec);
        if (!ec) l->acceptor.bind(ep, ec);
        if (!ec) l->acceptor.listen(net::socket_base::max_listen_connections, ec);
        if (ec) {
            error = "Error Domain=NSPOSIXErrorDomain Code=" + std::to_string(ec.value()) + " \"" + ec.message() +
                    "\" (" + a + " port " + std::to_string(port) + ")";
            break;
        }
        listeners_.push_back(std::move(l));
    }
    if (!error.empty()) {
        listeners_.clear();
        ioc_.reset();
        return false;
    }
    // Connections above the descriptor limit would make accepting fail.
    // Draining connections hold descriptors beside the others: the room is
    // shared four to one.
    maxDraining_ = SLDrainCap(ctx_->settings.maxConnections);
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        uint64_t room = limit.rlim_cur > 2 * kSLReservedDescriptors ? limit.rlim_cur - kSLReservedDescriptors
                                                                     : limit.rlim_cur / 2;
        if (room < 1) room = 1;
        if (uint64_t(ctx_->settings.maxConnections) + maxDraining_ > room) {
            uint64_t lowered = std::max<uint64_t>(1, room - room / 5);
            SLLogf(1, "MaxConnections lowered from %zu to %llu: the process may open %llu descriptors",
                   ctx_->settings.maxConnections, static_cast<unsigned long long>(lowered),
                   static_cast<unsigned long long>(limit.rlim_cur));
            ctx_->settings.maxConnections = size_t(lowered);
            maxDraining_ = SLDrainCap(ctx_->settings.maxConnections);
        }
        const uint64_t left = room - std::min<uint64_t>(room, ctx_->settings.maxConnections);
        maxDraining_ = size_t(std::min<uint64_t>(maxDraining_, left));
    }
    port_ = port;
    running_ = true;
    acceptStrand_ = std::make_unique<net::strand<net::io_context::executor_type>>(net::make_strand(*ioc_));
    for (size_t i = 0; i < listeners_.size(); ++i) Accept(i);
    for (size_t i = 0; i < ctx_->settings.networkThreads; ++i) threads_.emplace_back([this] { ioc_->run(); });
    return true;
}

void SLWebServer::Accept(size_t index) {
    auto strand = net::make_strand(net::any_io_executor(ioc_->get_executor()));
    // The listeners are used and closed on their own strand only.
    listeners_[index]->acceptor.async_accept(strand, net::bind_executor(*acceptStrand_, [this, index, strand](beast::error_code ec, tcp::socket socket) {
        if (ec == net::error::operation_aborted || !running_) return;
        if (ec == net::error::no_descriptors || ec.value() == ENFILE || ec == net::error::no_buffer_space ||
            ec == net::error::no_memory) {
            // Out of descriptors: the open connections are still served;
            // accepting resumes once some have closed.
            Listener& l = *listeners_[index];
            if (!l.paused) qvpSystemLog("Accepting paused: " + ec.message());
            l.paused = true;
            l.pause.expires_after(kSLAcceptPause);
            l.pause.async_wait(net::bind_executor(*acceptStrand_, [this, index](beast::error_code waited) {
                if (waited || !running_) return;
                Accept(index);
            }));
            return;
        }
        listeners_[index]->paused = false;
        if (!ec) {
            // Draining connections hold no place (see BeginDrain).
            const int64_t live = ctx_->stats.connections.load() - ctx_->stats.draining.load();
            if (live >= 0 && size_t(live) >= ctx_->settings.maxConnections) {
                boost::system::error_code ignored;
                socket.close(ignored);
            } else {
                auto session = std::make_shared<SLServerSession>(*this, std::move(socket), strand);
                Register(session);
                session->Run();
            }
        }
        Accept(index);
    }));
}

bool SLWebServer::BeginDrain() {
    int64_t draining = ctx_->stats.draining.load();
    do {
        if (draining >= int64_t(maxDraining_)) return false;
    } while (!ctx_->stats.draining.compare_exchange_weak(draining, draining + 1));
    return true;
}

void SLWebServer::Register(const std::shared_ptr<SLServerSession>& session) {
    std::lock_guard<std::mutex> lock(sessionsMutex_);
    sessions_.insert(session);
}

void SLWebServer::Unregister(SLServerSession* session) {
    std::lock_guard<std::mutex> lock(sessionsMutex_);
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        auto s = it->lock();
        if (!s || s.get() == session)
            it = sessions_.erase(it);
        else
            ++it;
    }
}

void SLWebServer::Stop() {
    if (!ioc_) return;
    running_ = false;
    if (acceptStrand_) net::post(*acceptStrand_, [this] {
        for (auto& l : listeners_) {
            boost::system::error_code ec;
            l->acceptor.close(ec);
            l->pause.cancel();
        }
    });
    std::vector<std::shared_ptr<SLServerSession>> open;
    {
        std::lock_guard<std::mutex> lock(sessionsMutex_);
        for (auto& w : sessions_)
            if (auto s = w.lock()) open.push_back(s);
    }
    for (auto& s : open) s->Shutdown();
    open.clear();
    // Sessions end once their pending operations are aborted; the threads
    // then run out of work. Any leftover work is stopped after a while.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    while (std::chrono::steady_clock::now() < deadline) {
        {
            std::lock_guard<std::mutex> lock(sessionsMutex_);
            bool any = false;
            for (auto& w : sessions_) any = any || !w.expired();
            if (!any) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ioc_->stop();
    for (auto& t : threads_) t.join();
    threads_.clear();
    // Work on the pool posts back to the sessions' strands: the context that
    // runs them must outlive it.
    while (ctx_->stats.poolTasks.load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    acceptStrand_.reset();
    listeners_.clear();
    {
        std::lock_guard<std::mutex> lock(sessionsMutex_);
        sessions_.clear();
    }
    ioc_.reset();
}
