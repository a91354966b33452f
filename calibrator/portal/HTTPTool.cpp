/*
 * Logs in to a server and exchanges JSON with it over HTTPS, one request at a time. A public call
 * clears the last result, builds the body, starts a worker thread that runs the whole transfer,
 * and blocks until that thread reports completion. The worker hands reply and error back through
 * members guarded by m_mutex, with m_taskComplete and m_completed as the signal. A successful
 * login keeps the session text, which later requests carry as their Authorization header.
 * Addresses, time-outs and limits come from built-in values that a settings file may override.
 */
#include "HTTPTool.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <locale>
#include <set>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <nlohmann/json.hpp>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "HTTPToolReply.h"
#include "SLXLogs.h"
#include "SLXSettingsStores.h"
#include "SLXValues.h"
#include "ViewImage.h"
#include "qvpPlist.h"
#include "qvpPlistSlipNotes.h"
#include "qvpSystemLog.h"

namespace {

namespace HTTPToolAsio = boost::asio;
namespace HTTPToolBeast = boost::beast;
namespace HTTPToolHttp = boost::beast::http;
using HTTPToolTcp = boost::asio::ip::tcp;

}  // namespace

// Returns nothing on success and an error otherwise. A port or target that the address doesn't
// give is left as the caller's struct holds it, so pass a fresh one; after an error it may be
// partly filled.
std::optional<HTTPToolError> HTTPToolParseURL(const std::string& url, HTTPToolURL& out) {
    auto bad = [&](const std::string& why) {
        return HTTPToolError{HTTPToolErrorCode::BadURL, "bad address (" + why + ")"};
    };
    // Checked before anything is split, because the target and host are later written into the
    // request line and headers, where a blank or line break would change the request.
    for (unsigned char c : url)
        if (c <= 0x20 || c >= 0x7F) return bad("blank, control or non-ASCII character");
    size_t colon = url.find("://");
    if (colon == std::string::npos) return bad("no scheme");
    std::string scheme = url.substr(0, colon);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (scheme != "https") return HTTPToolError{HTTPToolErrorCode::NotHTTPS, "only https addresses are used, not \"" + scheme + "\""};
    size_t start = colon + 3;
    size_t end = url.find_first_of("/?#", start);
    std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (authority.find('@') != std::string::npos) return bad("user information in the address");
    std::string portText;
    // Brackets are handled first, since the colons inside an IPv6 address would otherwise be taken
    // for the start of a port.
    if (!authority.empty() && authority[0] == '[') {
        size_t close = authority.find(']');
        if (close == std::string::npos) return bad("unclosed IPv6 address");
        out.host = authority.substr(1, close - 1);
        out.ipv6 = true;
        std::string rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest[0] != ':') return bad("text after the IPv6 address");
            portText = rest.substr(1);
        }
    } else {
        size_t p = authority.find(':');
        out.host = authority.substr(0, p);
        // A trailing colon with nothing after it leaves portText empty, which counts as no port
        // given.
        if (p != std::string::npos) portText = authority.substr(p + 1);
    }
    if (out.host.empty()) return bad("no host");
    if (!portText.empty()) {
        // At most five digits, so std::stoi can neither overflow nor throw on what gets past this
        // test.
        if (portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string::npos) return bad("port");
        int port = std::stoi(portText);
        if (port < 1 || port > 65535) return bad("port");
        // Written back from the number, which drops leading zeros: "0443" becomes "443" and so
        // matches the default-port test made for the Host header.
        out.port = std::to_string(port);
    }
    if (end != std::string::npos) {
        std::string target = url.substr(end);
        size_t hash = target.find('#');
        if (hash != std::string::npos) target.erase(hash);
        if (target.empty() || target[0] != '/') target.insert(0, "/");
        out.target = target;
    }
    return std::nullopt;
}

namespace {

// "\r\n" removed, "?" and "&" written as their percent codes.
std::string HTTPToolCleanValue(const std::string& value) {
    std::string out;
    out.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        // Just the pair is dropped; a lone carriage return or line feed stays in the value.
        // "a\r\nb?c" gives "ab%3Fc".
        if (c == '\r' && i + 1 < value.size() && value[i + 1] == '\n') {
            ++i;
        } else if (c == '?') {
            out += "%3F";
        } else if (c == '&') {
            out += "%26";
        } else {
            out += c;
        }
    }
    return out;
}

std::string HTTPToolTLSErrorText(const boost::system::error_code& ec, SSL* ssl) {
    // A refused certificate also surfaces as a handshake failure, so the verification result is
    // looked at first to give the more exact reason.
    long verify = ssl ? SSL_get_verify_result(ssl) : X509_V_OK;
    if (verify != X509_V_OK)
        return std::string("the server's certificate was refused: ") + X509_verify_cert_error_string(verify);
    return "TLS handshake failed: " + ec.message();
}

}  // namespace

// ---- settings ----

namespace {

// What each number of "PortalSetting.plist" is, read by the one number
// reader whatever element holds it.
constexpr SLXNumberRule kHTTPToolSettingRules[] = {
    {"TimeOut", SLXNumberKind::Any, 0.01, 3600, "time-out from 0.01 to 3600 seconds"},
    {"TransferLimit", SLXNumberKind::Any, 0.01, 86400, "transfer limit from 0.01 to 86400 seconds"},
    {"MaxReplyBytes", SLXNumberKind::Whole, 1024, double(1ull << 32), "whole number of bytes from 1024 to 4294967296"},
};
// Its texts, and where each goes.
constexpr std::pair<const char*, std::string HTTPToolSettings::*> kHTTPToolTextKeys[] = {
    {"UserName", &HTTPToolSettings::userName}, {"Password", &HTTPToolSettings::password},
    {"LoginURL", &HTTPToolSettings::loginURL}, {"APIURL", &HTTPToolSettings::apiURL},
    {"CAFile", &HTTPToolSettings::caFile},
};

// The keys of the file that no setting has, each with what is read in its
// place: a number as the one number reader reads it, a text as held (the
// password never shown); one the file does not hold as its default (the
// built-in addresses), a text that has none as not held.
std::vector<std::string> HTTPToolUnknownKeys(const qvpPlist& d, const HTTPToolSettings& defaults) {
    std::vector<std::string> keys;
    for (const auto& text : kHTTPToolTextKeys) keys.emplace_back(text.first);
    for (const SLXNumberRule& rule : kHTTPToolSettingRules) keys.emplace_back(rule.key);
    // Gives the text to show for one known key: what the file holds, or the default when held is
    // null. No value means there is nothing usable to show.
    const auto reads = [&defaults](const std::string& key, const qvpPlist* held) -> std::optional<std::string> {
        const SLXNumberRule* rule = SLXFindRule(kHTTPToolSettingRules, key);
        if (!rule) {
            if (held && !held->IsString()) return std::nullopt;
            qvpPlist text = held ? *held : qvpPlist::String("");
            for (const auto& [name, field] : kHTTPToolTextKeys)
                if (!held && key == name) text = qvpPlist::String(defaults.*field);
            // An empty text that the file does hold is still reported; an empty default is treated
            // as not held.
            if (text.GetString().empty() && !held) return std::nullopt;
            // Has to come before the value is turned into text, so that credentials don't end up
            // in a note.
            if (qvpPlistCredentialKey(key))
                return std::string(key == "Password" ? "a password" : "a user name") + " (not shown)";
            return SLXStoresValueText(text);
        }
        if (held) {
            const std::optional<double> number = SLXRuleNumber(*rule, *held);
            return number ? std::optional<std::string>(qvpNumberText(*number)) : std::nullopt;
        }
        // The last branch relies on kHTTPToolSettingRules having three keys; a fourth would show
        // the reply limit as its default.
        const double fallback = key == "TimeOut"         ? defaults.timeoutSeconds
                                : key == "TransferLimit" ? defaults.transferLimitSeconds
                                                         : double(defaults.maxReplyBytes);
        return qvpNumberText(fallback);
    };
    return SLXUnknownKeys(d, keys, reads);
}

}  // namespace

// Layers the values: struct defaults, then built-in addresses, then the file. A missing folder or
// file is no failure and leaves the first two layers. When the file can't be read or holds a wrong
// value, the result is false with error set, and settings still hold those two layers.
bool HTTPToolSettings::Load(HTTPToolSettings& settings, std::string& error, std::vector<std::string>* notes) {
    settings = HTTPToolSettings();
    if (auto login = CocoaCommonUtilities::getResourceStringForKey("Quessa Server Login")) settings.loginURL = *login;
    if (auto api = CocoaCommonUtilities::getResourceStringForKey("Quessa Server API")) settings.apiURL = *api;
    std::string folder = SLXSettingsFolder();
    if (folder.empty()) return true;
    std::string path = folder + "/PortalSetting.plist";
    qvpPlist d;
    std::string why;
    switch (SLXStoreRead(path, d, &why)) {
    case SLXStoreReadResult::Missing: return true;
    case SLXStoreReadResult::Loaded: break;
    case SLXStoreReadResult::Unparsable:
        // Named with what is wrong and where; nothing keeps it aside.
        error = "cannot read the portal settings \"" + path + "\" (" + why +
                "); it is left as it is, for its owner to mend";
        return false;
    default:
        error = "cannot read the portal settings \"" + path + "\"" + (why.empty() ? std::string() : " (" + why + ")");
        return false;
    }
    // A slip of form its owner made is read past, and said once a run.
    if (notes)
        for (const qvpFileSlip& kept : qvpTakeFileSlips(path))
            notes->push_back(qvpFileSlipNote("\"" + path + "\"", kept.slip.line, kept.slip.what));
    // A key that no setting has (a later release's, a misspelling) is
    // read by no one: said, naming the file, and never a stop.
    if (notes)
        for (const std::string& note : HTTPToolUnknownKeys(d, settings))
            notes->push_back("the portal settings file \"" + path + "\" holds a key that no setting has: " + note);
    // A value its owner wrote that is no value of its key is named, file,
    // key and value: the defaults never stand in for it.
    const auto fault = [&](const std::string& what) {
        // Always returns false, so the readers below can set the message and fail in one
        // statement.
        error = "the portal settings file \"" + path + "\" holds a value that is no setting (" + what + ")";
        return false;
    };
    // Values are collected in a copy and assigned once all have passed, so a fault in a late key
    // doesn't leave settings half overridden.
    HTTPToolSettings loaded = settings;
    auto text = [&](const char* key, std::string& field) {
        const qvpPlist* v = d.Find(key);
        // An absent key is success and keeps the earlier value.
        if (!v) return true;
        if (!v->IsString()) {
            const std::optional<double> number = SLXNumberValue(*v, false);
            return fault(std::string("its \"") + key + "\" holds no text: " +
                         (number ? qvpNumberText(*number) : std::string("a value of another kind")));
        }
        field = v->GetString();
        return true;
    };
    auto number = [&](const char* key, double& field) {
        const qvpPlist* v = d.Find(key);
        if (!v) return true;
        std::string what;
        // The rule is dereferenced without a test: a key passed here needs its entry in
        // kHTTPToolSettingRules.
        const std::optional<double> value = SLXRuleNumber(*SLXFindRule(kHTTPToolSettingRules, key), *v, &what);
        if (!value) return fault(what);
        field = *value;
        return true;
    };
    // The number reader works in doubles, so the limit makes a detour through one. Whole numbers
    // up to the rule's maximum of 4294967296 are exact in a double, and nothing is lost on the way
    // back.
    double maxReply = double(loaded.maxReplyBytes);
    for (const auto& [key, field] : kHTTPToolTextKeys)
        if (!text(key, loaded.*field)) return false;
    // Evaluation stops at the first fault, so error describes that one.
    bool ok = number("TimeOut", loaded.timeoutSeconds) && number("TransferLimit", loaded.transferLimitSeconds) &&
              number("MaxReplyBytes", maxReply);
    if (!ok) return false;
    loaded.maxReplyBytes = uint64_t(maxReply);
    settings = loaded;
    return true;
}

// ---- request body ----

std::optional<std::string> HTTPToolSessionFromReply(const std::string& reply) {
    // A reply that doesn't parse, has no "id" or holds one that is no string gives no session,
    // which login reports as a failure.
    std::optional<nlohmann::json> object = SLParseFrame(reply);
    if (!object) return std::nullopt;
    auto id = object->find("id");
    if (id == object->end() || !id->is_string()) return std::nullopt;
    const std::string& text = id->get_ref<const std::string&>();
    // The identifier becomes a header value: control characters would split
    // the header, so such an identifier is refused.
    if (std::any_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; })) {
        qvpSystemLog("The session identifier of the reply holds control characters; refused.");
        return std::nullopt;
    }
    // This is the complete Authorization value: an id of "abc" is sent as "session_id abc".
    return "session_id " + text;
}

bool HTTPToolRequestBody(const std::map<std::string, std::string>& params, const std::vector<std::string>& keys,
                         std::string& body, std::string& error) {
    // Equal counts, together with the test below that each key exists and comes once, prove that
    // keys names exactly the members of params. The map can't give the order, so keys does.
    if (keys.size() != params.size()) {
        error = "the request has " + std::to_string(params.size()) + " values but " + std::to_string(keys.size()) +
                " keys";
        return false;
    }
    std::set<std::string> seen;
    // The ordered type keeps members in the order they are inserted; the plain one would sort them
    // by name.
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    for (size_t i = 0; i < keys.size(); ++i) {
        const std::string& key = keys[i];
        auto found = params.find(key);
        if (found == params.end() || !seen.insert(key).second) {
            error = "the key \"" + key + "\" has no value of its own";
            return false;
        }
        // The JSON library throws when it writes text that is not UTF-8, so such text is turned
        // into an ordinary error here.
        if (!qvpTextIsUTF8(key) || !qvpTextIsUTF8(found->second)) {
            error = "the key or value of \"" + key + "\" is not UTF-8 text";
            return false;
        }
        std::string value = HTTPToolCleanValue(found->second);
        // The position decides, and a third member that is also the last stays quoted. With keys
        // a, b, c, d and "12" for c the body has "c": 12; with just a, b, c it has "c": "12".
        if (i == 2 && i + 1 != keys.size()) {
            // The third member goes unquoted: it must read as a JSON number
            // or literal on its own.
            nlohmann::json literal = nlohmann::json::parse(value, nullptr, false);
            // JSON has no form for infinity or NaN, and the library would write null in place of
            // such a number.
            bool finite = !literal.is_number_float() || std::isfinite(literal.get<double>());
            if (literal.is_discarded() || !(literal.is_number() || literal.is_boolean() || literal.is_null()) ||
                !finite) {
                error = "the value of \"" + key + "\" is not a JSON number";
                return false;
            }
            object[key] = literal;
        } else {
            object[key] = value;
        }
    }
    body = object.dump(2);
    return true;
}

// ---- HTTPTool ----

HTTPTool::HTTPTool() = default;

HTTPTool::HTTPTool(HTTPToolSettings settings) : m_settings(std::move(settings)) {}

HTTPTool::~HTTPTool() {
    // Destroying a std::thread that is still joinable ends the program, and the worker uses this
    // object's members, so destruction waits for a running transfer.
    if (m_worker.joinable()) m_worker.join();
}

void HTTPTool::startCall() {
    // Joined before the lock is taken: the worker needs m_mutex to report completion, and waiting
    // for it with the mutex held would deadlock.
    if (m_worker.joinable()) m_worker.join();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_responseData.reset();
    m_mutableResponseData.reset();
    m_currentError.reset();
    m_taskComplete = false;
}

void HTTPTool::waitForCompletion() {
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The flag is tested as well as the signal, so a transfer that finished before this wait
        // began is not missed.
        m_completed.wait(lock, [this] { return m_taskComplete; });
    }
    if (m_worker.joinable()) m_worker.join();
}

bool HTTPTool::login(const std::string& url, const std::string& userName, const std::string& password,
                     std::optional<HTTPToolError>& error) {
    startCall();
    // Dropped before the request is sent, so the login carries no old session and a failed one
    // leaves none behind.
    m_sessionId.reset();
    error.reset();
    // Tested up front because body.dump would throw on such text.
    if (!qvpTextIsUTF8(userName) || !qvpTextIsUTF8(password)) {
        error = HTTPToolError{HTTPToolErrorCode::BadRequest, "the user name or password is not UTF-8 text"};
        return false;
    }
    nlohmann::ordered_json body = {{"username", userName}, {"password", password}};
    post(HTTPSendParams{url, body.dump(2)});
    waitForCompletion();
    qvpSystemLog("task complete");
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_responseData) {
        qvpSystemLog("No data return get from Server.");
    } else if ((m_sessionId = HTTPToolSessionFromReply(*m_responseData))) {
        qvpSystemLog("SessionID received");
    }
    // This can be empty even though login returns false, when the server answered without a usable
    // id; callers have to go by the return value.
    error = m_currentError;
    return m_sessionId.has_value();
}

// No value means the request was refused before sending or the reply is not UTF-8. An empty string
// means that no data arrived, whether the transfer failed or the reply was empty, and error tells
// those two apart.
std::optional<std::string> HTTPTool::sendHTTPRequestTo(const std::string& url,
                                                       const std::map<std::string, std::string>& params,
                                                       const std::vector<std::string>& keys,
                                                       std::optional<HTTPToolError>& error) {
    startCall();
    error.reset();
    std::string body, why;
    if (!HTTPToolRequestBody(params, keys, body, why)) {
        qvpSystemLog("Request refused: " + why);
        error = HTTPToolError{HTTPToolErrorCode::BadRequest, why};
        return std::nullopt;
    }
    post(HTTPSendParams{url, body});
    waitForCompletion();
    qvpSystemLog("task complete");
    std::lock_guard<std::mutex> lock(m_mutex);
    error = m_currentError;
    if (!m_responseData) {
        qvpSystemLog("No data return get from Server.");
        return std::string();
    }
    if (!qvpTextIsUTF8(*m_responseData)) return std::nullopt;
    return *m_responseData;
}

// Returns once the worker has started; the result is ready after waitForCompletion.
void HTTPTool::post(const HTTPSendParams& params) { sendRequest("POST", params); }

void HTTPTool::get(const HTTPSendParams& params) { sendRequest("GET", params); }

void HTTPTool::sendRequest(const std::string& method, const HTTPSendParams& params) {
    // Assigning to a std::thread that is still joinable ends the program, so an earlier worker is
    // joined first.
    if (m_worker.joinable()) m_worker.join();
    {
        // Cleared before the thread exists; done later, it could wipe out the completion of a
        // quick transfer and leave the waiter blocked.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_taskComplete = false;
    }
    // The thread gets its own copies of method, params and session, so the temporaries built by
    // the callers may go away while it runs.
    m_worker = std::thread(&HTTPTool::transfer, this, method, params, m_sessionId);
}

void HTTPTool::didReceiveData(const char* data, size_t size) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_mutableResponseData) m_mutableResponseData.emplace();
    m_mutableResponseData->append(data, size);
}

void HTTPTool::didCompleteWithError(std::optional<HTTPToolError> error) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // With no data received, m_responseData stays empty, which the callers read as no reply.
        if (m_mutableResponseData) {
            m_responseData = std::move(m_mutableResponseData);
            m_mutableResponseData.reset();
        }
        m_currentError = std::move(error);
        // Set under the same lock as the data and error, so a waiter that sees the flag also sees
        // both.
        m_taskComplete = true;
    }
    // Signalled after the lock is released, so the woken thread doesn't run straight into a held
    // mutex.
    m_completed.notify_all();
}

// Runs on the worker thread. Each way out has to pass through didCompleteWithError, directly or
// through failed, or waitForCompletion would block for good.
void HTTPTool::transfer(const std::string& method, const HTTPSendParams& params,
                        std::optional<std::string> authorization) {
    HTTPToolURL url;
    if (auto bad = HTTPToolParseURL(params.server, url)) {
        // The address is not logged: it may hold what it should not.
        qvpSystemLog("Request refused: " + bad->message);
        didCompleteWithError(bad);
        return;
    }
    qvpSystemLog("URL : " + params.server);
    // A method other than "GET" is sent as POST.
    HTTPToolHttp::verb verb = method == "GET" ? HTTPToolHttp::verb::get : HTTPToolHttp::verb::post;

    using Clock = std::chrono::steady_clock;
    // Two limits apply: timeout is for a single step and deadline for the exchange from here on.
    // The floor of 0.001 seconds keeps a zero or negative setting from expiring at once.
    const auto timeout = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(std::max(0.001, m_settings.timeoutSeconds)));
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(std::max(0.001, m_settings.transferLimitSeconds)));

    HTTPToolAsio::io_context io;
    HTTPToolAsio::ssl::context tls(HTTPToolAsio::ssl::context::tls_client);
    boost::system::error_code ec;
    // With these versions switched off, TLS 1.2 is the oldest that can be negotiated.
    tls.set_options(HTTPToolAsio::ssl::context::default_workarounds | HTTPToolAsio::ssl::context::no_sslv2 |
                    HTTPToolAsio::ssl::context::no_sslv3 | HTTPToolAsio::ssl::context::no_tlsv1 |
                    HTTPToolAsio::ssl::context::no_tlsv1_1);
    // Without this the handshake would go through whatever certificate the server shows.
    tls.set_verify_mode(HTTPToolAsio::ssl::verify_peer);
    // A configured file replaces the system's authorities and isn't added to them.
    if (!m_settings.caFile.empty()) {
        tls.load_verify_file(m_settings.caFile, ec);
        if (ec) {
            didCompleteWithError(HTTPToolError{HTTPToolErrorCode::TLS,
                                               "cannot read the trusted authorities \"" + m_settings.caFile + "\""});
            return;
        }
    } else {
        tls.set_default_verify_paths(ec);
        if (ec) {
            didCompleteWithError(HTTPToolError{HTTPToolErrorCode::TLS, "cannot read the system's trusted authorities"});
            return;
        }
    }

    HTTPToolBeast::ssl_stream<HTTPToolBeast::tcp_stream> stream(io, tls);
    SSL* ssl = stream.native_handle();
    // The certificate must name the host: an address literal is checked as
    // an IP address, a name as a DNS name (and sent for SNI).
    X509_VERIFY_PARAM* verifyParam = SSL_get0_param(ssl);
    boost::system::error_code notAddress;
    // Parsed just to learn which kind of host this is; the address itself is dropped. An error
    // here means a name.
    HTTPToolAsio::ip::make_address(url.host, notAddress);
    bool nameSet = notAddress ? (SSL_set_tlsext_host_name(ssl, url.host.c_str()) == 1 &&
                                 X509_VERIFY_PARAM_set1_host(verifyParam, url.host.c_str(), 0) == 1)
                              : X509_VERIFY_PARAM_set1_ip_asc(verifyParam, url.host.c_str()) == 1;
    if (!nameSet) {
        didCompleteWithError(HTTPToolError{HTTPToolErrorCode::TLS, "cannot set the expected server name"});
        return;
    }
    // Names are matched against the subject alternative names only, never
    // against the subject's common name.
    X509_VERIFY_PARAM_set_hostflags(verifyParam,
                                    X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS | X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);

    bool expired = false;
    // Has to be called before each step on the stream. With a 30-second time-out and 5 seconds
    // left to the deadline, the step gets 5; past the deadline it gets a single clock tick, so it
    // ends as a time-out.
    auto arm = [&]() {
        auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) left = Clock::duration(1);
        stream.next_layer().expires_after(std::min(timeout, left));
    };
    auto run = [&]() {
        // After running out of work the context counts as stopped, and without the restart the
        // next run would return at once without doing the step.
        io.restart();
        io.run();
    };
    auto failed = [&](HTTPToolErrorCode code, const std::string& message) {
        // A time-out shows up in whichever step was under way, so it takes precedence over that
        // step's own code and message.
        if (ec == HTTPToolBeast::error::timeout || expired)
            didCompleteWithError(HTTPToolError{HTTPToolErrorCode::TimedOut, "the server did not answer in time"});
        else
            didCompleteWithError(HTTPToolError{code, message});
    };

    HTTPToolTcp::resolver resolver(io);
    auto endpoints = resolver.resolve(url.host, url.port, ec);
    if (ec) return failed(HTTPToolErrorCode::Resolve, "cannot resolve \"" + url.host + "\": " + ec.message());

    arm();
    // The handler stores its result in ec during run, so ec means something only after run
    // returns. The handshake and the write below work the same way.
    stream.next_layer().async_connect(endpoints,
                                      [&](boost::system::error_code e, const HTTPToolTcp::endpoint&) { ec = e; });
    run();
    if (ec) return failed(HTTPToolErrorCode::Connect, "cannot connect to " + url.host + ": " + ec.message());

    arm();
    stream.async_handshake(HTTPToolAsio::ssl::stream_base::client, [&](boost::system::error_code e) { ec = e; });
    run();
    if (ec) return failed(HTTPToolErrorCode::TLS, HTTPToolTLSErrorText(ec, ssl));

    HTTPToolHttp::request<HTTPToolHttp::string_body> request(verb, url.target, 11);
    // The parser removed the brackets of an IPv6 address and the header needs them back. The port
    // is named when it isn't 443, so port 8443 gives "host:8443".
    std::string hostField = url.ipv6 ? "[" + url.host + "]" : url.host;
    if (url.port != "443") hostField += ":" + url.port;
    request.set(HTTPToolHttp::field::host, hostField);
    if (authorization) request.set(HTTPToolHttp::field::authorization, *authorization);
    request.set(HTTPToolHttp::field::content_type, "application/json; charset=utf-8");
    if (!params.body.empty()) {
        request.body() = params.body;
        // Logs the size alone, as a login body contains the password.
        qvpSystemLog("Body : " + std::to_string(params.body.size()) + " bytes");
    }
    // Sets Content-Length from the body, so it has to come after the body is assigned.
    request.prepare_payload();
    qvpSystemLog("Method : " + method);
    qvpSystemLog(std::string("Header : Content-Type: application/json; charset=utf-8") +
                 (authorization ? ", Authorization: (hidden)" : ""));

    arm();
    HTTPToolHttp::async_write(stream, request, [&](boost::system::error_code e, size_t) { ec = e; });
    run();
    if (ec) return failed(HTTPToolErrorCode::Transfer, "cannot send the request: " + ec.message());

    std::string reply;
    // The reader gets the same arm and run, so its steps keep to the time limits used above. When
    // it fails, whatever was read is dropped and not passed on as a reply.
    if (auto bad = HTTPToolReadReply(stream, m_settings.maxReplyBytes, arm, run,
                                     [&] { return Clock::now() >= deadline; }, ec, expired, reply))
        return failed(bad->code, bad->message);
    // An empty reply is not passed on, so login finds no session in it and sendHTTPRequestTo
    // returns an empty string.
    if (!reply.empty()) didReceiveData(reply.data(), reply.size());

    // Close politely, but never wait long for it.
    stream.next_layer().expires_after(std::min(timeout, std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1))));
    // The result is ignored: the reply is already complete, and a server that closes badly should
    // not turn it into a failure.
    stream.async_shutdown([&](boost::system::error_code) {});
    run();
    // Comes last because it releases the waiting caller, who then joins this thread.
    didCompleteWithError(std::nullopt);
}
