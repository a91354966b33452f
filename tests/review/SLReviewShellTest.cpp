// The agent's shell: ports, status menu, log colours, the test scripts and
// sockets, the request checks, the files of "Web", the TLS identity and the
// DNS-SD announcement.
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <thread>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <lcms2.h>
#include <netinet/in.h>
#include <openssl/pkcs12.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ColorConverterController.h"
#include "SLReviewTestSupport.h"
#include "SLTLSIdentity.h"
#include "SLXTestSupport.h"
#include "qvpAgentUi.h"
#include "qvpPaths.h"
#include "qvpPlist.h"
#include "qvpPlistSlipNotes.h"
#include "qvpProcesses.h"
#include "qvPermissionBits.h"
#include "qvTestSkip.h"

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Holds a listening socket on 127.0.0.1:port.
class SLShellPortBlocker {
public:
    explicit SLShellPortBlocker(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_, 1) == 0;
    }
    ~SLShellPortBlocker() { ::close(fd_); }
    bool ok() const { return ok_; }

private:
    int fd_ = -1;
    bool ok_ = false;
};

std::vector<qvpLogLine> SLShellLevel(int level) {
    std::vector<qvpLogLine> out;
    for (const auto& l : qvpAgentUi::Shared().Log())
        if (l.level == level) out.push_back(l);
    return out;
}

// The agent's settings file: each number is read by the one number reader
// whatever element holds it (a plist editor's <integer> and <real>, a text
// as the calibrator's files write it), and a value that is no value of its
// key is a fault naming the file, the key and the value, never its default.
TEST(SLReviewSettingsFile, NumbersAreReadByTheirRuleWhateverElementHoldsThem) {
    struct Row {
        const char* key;
        qvpPlist value;
        const char* fault;  // nullptr: read as expected below
    };
    const Row rows[] = {
        {"FirstPort", qvpPlist::String("6005"), nullptr},
        {"StatusPeriod", qvpPlist::String(" 2.5 "), nullptr},
        {"MaxConnections", qvpPlist::Real(64), nullptr},
        {"DebugLog", qvpPlist::Boolean(true), nullptr},
        {"FirstPort", qvpPlist::String("6101 tcp"), "its \"FirstPort\" holds no number: \"6101 tcp\""},
        {"StatusPeriod", qvpPlist::String("2,5"), "its \"StatusPeriod\" holds no number: \"2,5\""},
        {"MaxConnections", qvpPlist::Real(64.5), "its \"MaxConnections\" holds no whole number from 1 to 1048576: 64.5"},
        {"LastPort", qvpPlist::Integer(70000), "its \"LastPort\" holds no whole number from 1 to 65535: 70000"},
        {"AlertAnswer", qvpPlist::String("Later"), "its \"AlertAnswer\" holds neither \"Relaunch\" nor \"Cancel\""},
    };
    const std::string path = SLTestScratchFolder() + "/settings-rule.plist";
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.key) + " " + qvpPlistToXML(row.value));
        qvpPlist root = qvpPlist::MakeDictionary();
        root.Set(row.key, row.value);
        ASSERT_TRUE(qvpWriteFileAtomic(path, qvpPlistToXML(root)));
        std::vector<std::string> problems, faults;
        const SLReviewSettings s = SLReadReviewSettingsFile(path, &problems, &faults);
        EXPECT_TRUE(problems.empty());
        if (row.fault) {
            ASSERT_EQ(faults.size(), 1u);
            EXPECT_EQ(faults[0], "the settings file \"" + path + "\" holds a value that is no setting (" + row.fault + ")");
            continue;
        }
        EXPECT_TRUE(faults.empty()) << faults.front();
        const std::string key = row.key;
        if (key == "FirstPort") {
            EXPECT_EQ(s.firstPort, 6005);
        } else if (key == "StatusPeriod") {
            EXPECT_EQ(s.statusPeriod, 2.5);
        } else if (key == "MaxConnections") {
            EXPECT_EQ(s.maxConnections, 64u);
        } else {
            EXPECT_TRUE(s.debugLog);
        }
    }
}

// Only a settings file that is not there gives the defaults. One that is
// there but cannot be read (its own or its folder's permission, a folder in
// its place, a loop of links), does not parse or holds no dictionary is a
// fault naming the file and why (what is wrong and where), never taken for
// missing; a byte-order mark before the XML is the same file, and a slip of
// form read past is noted once, naming the file and its line.
TEST(SLReviewSettingsFile, AFileThatIsThereButCannotBeReadIsAFaultNeverTheDefaults) {
    const std::string folder = SLTestScratchFolder() + "/settings-read";
    const std::string path = folder + "/Settings.plist";
    const std::string list = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";
    const std::string port = "<dict><key>FirstPort</key><integer>6005</integer></dict>";
    enum Place { kText, kNothing, kNoFolder, kFolder, kLoop, kNoPermission, kFolderNoPermission, kPipe };
    struct Row {
        const char* what;
        Place place;
        std::string text;   // the file's bytes (kText, kNoPermission, kFolderNoPermission)
        const char* fault;  // the reason named; nullptr: read, "FirstPort" 6005 when the file holds it
        long slipLine = 0;  // the line of the one slip of form noted (0: none)
    };
    const Row rows[] = {
        {"a file that holds a setting", kText, list + port + "</plist>", nullptr},
        {"a byte-order mark before the XML", kText, "\xEF\xBB\xBF" + list + port + "</plist>", nullptr},
        {"no file", kNothing, "", nullptr},
        {"no folder", kNoFolder, "", nullptr},
        {"a list cut short", kText, list + "\n" + port.substr(0, port.size() - 7),
         "damaged: the text ends at line 3 before its list is closed"},
        // Lines are counted as XML counts them: a CR alone ends one.
        {"a list cut short, its line ends CR alone", kText,
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r<plist version=\"1.0\">\r" + port.substr(0, port.size() - 7),
         "damaged: the text ends at line 3 before its list is closed"},
        {"an element not closed", kText, list + "\n<dict><key>FirstPort</key>\n<integer>6005</dict></plist>",
         "damaged: line 4, \"FirstPort\": </dict> closes <integer>"},
        {"an empty file", kText, "", "damaged: it is empty"},
        {"a list that holds no dictionary", kText, list + "<array/></plist>",
         "damaged: it holds a list where a dictionary of settings belongs"},
        {"a blank line before the declaration", kText, "\n" + list + port + "</plist>", nullptr, 1},
        {"text after the list", kText, list + port + "</plist>\nedited by hand\n", nullptr, 3},
        {"a folder in its place", kFolder, "", "Is a directory)"},
        {"a link to itself", kLoop, "", "Too many levels of symbolic links)"},
        // A pipe would hold the reader until someone writes into it.
        {"a pipe in its place", kPipe, "", "it is no regular file)"},
        {"no permission to read it", kNoPermission, list + "<dict/></plist>", "Permission denied)"},
        {"no permission to look in its folder", kFolderNoPermission, list + "<dict/></plist>", "Permission denied)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove_all(folder);
        if (row.place != kNoFolder) fs::create_directories(folder);
        if (row.place == kText || row.place == kNoPermission || row.place == kFolderNoPermission) {
            ASSERT_TRUE(qvpWriteFileAtomic(path, row.text));
        }
        if (row.place == kFolder) fs::create_directory(path);
        if (row.place == kLoop) fs::create_symlink(path, path);
        if (row.place == kPipe) {
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        }
        const bool hidden = row.place == kNoPermission || row.place == kFolderNoPermission;
        if (hidden) ::chmod((row.place == kNoPermission ? path : folder).c_str(), 0);
        // A writer of the pipe that comes as soon as a reader opens it (so a
        // reader that opened it would read it empty, never wait for ever),
        // and ends once the read is done.
        std::thread pipeWriter;
        if (row.place == kPipe)
            pipeWriter = std::thread([&path] {
                const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
                if (fd >= 0) ::close(fd);
            });
        std::vector<std::string> problems, faults;
        SLReviewSettings s;
        {
            // Root meets the bits as well.
            const qvPermissionBitsCount bitsCount;
            if (hidden && qvPermissionBitsCount::StillReadable(path.c_str())) {
                ::chmod(folder.c_str(), 0700);
                qvTestSkipRow(std::string(row.what) + ": a file at mode 000 can be read here");
                continue;
            }
            // Each row's slips are new to the process, however the cases run.
            qvpForgetFileSlips();
            s = SLReadReviewSettingsFile(path, &problems, &faults);
        }
        if (pipeWriter.joinable()) {
            const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            pipeWriter.join();
            if (fd >= 0) ::close(fd);
        }
        ::chmod(folder.c_str(), 0700);
        ::chmod(path.c_str(), 0600);
        // A slip is noted once a run: a second read says nothing of it.
        if (row.slipLine) {
            const std::string note = "the file \"" + path + "\" has a slip of form on line " +
                                     std::to_string(row.slipLine) + " (";
            EXPECT_TRUE(problems.size() == 1 && problems[0].rfind(note, 0) == 0 &&
                        problems[0].find("): it is read as the list it holds, and left as it is") != std::string::npos)
                << (problems.empty() ? std::string("no note") : problems[0]);
            problems.clear();
            SLReadReviewSettingsFile(path, &problems, &faults);
        }
        EXPECT_TRUE(problems.empty()) << problems.front();
        if (!row.fault) {
            EXPECT_TRUE(faults.empty()) << faults.front();
            EXPECT_EQ(s.firstPort, row.place == kText ? 6005 : SLReviewSettings().firstPort);
            continue;
        }
        EXPECT_EQ(faults.size(), 1u);
        if (faults.empty()) continue;
        const std::string said = "the settings file \"" + path + "\" cannot be read (";
        EXPECT_EQ(faults[0].rfind(said, 0), 0u) << faults[0];
        EXPECT_NE(faults[0].find(row.fault, said.size()), std::string::npos) << faults[0];
        // A damaged file is its owner's to mend: nothing keeps it aside.
        if (std::string(row.fault).rfind("damaged: ", 0) == 0) {
            EXPECT_EQ(faults[0], said + row.fault + "; it is left as it is, for its owner to mend)");
            std::vector<uint8_t> left;
            EXPECT_TRUE(qvpReadWholeFile(path, left) && std::string(left.begin(), left.end()) == row.text);
        }
    }
    fs::remove_all(folder);
}

// A key that no setting has (a misspelling, a later release's) is noted,
// never a stop, naming the file and the key; one that differs from a
// setting's key only in case or blanks names that setting and the value that
// applies in its place, as the file holds it or its default. The misspelt
// key's own value is not read.
TEST(SLReviewSettingsFile, AKeyThatNoSettingHasIsNotedWithTheSettingItMayMean) {
    struct Row {
        std::vector<std::pair<const char*, qvpPlist>> keys;
        const char* note;  // after "holds a key that no setting has: "
    };
    const Row rows[] = {
        {{{"maxConnections", qvpPlist::Integer(64)}},
         "\"maxConnections\" is no setting and is not read: \"MaxConnections\" reads as 1024, its default"},
        {{{"MaxConnections ", qvpPlist::Integer(64)}, {"MaxConnections", qvpPlist::String("32")}},
         "\"MaxConnections \" is no setting and is not read: \"MaxConnections\" reads as 32 as the file holds it"},
        {{{"max connections", qvpPlist::Integer(64)}, {"MaxConnections", qvpPlist::String("32 connections")}},
         "\"max connections\" is no setting and is not read: \"MaxConnections\" reads as a value that is no setting"},
        {{{"debuglog", qvpPlist::Boolean(true)}},
         "\"debuglog\" is no setting and is not read: \"DebugLog\" reads as false, its default"},
        {{{"alertAnswer", qvpPlist::String("Cancel")}},
         "\"alertAnswer\" is no setting and is not read: \"AlertAnswer\" reads as \"Relaunch\", its default"},
        {{{"bindAddresses", qvpPlist::String("192.0.2.1")}, {"BindAddresses", qvpPlist::MakeArray()}},
         "\"bindAddresses\" is no setting and is not read: \"BindAddresses\" reads as none as the file holds it"},
        {{{"Identitypassphrase", qvpPlist::String("typed")}, {"IdentityPassphrase", qvpPlist::String("secret")}},
         "\"Identitypassphrase\" is no setting and is not read: \"IdentityPassphrase\" reads as a text that is not "
         "shown as the file holds it"},
        {{{"Max\tPixels", qvpPlist::Integer(1)}},
         "\"Max<U+0009>Pixels\" is no setting and is not read: \"MaxPixels\" reads as 64000000, its default"},
        {{{"CompressionLevel", qvpPlist::Integer(3)}}, "\"CompressionLevel\" is no setting and is not read"},
    };
    const std::string path = SLTestScratchFolder() + "/settings-keys.plist";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.note);
        qvpPlist root = qvpPlist::MakeDictionary();
        for (const auto& [key, value] : row.keys) root.Set(key, value);
        ASSERT_TRUE(qvpWriteFileAtomic(path, qvpPlistToXML(root)));
        std::vector<std::string> problems, faults;
        const SLReviewSettings s = SLReadReviewSettingsFile(path, &problems, &faults);
        EXPECT_EQ(problems, std::vector<std::string>{"the settings file \"" + path +
                                                     "\" holds a key that no setting has: " + row.note});
        // The one fault is that of the setting's own value.
        const bool noSetting = std::string(row.note).find("a value that is no setting") != std::string::npos;
        EXPECT_EQ(faults.size(), noSetting ? 1u : 0u);
        EXPECT_EQ(s.maxConnections, root.Find("MaxConnections") && !noSetting ? 32u : 1024u);
        EXPECT_FALSE(s.debugLog);
        EXPECT_TRUE(s.bindAddresses.empty());
        EXPECT_EQ(s.alertAnswer, "");
        EXPECT_EQ(s.maxPixels, SLReviewSettings().maxPixels);
    }
    fs::remove(path);
}

// In its own network namespace: the real ports are free there.
TEST(SLReviewShell, PortsAndStatusMenu) {
    if (!SLXTestInOwnNamespaces()) return;
    struct Case {
        int taken;  // ports from 6001 held by someone else
        int errors;
        int port;   // 0: no server
    };
    for (Case c : {Case{2, 2, 6003}, Case{10, 10, 0}, Case{0, 0, 6001}}) {
        SCOPED_TRACE(c.taken);
        qvpAgentUi::Shared().Reset();
        std::vector<std::unique_ptr<SLShellPortBlocker>> blockers;
        for (int p = 6001; p < 6001 + c.taken; ++p) {
            blockers.push_back(std::make_unique<SLShellPortBlocker>(p));
            ASSERT_TRUE(blockers.back()->ok()) << p;
        }
        SLTestAgent agent(SLTestSettings());
        EXPECT_EQ(agent.Port(), c.port);
        EXPECT_EQ(SLShellLevel(2).size(), size_t(c.errors));
        for (const auto& l : SLShellLevel(2)) {
            EXPECT_EQ(l.colour, qvpTextColour::Red);
            EXPECT_EQ(l.text.rfind("Error starting HTTP Server: ", 0), 0u) << l.text;
        }
        auto menu = qvpAgentUi::Shared().Menu();
        ASSERT_EQ(menu.size(), 3u);
        if (c.port) {
            EXPECT_EQ(menu[0].title, "localhost:" + std::to_string(c.port));
            EXPECT_FALSE(menu[1].enabled);
            EXPECT_TRUE(menu[2].enabled);
            bool started = false;
            for (const auto& l : qvpAgentUi::Shared().Log())
                started = started || l.text == "Started HTTP server on port " + std::to_string(c.port) + " \n";
            EXPECT_TRUE(started);
            // "Stop Server" through the menu's event.
            agent.App().statusMenuController().stopServer();
            menu = qvpAgentUi::Shared().Menu();
            EXPECT_EQ(menu[0].title, "Host:Port");
            EXPECT_TRUE(menu[1].enabled);
            EXPECT_FALSE(menu[2].enabled);
            // "Run Server" again.
            agent.App().statusMenuController().runServer();
            EXPECT_EQ(agent.Port(), c.port);
        } else {
            EXPECT_TRUE(menu[1].enabled);
            EXPECT_FALSE(menu[2].enabled);
        }
    }
    // Foreground once.
    qvpAgentUi::Shared().Reset();
    SLTestAgent agent(SLTestSettings());
    EXPECT_FALSE(qvpAgentUi::Shared().Foreground());
    agent.App().statusMenuController().RunAppForeground();
    EXPECT_TRUE(qvpAgentUi::Shared().Foreground());
}

TEST(SLReviewShell, LogColoursVersionsAndPlaceholders) {
    qvpAgentUi ui;
    agent::LogViewController log(ui);
    for (auto [level, colour] : {std::pair{0, qvpTextColour::Black}, {1, qvpTextColour::Yellow},
                                 {2, qvpTextColour::Red}, {5, qvpTextColour::Black}}) {
        log.printLog("line", level);
        EXPECT_EQ(ui.Log().back().colour, colour) << level;
        EXPECT_EQ(ui.Log().back().text, "line \n");
    }
    struct V {
        const char* text;
        std::array<int64_t, 3> v;
    };
    for (V v : {V{"Version 10.9 (Build x)", {10, 9, 0}}, V{"Version 10.15.7 (Build 19H2)", {10, 15, 7}},
                V{"Version 6", {6, 0, 0}}, V{"", {0, 0, 0}}})
        EXPECT_EQ(SLParseOSVersion(v.text), v.v) << v.text;

    const std::string url = "wss://localhost:6001/SL";
    struct P {
        const char* in;
        std::string out;
    };
    for (P p : {P{"%%WEBSOCKET_URL%%x", url + "x"}, P{"x%%WEBSOCKET_URL%%", "x" + url},
                P{"%%WEBSOCKET_URL%%%%WEBSOCKET_URL%%", url + url}, P{"a %%OTHER%% b", "a %%OTHER%% b"},
                P{"%%WEBSOCKET_URL%", "%%WEBSOCKET_URL%"}})
        EXPECT_EQ(SLReplaceFramedKeys(p.in, "WEBSOCKET_URL", url), p.out) << p.in;
}

TEST(SLReviewShell, ScriptsSocketsAndRequestChecks) {
    SLReviewSettings settings = SLTestSettings();
    settings.allowedOrigins = {"https://review.example"};
    SLTestAgent agent(settings);
    int port = agent.Port();
    ASSERT_GT(port, 0);
    std::string p = std::to_string(port);
    auto http = [&](const std::string& method, const std::string& target, json headers = json::object()) {
        auto out = SLTestClient({"http", p, method, target, headers.dump()});
        return out.empty() ? json() : out[0];
    };
    // The test scripts carry the address of their socket.
    json r = http("GET", "/SLXAccessTest.js");
    EXPECT_EQ(r["status"], 200);
    EXPECT_NE(r["body"].get<std::string>().find("\"wss://localhost:" + p + "/SL\""), std::string::npos);
    r = http("GET", "/WebSocketTest2.js", {{"Host", "127.0.0.1:" + p}});
    EXPECT_NE(r["body"].get<std::string>().find("\"wss://127.0.0.1:" + p + "/service\""), std::string::npos);
    // Without "Host" (HTTP/1.0): localhost and the local port.
    auto raw = SLTestClient({"raw", p, "GET /SLXAccessTest.js HTTP/1.0\r\n\r\n"});
    ASSERT_FALSE(raw.empty());
    EXPECT_NE(raw[0]["body"].get<std::string>().find("\"wss://localhost:" + p + "/SL\""), std::string::npos);

    // Request checks.
    struct H {
        const char* what;
        json headers;
        const char* target;
        int status;
    };
    for (const H& h : {H{"foreign host", {{"Host", "evil.example"}}, "/index.html", 400},
                       H{"malformed host", {{"Host", "local host:1"}}, "/index.html", 400},
                       H{"bad port", {{"Host", "localhost:99999"}}, "/index.html", 400},
                       H{"IPv6 loopback", {{"Host", "[::1]:" + p}}, "/index.html", 200},
                       H{"dot dot", json::object(), "/../review_client.py", 404},
                       H{"encoded dot dot", json::object(), "/%2e%2e/Web/index.html", 404},
                       H{"NUL", json::object(), "/index.html%00.js", 404},
                       H{"missing", json::object(), "/nothing.html", 404},
                       H{"directory", json::object(), "/", 404}}) {
        SCOPED_TRACE(h.what);
        EXPECT_EQ(http("GET", h.target, h.headers)["status"], h.status);
    }
    EXPECT_EQ(http("POST", "/index.html")["status"], 405);
    r = http("HEAD", "/index.html");
    EXPECT_EQ(r["status"], 200);
    EXPECT_EQ(r["body"], "");
    EXPECT_NE(r["headers"]["content-length"], "0");

    // The test socket greets and never answers; other paths get no socket.
    auto out = SLTestClient({"ws", p, "/service", json::array({{{"recv", 60}}, {{"send", "hello"}}, {{"quiet", 0.5}}}).dump()});
    auto frames = SLTestFrames(out);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0]["frame"], "Welcome to my WebSocket");
    EXPECT_TRUE(SLTestAlive(out));
    out = SLTestClient({"ws", p, "/other", "[]"});
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out[0]["event"], "refused");
    EXPECT_EQ(out[0]["status"], 404);
    // Origins: own and allowed ones pass, others get 403.
    for (auto [origin, ok] : {std::pair<std::string, bool>{"https://evil.example", false},
                              {"https://localhost:" + p, true}, {"https://review.example", true}}) {
        out = SLTestClient({"ws", p, "/service", json::array({{{"recv", 60}}}).dump(), origin});
        ASSERT_FALSE(out.empty());
        if (ok) {
            EXPECT_TRUE(SLTestAlive(out)) << origin;
        } else {
            EXPECT_EQ(out[0]["status"], 403) << origin;
        }
    }
}

TEST(SLReviewShell, SymlinkOutOfWebIsNotServed) {
    std::string resources = SLTestScratchFolder() + "/resources-links";
    fs::remove_all(resources);
    fs::create_directories(resources + "/Web");
    std::ofstream(resources + "/secret.txt") << "secret";
    std::ofstream(resources + "/Web/inside.txt") << "inside";
    fs::create_symlink(resources + "/secret.txt", resources + "/Web/out.txt");
    fs::create_symlink(resources + "/Web/inside.txt", resources + "/Web/in.txt");
    EXPECT_FALSE(SLResolveWebPath(resources + "/Web", "/out.txt"));
    EXPECT_TRUE(SLResolveWebPath(resources + "/Web", "/in.txt"));
    EXPECT_TRUE(SLResolveWebPath(resources + "/Web", "/inside.txt?x=1"));
    EXPECT_FALSE(SLResolveWebPath(resources + "/Web", "/inside.txt%"));
}

TEST(SLReviewShell, TlsIdentityMadeInProcess) {
    std::string path = SLTestScratchFolder() + "/tls/one/Identity.p12";
    fs::remove_all(SLTestScratchFolder() + "/tls");
    boost::asio::ssl::context tls(boost::asio::ssl::context::tls_server);
    std::string error;
    ASSERT_TRUE(SLLoadOrCreateIdentity(path, "phrase", tls, error)) << error;
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // P-256, SAN localhost / 127.0.0.1 / ::1, 365 days.
    FILE* f = std::fopen(path.c_str(), "rb");
    PKCS12* p12 = d2i_PKCS12_fp(f, nullptr);
    std::fclose(f);
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    ASSERT_EQ(PKCS12_parse(p12, "phrase", &key, &cert, nullptr), 1);
    EXPECT_TRUE(EVP_PKEY_is_a(key, "EC"));
    char group[64] = {};
    size_t glen = 0;
    EVP_PKEY_get_utf8_string_param(key, "group", group, sizeof group, &glen);
    EXPECT_STREQ(group, "prime256v1");
    EXPECT_EQ(X509_check_host(cert, "localhost", 0, 0, nullptr), 1);
    EXPECT_EQ(X509_check_ip_asc(cert, "127.0.0.1", 0), 1);
    EXPECT_EQ(X509_check_ip_asc(cert, "::1", 0), 1);
    int days = 0, seconds = 0;
    ASSERT_EQ(ASN1_TIME_diff(&days, &seconds, X509_get0_notBefore(cert), X509_get0_notAfter(cert)), 1);
    EXPECT_EQ(days, 365);
    EVP_PKEY_free(key);
    X509_free(cert);
    PKCS12_free(p12);
    // A wrong pass phrase or an unreadable file is reported and left alone.
    std::ifstream in(path, std::ios::binary);
    std::string before((std::istreambuf_iterator<char>(in)), {});
    boost::asio::ssl::context other(boost::asio::ssl::context::tls_server);
    EXPECT_FALSE(SLLoadOrCreateIdentity(path, "other", other, error));
    EXPECT_NE(error.find("left as it is"), std::string::npos) << error;
    std::ifstream again(path, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), {}), before);
    ::chmod(path.c_str(), 0);
    {
        const qvPermissionBitsCount bitsCount;
        if (qvPermissionBitsCount::StillReadable(path.c_str())) {
            qvTestSkipRow("an unreadable identity: a file at mode 000 can be read here");
        } else {
            EXPECT_FALSE(SLLoadOrCreateIdentity(path, "phrase", other, error));
            EXPECT_NE(error.find("cannot be read; it is left as it is"), std::string::npos) << error;
        }
    }
    ::chmod(path.c_str(), 0600);
    std::ifstream unread(path, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(unread)), {}), before);
    // The agent does not start on a broken identity, and keeps the file.
    std::string broken = SLTestScratchFolder() + "/tls/broken.p12";
    std::ofstream(broken) << "not a PKCS#12 file";
    qvpAgentUi::Shared().Reset();
    SLReviewSettings settings = SLTestSettings();
    settings.identityPath = broken;
    SLTestAgent agent(settings);
    EXPECT_EQ(agent.Port(), 0);
    ASSERT_EQ(SLShellLevel(2).size(), 1u);
    EXPECT_NE(SLShellLevel(2)[0].text.find(broken), std::string::npos);
    std::ifstream b(broken);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(b)), {}), "not a PKCS#12 file");
}

TEST(SLReviewShell, DnsSdWithoutDaemonLogsOneWarning) {
    for (const qvpProcessInfo& p : qvpRunningProcesses())
        if (p.name == "avahi-daemon") GTEST_SKIP() << "an avahi-daemon runs on this host";
    // Loopback only: nothing announced, no warning.
    qvpAgentUi::Shared().Reset();
    {
        SLTestAgent agent(SLTestSettings());
        EXPECT_EQ(SLShellLevel(1).size(), 0u);
    }
    qvpAgentUi::Shared().Reset();
    SLReviewSettings settings = SLTestSettings();
    settings.bindAddresses = {"127.0.0.2"};
    SLTestAgent agent(settings);
    ASSERT_GT(agent.Port(), 0);
    EXPECT_TRUE(qvpAgentUi::Shared().WaitFor([] { return !SLShellLevel(1).empty(); }, std::chrono::seconds(60)));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // time for a second warning, which must not come
    auto warnings = SLShellLevel(1);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].text.rfind("DNS-SD: ", 0), 0u) << warnings[0].text;
}

// A private avahi-daemon in its own network namespace (user namespaces, no
// privileges): an agent bound beyond the default loopback addresses is
// announced, and avahi-browse finds it with its port. The test runs itself
// again inside the namespace, where QORVEL_DNSSD_NAMESPACE is set.
TEST(SLReviewShell, DnsSdAnnouncedToAPrivateDaemon) {
    if (std::getenv("QORVEL_DNSSD_NAMESPACE") == nullptr) {
        for (const char* tool : {"/usr/bin/unshare", "/usr/sbin/avahi-daemon", "/usr/bin/avahi-browse",
                                 "/usr/bin/dbus-daemon", "/usr/sbin/ip"})
            if (::access(tool, X_OK) != 0) GTEST_SKIP() << tool << " is missing";
        if (std::system("/usr/bin/unshare --user --map-root-user --net --mount true 2>/dev/null") != 0)
            GTEST_SKIP() << "user and network namespaces are not allowed here";
        std::string script = std::string(SL_TEST_CLIENT);
        script.replace(script.rfind("review_client.py"), 16, "dnssd_namespace.sh");
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        // A guard against a hang: the daemon's start and the search below
        // each have a minute and more.
        const std::string command = "QORVEL_DNSSD_NAMESPACE=1 timeout 400 /usr/bin/unshare --user --map-root-user "
                                    "--net --mount /bin/bash '" + script + "' '" + SLTestScratchFolder() +
                                    "/dnssd' '" + self + "' --gtest_filter=SLReviewShell.DnsSdAnnouncedToAPrivateDaemon";
        EXPECT_EQ(std::system(command.c_str()), 0);
        return;
    }
    qvpAgentUi::Shared().Reset();
    SLReviewSettings settings = SLTestSettings();
    settings.bindAddresses = {"127.0.0.2"};
    SLTestAgent agent(settings);
    ASSERT_GT(agent.Port(), 0);
    // Searched for until it is found, however long the daemon takes to
    // announce it; the two minutes guard against a hang.
    std::string found;
    const std::string portField = std::string(";") + std::to_string(agent.Port()) + ";";
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (found.find(portField) == std::string::npos &&
           std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        FILE* pipe = ::popen("timeout 60 /usr/bin/avahi-browse -t -p -r -k _http._tcp 2>/dev/null", "r");
        ASSERT_NE(pipe, nullptr);
        found.clear();
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) found.append(buffer, n);
        ::pclose(pipe);
    }
    EXPECT_NE(found.find("=;lo;IPv4;SolvaneVarivod-Orvista;_http._tcp;local;"), std::string::npos) << found;
    EXPECT_NE(found.find(";" + std::to_string(agent.Port()) + ";"), std::string::npos) << found;
    EXPECT_EQ(SLShellLevel(1).size(), 0u) << "no DNS-SD warning";
}

}  // namespace

namespace {

TEST(SLReviewBrowser, HeadlessChromiumUsesTheTestScript) {
    if (::access("/usr/bin/chromium", X_OK) != 0 || ::access("/usr/bin/chromedriver", X_OK) != 0 ||
        std::system("/usr/bin/python3 -c 'import selenium' 2>/dev/null") != 0)
        GTEST_SKIP() << "headless chromium, chromedriver or python3-selenium missing";
    std::string jpeg = SLTestScratchFolder() + "/browser.jpg";
    ASSERT_EQ(std::system(("/usr/bin/python3 -c \"from PIL import Image; Image.new('RGB', (64, 48), (200, 120, 40))"
                           ".save('" + jpeg + "', quality=90, icc_profile=open('/usr/share/color/icc/colord/"
                           "AdobeRGB1998.icc', 'rb').read())\"").c_str()),
              0);
    SLTestAgent agent(SLTestSettings());
    ASSERT_GT(agent.Port(), 0);
    std::string script = std::string(SL_TEST_CLIENT);
    script.replace(script.rfind("review_client.py"), 16, "review_browser.py");
    const std::string reply = SLTestScratchFolder() + "/browser-reply.png";
    std::remove(reply.c_str());
    // The browser and its driver keep their profiles and sockets in the test's scratch.
    const std::string temporary = SLTestScratchFolder() + "/browser-tmp";
    std::filesystem::create_directories(temporary);
    // A guard against a hang, past the page's own four minutes.
    std::string command = "TMPDIR='" + temporary + "' timeout 400 /usr/bin/python3 '" + script + "' " +
                          std::to_string(agent.Port()) + " '" + jpeg + "' '" + reply + "' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    int rc = ::pclose(pipe);
    if (rc != 0 && text.empty()) GTEST_SKIP() << "chromium could not be started here";
    json result = json::parse(text, nullptr, false);
    ASSERT_FALSE(result.is_discarded()) << text;
    EXPECT_EQ(result["url"], "wss://localhost:" + std::to_string(agent.Port()) + "/SL");
    ASSERT_GE(result["messages"].size(), 2u) << text;
    EXPECT_EQ(result["messages"][0]["request"], "GetCalibrationStatus");
    const json& last = result["messages"].back();
    EXPECT_EQ(last["sequence"], 5);
    // The engine's conversion answers with the PNG the page shows.
    EXPECT_EQ(last["request"], "SendImageData") << text;
    EXPECT_EQ(result["width"], 64);
    EXPECT_EQ(std::system(("pngcheck -q '" + reply + "' > /dev/null").c_str()), 0);
    std::vector<uint8_t> png;
    ASSERT_TRUE(qvpReadWholeFile(reply, png));
    SLRasterImage image;
    std::string error;
    ASSERT_TRUE(SLDecodeImage(png.data(), png.size(), 1 << 20, image, error)) << error;
    EXPECT_EQ(image.width, 64u);
    EXPECT_EQ(image.height, 48u);
    auto display = ColorConverterController::MainDisplayProfile();
    ASSERT_TRUE(display);
    EXPECT_EQ(image.iccProfile, *display);
    // The page's colour, converted as LittleCMS converts it.
    std::vector<uint8_t> jpegBytes;
    ASSERT_TRUE(qvpReadWholeFile(jpeg, jpegBytes));
    SLRasterImage source;
    ASSERT_TRUE(SLDecodeImage(jpegBytes.data(), jpegBytes.size(), 1 << 20, source, error)) << error;
    cmsHPROFILE from = cmsOpenProfileFromMem(source.iccProfile.data(), cmsUInt32Number(source.iccProfile.size()));
    cmsHPROFILE to = cmsOpenProfileFromMem(display->data(), cmsUInt32Number(display->size()));
    cmsHTRANSFORM t =
        cmsCreateTransform(from, TYPE_RGB_DBL, to, TYPE_RGB_DBL, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
    const size_t middle = (size_t(24) * 64 + 32) * 3;
    double in[3], out[3];
    for (int c = 0; c < 3; ++c) in[c] = source.pixels[middle + size_t(c)] / 255.0;
    cmsDoTransform(t, in, out, 1);
    cmsDeleteTransform(t);
    cmsCloseProfile(from);
    cmsCloseProfile(to);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(image.pixels[middle + size_t(c)], std::floor(std::clamp(out[c], 0.0, 1.0) * 255.0 + 0.5), 1.0) << c;
}

}  // namespace
