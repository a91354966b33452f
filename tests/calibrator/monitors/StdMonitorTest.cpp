// DDC/CI monitor control over the simulated display's responder.
#include <cstdlib>
#include <filesystem>
#include <vector>
#include <utility>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <fcntl.h>
#include <unistd.h>

#include "HPZRDisplay.h"
#include "SLXLogs.h"
#include "qvpClock.h"
#include "qvpDDCResponder.h"
#include "qvpDisplay.h"
#include "qvpSimPanel.h"
#include "qvTestTempFolder.h"

namespace {

// Checks DDC/CI control from the raw frames up to the settings calls of HPZRDisplay, against the
// responder of one simulated panel. Once per suite, HOME and the system root are pointed at a
// temporary folder; each test then gets a new manual clock, panel, backend and monitor. Calls on
// monitor travel through the installed backend to ddc, which records the traffic and can be told
// to fail, while panel shows the effect. MarkLog and LogLines count messages in the shared work
// log, which can hold text from earlier steps.
class StdMonitorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string pattern = qvTestTempPattern("qvcaltest.XXXXXX");
        suiteRoot() = ::mkdtemp(pattern.data());
        for (auto& [name, saved] : savedEnvironment()) {
            const char* value = std::getenv(name.c_str());
            saved = value != nullptr ? value : "";
            ::setenv(name.c_str(), suiteRoot().c_str(), 1);
        }
    }
    // The suite's folder goes, and HOME and the system root are what they were.
    static void TearDownTestSuite() {
        for (const auto& [name, saved] : savedEnvironment()) {
            // An unset variable was saved as an empty string, so empty means unset here; setting
            // it to "" would leave a variable that did not exist before.
            if (saved.empty())
                ::unsetenv(name.c_str());
            else
                ::setenv(name.c_str(), saved.c_str(), 1);
        }
        std::error_code ignored;
        std::filesystem::remove_all(suiteRoot(), ignored);
    }
    // A static local behind a function is built on first use and returned by reference, so the
    // static set-up and tear-down share one string without a definition outside the class.
    static std::string& suiteRoot() {
        static std::string root;
        return root;
    }
    static std::vector<std::pair<std::string, std::string>>& savedEnvironment() {
        static std::vector<std::pair<std::string, std::string>> saved = {{"HOME", ""}, {"QORVEL_SYSTEM_ROOT", ""}};
        return saved;
    }
    void SetUp() override {
        clock = std::make_shared<qvpManualClock>();
        qvpSetClock(clock);
        panel = std::make_shared<qvpSimPanel>(qvpSimPanelConfig(), clock);
        backend = qvpMakeSimulatedDisplays({panel});
        qvpSetDisplayBackend(backend);
        ddc = backend->DDC(1);
        monitor.SetupDisplay(1, 0, "SIM0001");
    }
    void TearDown() override {
        // Backend and clock are installed process-wide; without this, later tests would go on
        // using the ones of this test.
        qvpSetDisplayBackend(nullptr);
        qvpSetClock(nullptr);
    }
    // Lines of the work log that hold the text, since the mark.
    size_t LogLines(const std::string& text) {
        std::ifstream in(SLWorkLogger::sharedLogger()->currentFilePath());
        std::string all((std::istreambuf_iterator<char>(in)), {});
        // A log shorter than the mark gives an empty text and so a count of 0, where substr would
        // throw.
        all = all.size() > logMark ? all.substr(logMark) : std::string();
        size_t n = 0;
        // The search resumes one character after each hit, so it counts occurrences: a line
        // holding the text twice counts as 2.
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
        return n;
    }
    void MarkLog() {
        std::ifstream in(SLWorkLogger::sharedLogger()->currentFilePath());
        logMark = std::string((std::istreambuf_iterator<char>(in)), {}).size();
    }

    std::shared_ptr<qvpManualClock> clock;
    std::shared_ptr<qvpSimPanel> panel;
    std::shared_ptr<qvpDisplayBackend> backend;
    std::shared_ptr<qvpDDCResponder> ddc;
    HPZRDisplay monitor;
    // With the mark at 0, LogLines covers the whole log file until MarkLog is called.
    size_t logMark = 0;
};

// Completes a reply as the monitor would send it: the XOR checksum seeded with 0x50 follows the
// message, then zeros fill the 32-byte read buffer. For the good reply in the table below the
// checksum is 0xF2, at index 10.
std::vector<uint8_t> StdMonitorReply(std::vector<uint8_t> bytes) {
    bytes.push_back(qvpDDCResponder::Checksum(0x50, bytes.data(), bytes.size()));
    bytes.resize(32, 0);
    return bytes;
}

}  // namespace

TEST_F(StdMonitorTest, FramesAreByteExact) {
    ASSERT_EQ(monitor.WriteVCP(0x10, 300), 0);
    uint16_t cur = 0, max = 0;
    ASSERT_EQ(monitor.ReadVCP(0x10, &cur, &max), 0);
    auto sent = ddc->Sent();
    ASSERT_EQ(sent.size(), 2u);
    // 300 is 0x012C, sent high byte first. 0x84 is 0x80 plus the four bytes 03 10 01 2C, and the
    // final 0x85 is the XOR of 0x6E, the address written to, with all bytes before it.
    EXPECT_EQ(sent[0], (std::vector<uint8_t>{0x51, 0x84, 0x03, 0x10, 0x01, 0x2C, 0x85}));
    EXPECT_EQ(sent[1], (std::vector<uint8_t>{0x51, 0x82, 0x01, 0x10, 0xAC}));
    // 300 is beyond the monitor's maximum of 100: it holds 100.
    EXPECT_EQ(cur, 100);
    EXPECT_EQ(max, 100);
    EXPECT_EQ(panel->Brightness(), 100);
    // Time passes only on the manual clock: 40 ms for the write and 45 ms for the read.
    EXPECT_NEAR(clock->Now(), 0.040 + 0.045, 1e-9);

    // The monitor ignores a message with a bad checksum: no change, no reply.
    const uint8_t bad[7] = {0x51, 0x84, 0x03, 0x10, 0x00, 0x0A, 0x00};
    // The frames go straight to the backend, because WriteVCP and ReadVCP would add a correct
    // checksum. With 0xA2 as its last byte, the first frame would set the brightness to 10.
    qvpI2CConnection c;
    c.display = 1;
    // The bus transfer itself succeeds; that the monitor ignored the message shows only in the
    // unchanged brightness.
    EXPECT_EQ(backend->I2CSend(c, 0x6E, bad, sizeof bad), 0);
    EXPECT_EQ(panel->Brightness(), 100);
    const uint8_t badGet[5] = {0x51, 0x82, 0x01, 0x12, 0x00};
    EXPECT_EQ(backend->I2CSend(c, 0x6E, badGet, sizeof badGet), 0);
    uint8_t reply[32];
    EXPECT_EQ(backend->I2CReceive(c, 0x6F, reply, sizeof reply), 0);
    // The receive also reports success, so the missing answer comes out in parsing, with the same
    // result as the null message in the table below.
    EXPECT_EQ(SLDDCParseVCPReply(reply, sizeof reply, 0x12, &cur, &max), qvpI2CBusy);
}

TEST(StdMonitorReply, Table) {
    // After the length byte 0x88 come opcode 02, result 00, code 0x10 and type 00, then the
    // maximum 0x0064 (100) and the current value 0x0032 (50).
    const std::vector<uint8_t> good = StdMonitorReply({0x6E, 0x88, 0x02, 0x00, 0x10, 0x00, 0x00, 0x64, 0x00, 0x32});
    // Where a field is altered, StdMonitorReply computes a matching checksum, so the refusal comes
    // from that field and not from the checksum. The two checksum cases change byte 10 of the good
    // reply instead, and the short read ends just before that byte.
    struct Case {
        const char* what;
        std::vector<uint8_t> reply;
        int32_t rc;
    } cases[] = {
        {"good", good, 0},
        {"wrong length byte", StdMonitorReply({0x6E, 0x87, 0x02, 0x00, 0x10, 0x00, 0x00, 0x64, 0x00, 0x32}), kDDCBadReply},
        {"wrong opcode", StdMonitorReply({0x6E, 0x88, 0x03, 0x00, 0x10, 0x00, 0x00, 0x64, 0x00, 0x32}), kDDCBadReply},
        {"unsupported", StdMonitorReply({0x6E, 0x88, 0x02, 0x01, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00}), 1},
        {"other result code", StdMonitorReply({0x6E, 0x88, 0x02, 0x07, 0x10, 0x00, 0x00, 0x64, 0x00, 0x32}), kDDCBadReply},
        {"echoed code mismatch", StdMonitorReply({0x6E, 0x88, 0x02, 0x00, 0x12, 0x00, 0x00, 0x64, 0x00, 0x32}), kDDCBadReply},
        {"bad checksum", [&] { auto r = good; r[10] ^= 0x40; return r; }(), kDDCBadReply},
        {"checksum seeded 0x6E", [&] { auto r = good; r[10] ^= 0x50 ^ 0x6E; return r; }(), kDDCBadReply},
        {"null message", StdMonitorReply({0x6E, 0x80}), qvpI2CBusy},
        {"short read", std::vector<uint8_t>(good.begin(), good.begin() + 10), kDDCBadReply},
        {"nothing", std::vector<uint8_t>(32, 0), kDDCBadReply},
    };
    for (const Case& c : cases) {
        // 7 and 9 occur in none of the replies, so a refused reply that still wrote to the outputs
        // would be noticed.
        uint16_t cur = 7, max = 9;
        EXPECT_EQ(SLDDCParseVCPReply(c.reply.data(), c.reply.size(), 0x10, &cur, &max), c.rc) << c.what;
        EXPECT_EQ(cur, c.rc == 0 ? 0x32 : 7) << c.what;
        EXPECT_EQ(max, c.rc == 0 ? 0x64 : 9) << c.what;
    }
}

TEST_F(StdMonitorTest, RepliesBusyAndMissingMonitors) {
    uint16_t cur = 0, max = 0;
    // Damaged once: the second read is good; damaged twice: 2, words untouched.
    struct Case {
        qvpDDCReplyFault fault;
        // Number of replies to damage. ReadVCP reads at most twice, so 1 is recovered by the
        // second read and 2 makes the call fail.
        int count;
        int32_t rc;
    } cases[] = {{qvpDDCReplyFault::BadChecksum, 1, 0},  {qvpDDCReplyFault::BadChecksum, 2, 2},
                 {qvpDDCReplyFault::WrongVCP, 2, 2},     {qvpDDCReplyFault::Short, 2, 2},
                 {qvpDDCReplyFault::BadOpcode, 1, 0},    {qvpDDCReplyFault::Null, 2, 2},
                 {qvpDDCReplyFault::BadLength, 2, 2}};
    for (const Case& c : cases) {
        ddc->SetReplyFault(c.fault, c.count);
        cur = max = 7;
        EXPECT_EQ(monitor.ReadVCP(0x12, &cur, &max), c.rc) << static_cast<int>(c.fault) << " x" << c.count;
        EXPECT_EQ(cur, c.rc == 0 ? 50 : 7);
        ddc->SetReplyFault(qvpDDCReplyFault::None, 0);
    }
    ddc->SetRefused(0x12, true);
    // A refused code gives 1, unsupported, as distinct from 2 for failed communication.
    EXPECT_EQ(monitor.ReadVCP(0x12, &cur, &max), 1);
    ddc->SetRefused(0x12, false);

    // Busy six times: six attempts 50 ms apart and 50 ms more, then 2.
    ddc->SetBusy(6);
    double t0 = clock->Now();
    EXPECT_EQ(monitor.WriteVCP(0x10, 40), 2);
    // Six waits of 50 ms make 300 ms; the other 40 ms are those of an ordinary write.
    EXPECT_NEAR(clock->Now() - t0, 0.300 + 0.040, 1e-9);
    EXPECT_NE(panel->Brightness(), 40);
    // Five busy answers leave the sixth and last attempt to succeed.
    ddc->SetBusy(5);
    EXPECT_EQ(monitor.WriteVCP(0x10, 40), 0);
    EXPECT_EQ(panel->Brightness(), 40);

    // No DDC/CI, and no I2C interface at all: 2, nothing sent.
    ddc->SetPresent(false);
    EXPECT_EQ(monitor.ReadVCP(0x10, &cur, &max), 2);
    ddc->SetPresent(true);
    size_t before = ddc->Transactions();
    HPZRDisplay elsewhere;
    // The backend has no display 9, so both calls must fail without reaching the responder of
    // display 1.
    elsewhere.SetupDisplay(9, 0, "");
    EXPECT_EQ(elsewhere.ReadVCP(0x10, &cur, &max), 2);
    EXPECT_EQ(elsewhere.WriteVCP(0x10, 1), 2);
    EXPECT_EQ(ddc->Transactions(), before);

    // i2c-dev: a closed descriptor, and a file that is no I2C adapter.
    auto linux = qvpMakeLinuxDisplays("/nonexistent");
    qvpI2CConnection conn;
    uint8_t buf[32];
    EXPECT_EQ(linux->I2CSend(conn, 0x6E, buf, 5), qvpI2CNoDevice);
    conn.fd = ::open("/dev/null", O_RDWR);
    // If the open failed, the checks below would merely repeat the case of the closed descriptor.
    ASSERT_GE(conn.fd, 0);
    EXPECT_EQ(linux->I2CSend(conn, 0x6E, buf, 5), qvpI2CNoDevice);
    EXPECT_EQ(linux->I2CReceive(conn, 0x6F, buf, sizeof buf), qvpI2CNoDevice);
    linux->I2CClose(conn);
    EXPECT_EQ(conn.fd, -1);
}

TEST_F(StdMonitorTest, GenericDisplayControl) {
    MarkLog();
    // Brightness limited to 254 and confirmed against the monitor's maximum.
    EXPECT_EQ(monitor.SetSetting(RbMonBrightness, 0, 300.0), 0);
    // 254 is written but the panel holds 100, so the read-back has to be compared with the smaller
    // of the value and the maximum.
    EXPECT_EQ(panel->Brightness(), 100);
    EXPECT_EQ(LogLines("HPZRDisplay : SetSetting : SetSetting code = 0, val = 254.000000"), 1u);
    // The clock started at 0, so the call let at least two seconds of simulated time pass.
    EXPECT_GE(clock->Now(), 2.0);
    // No code for 11: not supported, no traffic.
    size_t before = ddc->Transactions();
    double v = -1;
    EXPECT_EQ(monitor.SetSetting(11, 0, 1.0), 1);
    EXPECT_EQ(monitor.GetSetting(11, &v), 1);
    EXPECT_EQ(monitor.GetSettingLimits(11, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(ddc->Transactions(), before);
    EXPECT_EQ(LogLines("HPZRDisplay : SetSetting : SetSetting code not supported"), 1u);
    // Limits.
    double lo = -1, hi = -1, step = -1;
    EXPECT_EQ(monitor.GetSettingLimits(RbMonBrightness, &lo, &hi, &step), 0);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 100);
    EXPECT_DOUBLE_EQ(step, 0.01);
    // Maximum 0: no step, five tries then give up, the current value kept.
    ddc->SetMaximum(0x12, 0);
    step = -1;
    EXPECT_EQ(monitor.GetSettingLimits(1, &lo, &hi, &step), 2);
    EXPECT_EQ(step, -1);
    EXPECT_EQ(monitor.GetSetting(1, &v), 0);
    // The count covers both calls above, so together they logged a single round of five retries.
    EXPECT_EQ(LogLines("GetSetting max value invalid - communication error, try again"), 5u);
    EXPECT_EQ(LogLines("GetSetting max value invalid - communication error, give up trying"), 1u);
    ddc->SetMaximum(0x12, 100);
    // A monitor that takes the write but keeps its value is not confirmed.
    ddc->SetIgnoreWrites(true);
    EXPECT_EQ(monitor.SetSetting(RbMonBlueGain, 0, 60.0), 2);
    EXPECT_EQ(LogLines("SetSetting value not confirmed - communication error, try again"), 5u);
    // The mark has not moved: one of the two is from the maximum of 0 above, the other from this
    // write.
    EXPECT_EQ(LogLines("give up trying"), 2u);
    ddc->SetIgnoreWrites(false);
    // A wrong read-back reply twice, then good: one repetition.
    MarkLog();
    // Two damaged replies use up both reads of one ReadVCP, so the confirmation fails once. A
    // single one would be recovered inside ReadVCP and cause no repetition.
    ddc->SetReplyFault(qvpDDCReplyFault::BadChecksum, 2);
    EXPECT_EQ(monitor.SetSetting(RbMonBlueGain, 0, 60.0), 0);
    EXPECT_EQ(LogLines("try again"), 1u);
    EXPECT_DOUBLE_EQ(panel->Gain(2), 0.6);
    // Raw writes: 255 on the brightness becomes 254, not on other codes.
    EXPECT_EQ(monitor.SetRawVCPSetting(0, 255), 0);
    EXPECT_EQ(ddc->Sent().back(), (std::vector<uint8_t>{0x51, 0x84, 0x03, 0x10, 0x00, 0xFE, 0x56}));
    EXPECT_EQ(monitor.SetRawVCPSetting(1, 255), 0);
    // Byte 5 is the low byte of the value.
    EXPECT_EQ(ddc->Sent().back()[5], 0xFF);
    // Gains move the true white; first-time use sets red gain 99; nothing saved.
    const double white[3] = {1, 1, 1};
    double before3[3], after3[3];
    panel->XYZ(white, before3);
    EXPECT_EQ(monitor.SetSetting(RbMonBlueGain, 0, 30.0), 0);
    panel->XYZ(white, after3);
    EXPECT_DOUBLE_EQ(panel->Gain(2), 0.3);
    // Blue gain falls from 0.6 to 0.3, so Z, which is mostly blue light, must drop clearly, while
    // Y, to which blue adds little, stays within a tenth.
    EXPECT_LT(after3[2], 0.6 * before3[2]) << before3[2] << " " << after3[2];
    EXPECT_NEAR(after3[1], before3[1], 0.1 * before3[1]);
    EXPECT_EQ(monitor.SetupForFirstTimeUse(), 0);
    EXPECT_DOUBLE_EQ(panel->Gain(0), 0.99);
    before = ddc->Transactions();
    EXPECT_EQ(monitor.SaveMonitorSettings(), 1);
    EXPECT_EQ(monitor.SetupForCalibration(), 0);
    std::vector<double> r, g, b;
    EXPECT_EQ(monitor.GetMonitorLUT(r, g, b), 1);
    // Saving, calibration set-up and reading the LUT are answered without any DDC/CI traffic,
    // whether they return 0 or 1.
    EXPECT_EQ(ddc->Transactions(), before);
    // Without DDC/CI every pass fails: 2.
    ddc->SetPresent(false);
    EXPECT_EQ(monitor.SetSetting(RbMonBrightness, 0, 50.0), 2);
    EXPECT_FALSE(monitor.SetIODisplayBrightness(1.01f));
}
