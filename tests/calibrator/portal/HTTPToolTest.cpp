// The portal-server client against a loopback HTTPS server whose certificate
// comes from a test authority made at run time.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/beast/_experimental/test/stream.hpp>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <nlohmann/json.hpp>

#include "ColorConverterController.h"
#include "HTTPTool.h"
#include "HTTPToolReply.h"
#include "SLBase64.h"
#include "ServerRenderedImage.h"
#include "qvpPaths.h"
#include "qvpPlist.h"
#include "qvpPlistSlipNotes.h"
#include "qvpSystemLog.h"

#include "PortalTestServer.h"
#include "qvTestTempFolder.h"

namespace {

class HTTPToolTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string pattern = qvTestTempPattern("qvportal.XXXXXX");
        folder = ::mkdtemp(pattern.data());
        good = PortalTestMakeCA(folder, "good", "DNS:portal.test,IP:127.0.0.1");
        other = PortalTestMakeCA(folder, "other", "DNS:portal.test,IP:127.0.0.1");
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    void SetUp() override {
        qvpSetSystemLogSink([this](const std::string& line) {
            std::lock_guard<std::mutex> lock(logMutex);
            log += line + "\n";
        });
    }
    void TearDown() override { qvpSetSystemLogSink(nullptr); }

    HTTPToolSettings Settings(const std::string& ca, double timeout = 5.0) {
        HTTPToolSettings s;
        s.caFile = ca;
        s.timeoutSeconds = timeout;
        return s;
    }
    std::string Log() {
        std::lock_guard<std::mutex> lock(logMutex);
        return log;
    }

    static inline std::string folder;
    static inline PortalTestCA good, other;
    std::mutex logMutex;
    std::string log;
};

// Login, then a render request carrying the session; the body is JSON in the
// key order with the third value a number, and nothing secret is logged.
TEST_F(HTTPToolTest, LoginThenRequestCarriesSessionAndOrderedBody) {
    PortalTestServer server(good, [](const PortalTestRequest& r) -> std::optional<std::pair<int, std::string>> {
        if (r.target == "/login") return std::make_pair(200, std::string(R"({"id": "abc", "user": "x"})"));
        return std::make_pair(500, std::string("<html>server error</html>"));
    });
    HTTPTool tool(Settings(good.caFile));
    std::optional<HTTPToolError> error;
    ASSERT_TRUE(tool.login(server.URL("/login"), "administrator", "pa\"ss-secret", error));
    EXPECT_FALSE(error.has_value());
    EXPECT_EQ(tool.sessionId().value_or(""), "session_id abc");

    std::map<std::string, std::string> values = {{"FileFormat", "pdf"},
                                                 {"ColorTarget", "FOGRA 39?a&b \"q\""},
                                                 {"LightSource", "2"},
                                                 {"Base64string", "QUJD\r\nREVG\nZZ-body-marker"}};
    std::vector<std::string> keys = {"FileFormat", "ColorTarget", "LightSource", "Base64string"};
    std::optional<std::string> reply = tool.sendHTTPRequestTo(server.URL("/api?x=1"), values, keys, error);
    // The status is not looked at: the error page is the reply.
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(*reply, "<html>server error</html>");
    EXPECT_FALSE(error.has_value());
    std::vector<uint8_t> png;
    EXPECT_EQ(CheckServerRenderReply(*reply, png), ServerReplyStatus::ErrorReply);

    std::vector<PortalTestRequest> seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_FALSE(seen[0].hasAuthorization);
    nlohmann::json loginBody = nlohmann::json::parse(seen[0].body);
    EXPECT_EQ(loginBody["username"], "administrator");
    EXPECT_EQ(loginBody["password"], "pa\"ss-secret");

    const PortalTestRequest& api = seen[1];
    EXPECT_EQ(api.target, "/api?x=1");
    EXPECT_EQ(api.authorization, "session_id abc");
    EXPECT_EQ(api.contentType, "application/json; charset=utf-8");
    nlohmann::ordered_json body = nlohmann::ordered_json::parse(api.body);
    std::vector<std::string> order;
    for (auto it = body.begin(); it != body.end(); ++it) order.push_back(it.key());
    EXPECT_EQ(order, keys);
    EXPECT_EQ(body["FileFormat"], "pdf");
    EXPECT_EQ(body["ColorTarget"], "FOGRA 39%3Fa%26b \"q\"");
    ASSERT_TRUE(body["LightSource"].is_number());
    EXPECT_EQ(body["LightSource"], 2);
    EXPECT_EQ(body["Base64string"], "QUJDREVG\nZZ-body-marker");
    EXPECT_NE(api.body.find("\"LightSource\": 2,"), std::string::npos) << api.body;

    std::string lines = Log();
    EXPECT_NE(lines.find("task complete"), std::string::npos);
    for (const char* secret : {"pa\"ss-secret", "abc", "body-marker", "FOGRA"})
        EXPECT_EQ(lines.find(secret), std::string::npos) << secret << " in the log:\n" << lines;
}

// Login replies that give no session.
TEST_F(HTTPToolTest, LoginRepliesWithoutUsableIdentifier) {
    const std::vector<std::string> replies = {"not json", "{\"id\": 5}", "[\"abc\"]", "{\"ids\": \"abc\"}",
                                              "{\"id\": \"abc\\r\\nX-Injected: 1\"}", "",
                                              std::string(100, '[') + std::string(100, ']')};
    for (const std::string& text : replies) {
        PortalTestServer server(good, [&](const PortalTestRequest&) -> std::optional<std::pair<int, std::string>> {
            return std::make_pair(200, text);
        });
        HTTPTool tool(Settings(good.caFile));
        std::optional<HTTPToolError> error;
        EXPECT_FALSE(tool.login(server.URL("/login"), "u", "p", error)) << text;
        EXPECT_FALSE(tool.sessionId().has_value()) << text;
    }
    EXPECT_NE(Log().find("No data return get from Server."), std::string::npos);
}

// Requests refused before anything is sent.
TEST_F(HTTPToolTest, MismatchedKeysAndBadValuesAreRefused) {
    PortalTestServer server(good, [](const PortalTestRequest&) -> std::optional<std::pair<int, std::string>> {
        return std::make_pair(200, std::string("ok"));
    });
    struct Case {
        std::map<std::string, std::string> values;
        std::vector<std::string> keys;
    };
    const std::vector<Case> cases = {
        {{{"a", "1"}, {"b", "2"}}, {"a"}},                                  // fewer keys
        {{{"a", "1"}}, {"a", "b"}},                                         // more keys
        {{{"a", "1"}, {"b", "2"}}, {"a", "c"}},                             // key without value
        {{{"a", "1"}, {"b", "2"}}, {"a", "a"}},                             // repeated key
        {{{"a", "x"}, {"b", "y"}, {"c", "D50"}, {"d", "z"}}, {"a", "b", "c", "d"}},  // third not a number
        {{{"a", "x"}, {"b", "y"}, {"c", "1e999"}, {"d", "z"}}, {"a", "b", "c", "d"}},
        {{{"a", "\xff\xfe"}}, {"a"}},                                       // not UTF-8
    };
    HTTPTool tool(Settings(good.caFile));
    for (const Case& c : cases) {
        std::optional<HTTPToolError> error;
        EXPECT_FALSE(tool.sendHTTPRequestTo(server.URL("/api"), c.values, c.keys, error).has_value());
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->code, HTTPToolErrorCode::BadRequest) << error->message;
    }
    EXPECT_TRUE(server.requests().empty());
    // A third value that is the last one is an ordinary quoted text.
    std::optional<HTTPToolError> error;
    auto reply = tool.sendHTTPRequestTo(server.URL("/api"), {{"a", "x"}, {"b", "y"}, {"c", "D50"}}, {"a", "b", "c"}, error);
    EXPECT_EQ(reply.value_or("-"), "ok");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(server.requests()[0].body)["c"], "D50");
}

// Transfers that fail: the reply is empty and the error says why.
TEST_F(HTTPToolTest, TransferFailuresEndWithAnError) {
    auto answer = [](const PortalTestRequest&) -> std::optional<std::pair<int, std::string>> {
        return std::make_pair(200, std::string("{\"id\": \"abc\"}"));
    };
    PortalTestServer server(good, answer);
    // Names are matched against the subject alternative names only: a
    // certificate with none, whose common name is the host, is refused.
    const PortalTestCA subjectOnly = PortalTestMakeCA(folder, "subject-only", "", "localhost");
    PortalTestServer subjectServer(subjectOnly, answer);
    struct Case {
        const char* name;
        std::string url;
        std::string ca;
        HTTPToolErrorCode code;
    };
    const std::vector<Case> cases = {
        {"another authority", server.URL("/login"), other.caFile, HTTPToolErrorCode::TLS},
        {"system authorities", server.URL("/login"), "", HTTPToolErrorCode::TLS},
        {"name not in certificate", server.URL("/login", "localhost"), good.caFile, HTTPToolErrorCode::TLS},
        {"name only as the common name", subjectServer.URL("/login", "localhost"), subjectOnly.caFile,
         HTTPToolErrorCode::TLS},
        {"plain http", "http://127.0.0.1:" + std::to_string(server.port()) + "/login", good.caFile,
         HTTPToolErrorCode::NotHTTPS},
        {"no host", "https:///login", good.caFile, HTTPToolErrorCode::BadURL},
        {"bad port", "https://127.0.0.1:99999/login", good.caFile, HTTPToolErrorCode::BadURL},
        {"user in address", "https://u@127.0.0.1/login", good.caFile, HTTPToolErrorCode::BadURL},
        {"nothing listening on IPv6", "https://[::1]:" + std::to_string(server.port()) + "/login", good.caFile,
         HTTPToolErrorCode::Connect},
        {"missing authority file", server.URL("/login"), folder + "/none.pem", HTTPToolErrorCode::TLS},
    };
    for (const Case& c : cases) {
        HTTPTool tool(Settings(c.ca));
        std::optional<HTTPToolError> error;
        EXPECT_FALSE(tool.login(c.url, "u", "p", error)) << c.name;
        ASSERT_TRUE(error.has_value()) << c.name;
        EXPECT_EQ(error->code, c.code) << c.name << ": " << error->message;
        EXPECT_FALSE(tool.sessionId().has_value());
    }
    // Only the handshakes refused by the client reached the server; none
    // sent a request.
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(subjectServer.requests().empty());

    HTTPTool tool(Settings(other.caFile));
    std::optional<HTTPToolError> error;
    tool.login(server.URL("/login"), "u", "p", error);
    ASSERT_TRUE(error.has_value());
    EXPECT_NE(error->message.find("certificate"), std::string::npos) << error->message;
}

// A server that takes the request and never answers: the call ends after
// the time-out with an error and no reply.
TEST_F(HTTPToolTest, SilentServerTimesOut) {
    PortalTestServer server(good, [](const PortalTestRequest&) -> std::optional<std::pair<int, std::string>> {
        return std::nullopt;
    });
    HTTPTool tool(Settings(good.caFile, 0.4));
    std::optional<HTTPToolError> error;
    auto start = std::chrono::steady_clock::now();
    std::optional<std::string> reply = tool.sendHTTPRequestTo(server.URL("/api"), {{"a", "1"}}, {"a"}, error);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(reply.value_or("-"), "");
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code, HTTPToolErrorCode::TimedOut) << error->message;
    EXPECT_GE(seconds, 0.35);
    EXPECT_LT(seconds, 4.0);
    EXPECT_EQ(server.requests().size(), 1u);
}

// A server that keeps sending a byte now and then never trips the time-out;
// the limit on the whole transfer ends the call.
TEST_F(HTTPToolTest, TricklingServerMeetsTheTransferLimit) {
    PortalTestServer server(good, [](const PortalTestRequest&) -> std::optional<std::pair<int, std::string>> {
        return std::make_pair(-1, std::string(200, 'x'));
    });
    HTTPToolSettings settings = Settings(good.caFile, 0.5);
    settings.transferLimitSeconds = 0.6;
    HTTPTool tool(settings);
    std::optional<HTTPToolError> error;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(tool.sendHTTPRequestTo(server.URL("/api"), {{"a", "1"}}, {"a"}, error).value_or("-"), "");
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code, HTTPToolErrorCode::TimedOut) << error->message;
    EXPECT_GE(seconds, 0.55);
    EXPECT_LT(seconds, 4.0);
}

// The render path end to end: the server's Base64 PNG (in 64-character
// lines) becomes the 54 patches of an 8 x 8 grid.
TEST_F(HTTPToolTest, RenderReplyBecomesThePatchGrid) {
    SLRasterImage image;
    image.width = image.height = 144;
    image.model = SLColourModel::RGB;
    image.pixels.assign(image.RowBytes() * 144, 0);
    for (uint32_t y = 0; y < 144; ++y)
        for (uint32_t x = 0; x < 144; ++x) {
            uint8_t* p = image.pixels.data() + (size_t(y) * 144 + x) * 3;
            p[0] = uint8_t(x / 18 * 30);
            p[1] = uint8_t(y / 18 * 30);
            p[2] = 128;
        }
    std::vector<uint8_t> png;
    std::string why;
    ASSERT_TRUE(SLEncodePNG(image, {}, png, why)) << why;
    std::string encoded = SLBase64Encode(png.data(), png.size());
    ASSERT_NE(encoded.find("\r\n"), std::string::npos);
    PortalTestServer server(good, [&](const PortalTestRequest& r) -> std::optional<std::pair<int, std::string>> {
        if (r.target == "/login") return std::make_pair(200, std::string(R"({"id": "s1"})"));
        return std::make_pair(200, encoded);
    });
    HTTPTool tool(Settings(good.caFile));
    std::optional<HTTPToolError> error;
    ASSERT_TRUE(tool.login(server.URL("/login"), "u", "p", error));
    std::optional<std::string> reply = tool.sendHTTPRequestTo(
        server.URL("/render"), {{"FileFormat", "pdf"}, {"ColorTarget", "FOGRA 39"}, {"LightSource", "0"}, {"Base64string", "JVBERi0="}},
        {"FileFormat", "ColorTarget", "LightSource", "Base64string"}, error);
    ASSERT_TRUE(reply.has_value());
    std::vector<uint8_t> decoded;
    ASSERT_EQ(CheckServerRenderReply(*reply, decoded), ServerReplyStatus::Ok);
    std::vector<std::array<double, 3>> rgb;
    ASSERT_TRUE(ServerImageRGBValues(decoded, 54, rgb, why)) << why;
    ASSERT_EQ(rgb.size(), 54u);
    for (uint32_t e = 0; e < 54; ++e) {
        EXPECT_EQ(rgb[e][0], (e % 8) * 30 / 255.0) << e;
        EXPECT_EQ(rgb[e][1], (e / 8) * 30 / 255.0) << e;
        EXPECT_EQ(rgb[e][2], 128 / 255.0) << e;
    }
}

// Replies: text as sent, none when not UTF-8, a limit on the size.
TEST_F(HTTPToolTest, ReplyTextAndLimits) {
    std::string next;
    PortalTestServer server(good, [&](const PortalTestRequest&) -> std::optional<std::pair<int, std::string>> {
        return std::make_pair(200, next);
    });
    HTTPToolSettings settings = Settings(good.caFile);
    settings.maxReplyBytes = 4096;
    HTTPTool tool(settings);
    std::optional<HTTPToolError> error;
    auto send = [&] { return tool.sendHTTPRequestTo(server.URL("/api"), {{"a", "1"}}, {"a"}, error); };

    next = "iVBORw0K\r\nGgo=\xc3\xa9";
    EXPECT_EQ(send().value_or("-"), next);
    next = "bad \xc3\x28 text";
    EXPECT_FALSE(send().has_value());
    EXPECT_FALSE(error.has_value());
    next = "";
    EXPECT_EQ(send().value_or("-"), "");
    next = std::string(5000, 'A');
    EXPECT_EQ(send().value_or("-"), "");
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code, HTTPToolErrorCode::ReplyTooLarge);
}

// Whole replies as the server may send them, in reads of any size: the body,
// or the error the transfer reports.
TEST(HTTPToolReply, RawRepliesInReadsOfAnySize) {
    auto read = [](const std::string& raw, size_t readSize, uint64_t limit, std::string& body) {
        boost::asio::io_context io;
        boost::beast::test::stream stream(io);
        stream.read_size(readSize);
        stream.append(raw);
        stream.close_remote();
        boost::system::error_code ec;
        bool expired = false;
        return HTTPToolReadReply(
            stream, limit, [] {}, [&] { io.restart(); io.run(); }, [] { return false; }, ec, expired, body);
    };
    const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    struct R {
        const char* what;
        std::string raw;
        uint64_t limit;
        std::optional<HTTPToolErrorCode> error;
        std::string body;
    };
    for (const R& r : {
             R{"sized", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", 1024, std::nullopt, "hello"},
             R{"chunked", chunked + "2;x=1\r\nhe\r\n3\r\nllo\r\n0\r\nT: 1\r\n\r\n", 1024, std::nullopt, "hello"},
             R{"empty chunked", chunked + "0\r\n\r\n", 1024, std::nullopt, ""},
             R{"to the end", "HTTP/1.0 200 OK\r\n\r\nhello", 1024, std::nullopt, "hello"},
             R{"above the limit", "HTTP/1.1 200 OK\r\nContent-Length: 2000\r\n\r\n" + std::string(2000, 'a'), 1024,
               HTTPToolErrorCode::ReplyTooLarge, ""},
             R{"chunks above the limit", chunked + "400\r\n" + std::string(1024, 'a') + "\r\n1\r\na\r\n0\r\n\r\n", 1024,
               HTTPToolErrorCode::ReplyTooLarge, ""},
             R{"cut short", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nhello", 1024, HTTPToolErrorCode::Transfer, ""},
             R{"no last chunk", chunked + "5\r\nhello\r\n0\r\n", 1024, HTTPToolErrorCode::Transfer, ""},
             R{"endless chunk line", chunked + "5;" + std::string(kHTTPToolReplyPending, 'x'), 1024,
               HTTPToolErrorCode::Transfer, ""},
             R{"nothing", "", 1024, HTTPToolErrorCode::Transfer, ""},
         }) {
        for (size_t readSize : {size_t(1), size_t(2), size_t(3), size_t(4), size_t(7), size_t(1) << 20}) {
            SCOPED_TRACE(std::string(r.what) + ", reads of " + std::to_string(readSize));
            std::string body;
            const std::optional<HTTPToolError> error = read(r.raw, readSize, r.limit, body);
            ASSERT_EQ(error.has_value(), r.error.has_value()) << (error ? error->message : body);
            if (error) {
                EXPECT_EQ(error->code, *r.error) << error->message;
                EXPECT_FALSE(error->message.empty());
            } else {
                EXPECT_EQ(body, r.body);
            }
        }
    }
}

// The credentials and addresses come from the portal settings, with the
// historical values as defaults.
TEST_F(HTTPToolTest, SettingsFileOverridesDefaults) {
    // The home and the program's resources of the case, put back however it
    // ends (HOME unset again where it was unset).
    struct Kept {
        std::optional<std::string> home;
        std::string resources = qvpApplicationResources();
        Kept() {
            if (const char* h = std::getenv("HOME")) home = h;
        }
        ~Kept() {
            if (home) ::setenv("HOME", home->c_str(), 1);
            else ::unsetenv("HOME");
            qvpSetApplicationResources(resources);
        }
    } kept;
    std::string home = folder + "/home";
    ::setenv("HOME", home.c_str(), 1);
    qvpSetApplicationResources(QV_CALIBRATOR_RESOURCES);
    std::string settingsFolder = home + "/.config/Solvane Zuvevur";

    HTTPToolSettings s;
    std::string why;
    ASSERT_TRUE(HTTPToolSettings::Load(s, why)) << why;
    EXPECT_EQ(s.userName, "administrator");
    EXPECT_EQ(s.password, "tulm");
    EXPECT_EQ(s.timeoutSeconds, 10.0);

    qvpPlist d = qvpPlist::MakeDictionary();
    d.Set("UserName", qvpPlist::String("proofer"));
    d.Set("Password", qvpPlist::String("s3cret"));
    d.Set("LoginURL", qvpPlist::String("https://portal.test/login"));
    d.Set("CAFile", qvpPlist::String("/etc/portal-ca.pem"));
    d.Set("TimeOut", qvpPlist::String("2.5"));
    ASSERT_TRUE(qvpWriteFileAtomic(settingsFolder + "/PortalSetting.plist", qvpPlistToXML(d), 0600));
    ASSERT_TRUE(HTTPToolSettings::Load(s, why)) << why;
    EXPECT_EQ(s.userName, "proofer");
    EXPECT_EQ(s.password, "s3cret");
    EXPECT_EQ(s.loginURL, "https://portal.test/login");
    EXPECT_EQ(s.caFile, "/etc/portal-ca.pem");
    EXPECT_EQ(s.timeoutSeconds, 2.5);
    // A file of the program's own keys holds none that no setting has; a
    // misspelt one is named with what is read in its place, the password
    // never shown.
    std::vector<std::string> notes;
    ASSERT_TRUE(HTTPToolSettings::Load(s, why, &notes)) << why;
    EXPECT_EQ(notes, std::vector<std::string>{});
    qvpPlist misspelt = d;
    misspelt.Set("password ", qvpPlist::String("0ther"));
    misspelt.Set("transferlimit", qvpPlist::String("60"));
    misspelt.Set("maxreplybytes", qvpPlist::String("1048576"));
    ASSERT_TRUE(qvpWriteFileAtomic(settingsFolder + "/PortalSetting.plist", qvpPlistToXML(misspelt), 0600));
    notes.clear();
    ASSERT_TRUE(HTTPToolSettings::Load(s, why, &notes)) << why;
    EXPECT_EQ(s.password, "s3cret");
    const std::string file = "the portal settings file \"" + settingsFolder +
                             "/PortalSetting.plist\" holds a key that no setting has: ";
    // A whole number is said whole, however many digits it has.
    EXPECT_EQ(notes, (std::vector<std::string>{
                         file + "\"maxreplybytes\" is no setting and is not read: \"MaxReplyBytes\" reads as 67108864, "
                                "its default",
                         file + "\"password \" is no setting and is not read: \"Password\" reads as a password (not "
                                "shown) as the file holds it",
                         file + "\"transferlimit\" is no setting and is not read: \"TransferLimit\" reads as 120, its "
                                "default"}));
    // A text key misspelt in place of its own: the note names what is used
    // instead, the built-in address (where this program finds its
    // resources), as it names a number's default, and that the user name
    // is its default without showing it: a user name is a credential.
    qvpPlist inPlace = qvpPlist::MakeDictionary();
    inPlace.Set("LoginUrl", qvpPlist::String("https://portal.test/login"));
    inPlace.Set("username", qvpPlist::String("proofer"));
    ASSERT_TRUE(qvpWriteFileAtomic(settingsFolder + "/PortalSetting.plist", qvpPlistToXML(inPlace), 0600));
    notes.clear();
    ASSERT_TRUE(HTTPToolSettings::Load(s, why, &notes)) << why;
    EXPECT_EQ(s.loginURL, "https://portal.invalid/quessa/api/login");
    EXPECT_EQ(notes, (std::vector<std::string>{
                         file + "\"LoginUrl\" is no setting and is not read: \"LoginURL\" reads as "
                                "\"https://portal.invalid/quessa/api/login\", its default",
                         file + "\"username\" is no setting and is not read: \"UserName\" reads as a user name (not "
                                "shown), its default"}));

    // A plist editor's number is the same setting as its text, and a file
    // saved with a byte-order mark the same file.
    for (const auto& [value, seconds] : {std::pair<qvpPlist, double>{qvpPlist::Integer(30), 30.0},
                                         {qvpPlist::Real(2.5), 2.5}, {qvpPlist::String(" 7 "), 7.0},
                                         {qvpPlist::NumberElement("030", false), 30.0}}) {
        d.Set("TimeOut", value);
        for (const char* mark : {"", "\xEF\xBB\xBF"}) {
            ASSERT_TRUE(
                qvpWriteFileAtomic(settingsFolder + "/PortalSetting.plist", std::string(mark) + qvpPlistToXML(d), 0600));
            ASSERT_TRUE(HTTPToolSettings::Load(s, why)) << why;
            EXPECT_EQ(s.timeoutSeconds, seconds);
            EXPECT_EQ(s.userName, "proofer");
        }
    }
    // A slip of form (a blank line before the declaration) is read past, the
    // same file, and noted once a run with the file and its line; a damaged
    // file names what is wrong and where, and is left for its owner to mend.
    const std::string path = settingsFolder + "/PortalSetting.plist", whole = qvpPlistToXML(d);
    qvpForgetFileSlips();
    ASSERT_TRUE(qvpWriteFileAtomic(path, "\n" + whole, 0600));
    for (size_t said : {1u, 0u}) {
        notes.clear();
        ASSERT_TRUE(HTTPToolSettings::Load(s, why, &notes)) << why;
        EXPECT_EQ(s.userName, "proofer");
        ASSERT_EQ(notes.size(), said);
        if (said) {
            EXPECT_EQ(notes[0].rfind("the file \"" + path + "\" has a slip of form on line 1 (", 0), 0u) << notes[0];
        }
    }
    const size_t end = whole.rfind("</dict>");
    ASSERT_TRUE(qvpWriteFileAtomic(path, whole.substr(0, end), 0600));
    EXPECT_FALSE(HTTPToolSettings::Load(s, why));
    EXPECT_EQ(why, "cannot read the portal settings \"" + path + "\" (damaged: the text ends at line " +
                       std::to_string(std::count(whole.begin(), whole.begin() + end, '\n') + 1) +
                       " before its list is closed); it is left as it is, for its owner to mend");
    // A note whose "-->" was forgotten before the addresses, and a later
    // note: ended at the later note's "-->", the file's addresses and user
    // would be left out and the built-in ones used with its password. It
    // is damaged: nothing is read from it, and its password is not shown.
    {
        std::string forgotten = whole;
        forgotten.insert(forgotten.rfind("</dict>"), "\t<!-- checked in July -->\n");
        forgotten.insert(forgotten.find("\t<key>"), "\t<!-- the new portal, since June\n");
        ASSERT_TRUE(qvpWriteFileAtomic(path, forgotten, 0600));
        s = HTTPToolSettings();
        EXPECT_FALSE(HTTPToolSettings::Load(s, why));
        EXPECT_EQ(why.rfind("cannot read the portal settings \"" + path + "\" (damaged: line 5: a comment that may be "
                            "missing its \"-->\" (a comment ends with \"-->\"): ",
                            0),
                  0u)
            << why;
        EXPECT_EQ(why.find("s3cret"), std::string::npos) << why;
        // A typo among the pairs that note's line end leaves live: the
        // later note's end would hide it, so the file is damaged at it.
        const size_t value = forgotten.find("</string>", forgotten.find("<key>UserName</key>"));
        forgotten.replace(value, 9, "</strin>");
        ASSERT_TRUE(qvpWriteFileAtomic(path, forgotten, 0600));
        s = HTTPToolSettings();
        EXPECT_FALSE(HTTPToolSettings::Load(s, why));
        const std::string line = std::to_string(std::count(forgotten.begin(), forgotten.begin() + value, '\n') + 1);
        EXPECT_EQ(why, "cannot read the portal settings \"" + path + "\" (damaged: line " + line +
                           ", \"UserName\": </strin> closes <string>); it is left as it is, for its owner to mend");
    }
    // A value that is no value of its key is named with the file, the key and
    // the value, whatever element holds it.
    for (const char* bad : {"0", "ten", "2.5s", "-1", "30 s", "0x10", "1,5"}) {
        d.Set("TimeOut", std::string(bad) == "30 s" ? qvpPlist::NumberElement(bad, false) : qvpPlist::String(bad));
        ASSERT_TRUE(qvpWriteFileAtomic(settingsFolder + "/PortalSetting.plist", qvpPlistToXML(d), 0600));
        EXPECT_FALSE(HTTPToolSettings::Load(s, why)) << bad;
        EXPECT_NE(why.find("\"" + settingsFolder + "/PortalSetting.plist\" holds a value that is no setting (its "
                           "\"TimeOut\" holds no "),
                  std::string::npos)
            << why;
        EXPECT_NE(why.find(std::string("\"") + bad + "\""), std::string::npos) << why;
        EXPECT_EQ(s.userName, "administrator");
    }
    // The reply's limit is a whole number of bytes, however it is written.
    d.Set("TimeOut", qvpPlist::String("2.5"));
    const struct {
        qvpPlist value;
        uint64_t bytes;  // 0: refused
    } replies[] = {{qvpPlist::String("2048"), 2048},         {qvpPlist::Real(4096), 4096},
                   {qvpPlist::NumberElement("2048.0", true), 2048}, {qvpPlist::String("2048.5"), 0},
                   {qvpPlist::Real(1024.25), 0},              {qvpPlist::String("1023"), 0}};
    for (const auto& reply : replies) {
        SCOPED_TRACE(qvpPlistToXML(reply.value));
        d.Set("MaxReplyBytes", reply.value);
        ASSERT_TRUE(qvpWriteFileAtomic(settingsFolder + "/PortalSetting.plist", qvpPlistToXML(d), 0600));
        EXPECT_EQ(HTTPToolSettings::Load(s, why), reply.bytes != 0) << why;
        if (reply.bytes) {
            EXPECT_EQ(s.maxReplyBytes, reply.bytes);
        } else {
            EXPECT_NE(why.find("holds a value that is no setting (its \"MaxReplyBytes\" holds no "), std::string::npos)
                << why;
            EXPECT_EQ(s.maxReplyBytes, HTTPToolSettings().maxReplyBytes);
        }
    }
}

}  // namespace
