// The calibrator's client of the portal server: it logs in with a user name
// and a password, keeps the session identifier the server returns, and posts
// JSON requests that carry that identifier as their authorization.
//
// Every call is synchronous for its caller: the transfer runs on a background
// thread and the caller sleeps until its completion. Transfers go over HTTPS
// only, with the server's certificate verified against the trusted
// authorities (the system's, or the file named in the settings) and its name
// or address checked. Passwords, bodies and session identifiers never reach
// the log.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Why a call failed. The codes are stable; the message says what happened.
enum class HTTPToolErrorCode {
    BadURL = 1,           // the address cannot be parsed
    NotHTTPS = 2,         // the address is not an "https" one
    BadRequest = 3,       // the request was refused before sending (keys and values, text)
    Resolve = 4,          // the host name did not resolve
    Connect = 5,          // no connection
    TLS = 6,              // the TLS set-up or handshake failed (certificate refused, ...)
    TimedOut = 7,         // nothing moved within the time-out
    Transfer = 8,         // the connection broke, or the reply is not HTTP
    ReplyTooLarge = 9,    // the reply is above the settings' limit
};

struct HTTPToolError {
    HTTPToolErrorCode code;
    std::string message;
};

// The portal's settings: the credentials and addresses of the server, the
// trusted authorities and the limits. Read from "PortalSetting.plist" in the
// calibrator's settings folder; every key that is absent keeps its default.
struct HTTPToolSettings {
    std::string userName = "administrator";   // "UserName"
    std::string password = "tulm";            // "Password"
    std::string loginURL;                     // "LoginURL"; else the resource string "Quessa Server Login"
    std::string apiURL;                       // "APIURL"; else the resource string "Quessa Server API"
    std::string caFile;                       // "CAFile": PEM file of trusted authorities; empty: the system's
    double timeoutSeconds = 10.0;             // "TimeOut": the longest wait for the server to move
    double transferLimitSeconds = 120.0;      // "TransferLimit": the longest whole transfer
    uint64_t maxReplyBytes = 64ull << 20;     // "MaxReplyBytes"

    // The settings of the file, or the defaults when there is none. False
    // with a message naming the file when it exists but cannot be read, or
    // naming the file, the key and the value when a value is no value of its
    // key (each number read by the one number reader, SLXRuleNumber, as text
    // or as a plist number alike); the settings are then the defaults, which
    // a caller must not use in its place. notes (when given) gets a line,
    // naming the file, for each key of the file that no setting has (a
    // later release's, a misspelling), with what is read in its place: a
    // note, never a stop.
    static bool Load(HTTPToolSettings& settings, std::string& error, std::vector<std::string>* notes = nullptr);
};

// What one transfer sends: the address and the body (UTF-8).
struct HTTPSendParams {
    std::string server;
    std::string body;
};

class HTTPTool {
public:
    HTTPTool();
    explicit HTTPTool(HTTPToolSettings settings);
    ~HTTPTool();
    HTTPTool(const HTTPTool&) = delete;
    HTTPTool& operator=(const HTTPTool&) = delete;

    // Posts {"username", "password"} to the login address. True when the reply
    // is a JSON object whose "id" is a string; the object then sends
    // "session_id <id>" as its authorization. error: the transfer's error.
    bool login(const std::string& url, const std::string& userName, const std::string& password,
               std::optional<HTTPToolError>& error);

    // Posts one JSON object whose members are the keys in the given order
    // with their values; in each value "\r\n" is removed, "?" becomes "%3F"
    // and "&" "%26". The third member, unless it is the last, is sent as a
    // JSON number or literal. Refused (none, error BadRequest) when the keys
    // are not exactly those of the values, or the third value is no number.
    // The reply: its text (empty when nothing came), none when it is not UTF-8.
    std::optional<std::string> sendHTTPRequestTo(const std::string& url, const std::map<std::string, std::string>& params,
                                                 const std::vector<std::string>& keys,
                                                 std::optional<HTTPToolError>& error);

    // Start a transfer with method "POST" or "GET" and return at once; the
    // caller then waits for its completion.
    void post(const HTTPSendParams& params);
    void get(const HTTPSendParams& params);
    void sendRequest(const std::string& method, const HTTPSendParams& params);

    // The transfer's callbacks (called on the transfer's thread).
    void didReceiveData(const char* data, size_t size);
    void didCompleteWithError(std::optional<HTTPToolError> error);

    // The authorization sent with each request, none before a login.
    const std::optional<std::string>& sessionId() const { return m_sessionId; }
    const HTTPToolSettings& settings() const { return m_settings; }

private:
    void startCall();
    void waitForCompletion();
    void transfer(const std::string& method, const HTTPSendParams& params, std::optional<std::string> authorization);

    std::optional<std::string> m_sessionId;
    bool m_taskComplete = false;
    std::optional<std::string> m_mutableResponseData;
    std::optional<std::string> m_responseData;
    std::optional<HTTPToolError> m_currentError;

    HTTPToolSettings m_settings;
    std::mutex m_mutex;
    std::condition_variable m_completed;
    std::thread m_worker;
};

// An https address taken apart; none when it parses, else the error
// (BadURL, NotHTTPS) that the transfer reports.
struct HTTPToolURL {
    std::string host;  // without brackets
    std::string port = "443";
    std::string target = "/";
    bool ipv6 = false;
};
std::optional<HTTPToolError> HTTPToolParseURL(const std::string& url, HTTPToolURL& out);

// The authorization a login reply gives ("session_id <id>"): the reply must
// be a JSON object whose "id" is a string without control characters.
std::optional<std::string> HTTPToolSessionFromReply(const std::string& reply);

// The body of a request as sendHTTPRequestTo sends it; false with a message
// (and nothing sent) when the keys and values do not match.
bool HTTPToolRequestBody(const std::map<std::string, std::string>& params, const std::vector<std::string>& keys,
                         std::string& body, std::string& error);
