// The lightbox's serial driver and the automatic lamp setting, against a
// simulated lightbox on a pseudo-terminal.
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "EyeOneDisplayModule.h"
#include "EyeOneModule.h"
#include "JNSerialComm.h"
#include "LightboxController.h"
#include "MeasurementDeviceController.h"
#include "NewZUCalls.h"
#include "PR650Module.h"
#include "SLXLogs.h"
#include "SLXSettingsStores.h"
#include "qvpAlert.h"
#include "qvpClock.h"
#include "qvpInstruments.h"
#include "qvpPaths.h"
#include "qvpSerial.h"
#include "qvTestTempFolder.h"

namespace {

// The function-local static is built on the first call and is deliberately not deleted, so each
// fixture gets the same engine client. What one test leaves in the client is still there for the
// next one.
NewZUCalls* LightboxTestClient() {
    // One engine client for the whole program, as in the application; it
    // stays until the process ends.
    static NewZUCalls* const client = new NewZUCalls();
    return client;
}

// Gives each test its own home and system root, a manual clock, scripted alert answers and a
// simulated colorimeter that lies in the lightbox. A test adds its own qvpSimLightbox, because
// some cases must run before a lightbox exists.
class LightboxTest : public ::testing::Test {
protected:
    // The order matters: the system root is set before the driver folder is made, and the clock,
    // responder and instrument are in place before loadDevice() looks for a device. The ASSERT
    // makes a failed load skip the test body, while TearDown() still runs.
    void SetUp() override {
        std::string pattern = qvTestTempPattern("qvlbtest.XXXXXX");
        // mkdtemp() writes the final name over the X characters, so it needs the string's own
        // writable buffer.
        root = ::mkdtemp(pattern.data());
        ::setenv("HOME", root.c_str(), 1);
        qvpSetSystemRoot(root);
        qvpMakeFolders(LightboxController::DriverPath());
        clock = std::make_shared<qvpManualClock>();
        qvpSetClock(clock);
        responder.Install();
        colorimeter = std::make_shared<qvpSimInstrument>(qvpInstrumentKind::I1Display3, "D3-LB", 5);
        colorimeter->PlaceInLightbox();
        qvpInstrumentBench::Shared().Attach(colorimeter);
        controller = std::make_unique<LightboxController>();
        instruments = std::make_unique<MeasurementDeviceController>(&eyeOne, &pr650, &display3, &eyeOne3);
        instruments->SetMeasurementDevice(2);
        instruments->SetNewZUCalls(LightboxTestClient());
        instruments->SetMode(2);
        ASSERT_TRUE(instruments->loadDevice());
        controller->SetMeasurementDeviceController(instruments.get());
        controller->SetNewZUCalls(LightboxTestClient());
    }
    // The controller goes first, while the instruments it was given by raw pointer still exist.
    // The responder and the clock are taken out of the global hooks here because both belong to
    // the fixture. The error code keeps remove_all() from throwing when the folder cannot be
    // removed whole.
    void TearDown() override {
        controller.reset();
        qvpSetAlertResponder(nullptr);
        qvpInstrumentBench::Shared().DetachAll();
        i1d3Destroy();
        qvpSetSystemRoot("");
        qvpSetClock(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    // Reads the whole work log from its start, so a line found may come from any earlier step;
    // callers therefore search for text particular to their step. A file that cannot be opened
    // gives an empty string.
    std::string Log() {
        std::ifstream in(SLWorkLogger::sharedLogger()->currentFilePath());
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    // The list is cumulative over the test: a step that should stay quiet is checked by an
    // unchanged size, and a new alert by the last entry.
    std::vector<std::string> AlertTexts() {
        std::vector<std::string> out;
        for (const auto& a : responder.Shown()) out.push_back(a.informativeText);
        return out;
    }
    // A target luminance measured on the lit paper.
    void MeasureTarget(qvpSimLightbox& box, int level) {
        box.SetLevel(level);
        std::string value;
        // A failed ASSERT leaves only this helper, not the calling test.
        ASSERT_TRUE(controller->measureTarget(value));
    }

    std::string root;
    std::shared_ptr<qvpManualClock> clock;
    qvpScriptedResponder responder;
    std::shared_ptr<qvpSimInstrument> colorimeter;
    // The instruments object holds raw pointers to these four modules. Members are destroyed in
    // reverse order, so the modules must stay declared above it.
    EyeOneModule eyeOne;
    EyeOne3Module eyeOne3;
    EyeOneDisplayModule display3;
    PR650Module pr650;
    std::unique_ptr<MeasurementDeviceController> instruments;
    std::unique_ptr<LightboxController> controller;
};

// Terminal settings belong to the device and not to a descriptor, so a second descriptor shows
// what the driver has set. O_NOCTTY keeps the terminal from becoming the controlling one, and
// O_NONBLOCK keeps open() from waiting for a carrier. A path that cannot be opened gives an
// all-zero struct.
termios LightboxTestAttrs(const std::string& path) {
    termios t{};
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0) {
        ::tcgetattr(fd, &t);
        ::close(fd);
    }
    return t;
}

}  // namespace

TEST_F(LightboxTest, SerialDriverFraming) {
    qvpSimLightbox box;
    ASSERT_TRUE(box.IsOpen());
    qvpRegisterSerialService("/dev/cu.Bluetooth-Incoming-Port", "/dev/null");
    JNSerialComm port;
    // With no name given, the search passes over the Bluetooth port, though it finds that port
    // when asked by name. A part of the name is enough: "JN00" matches "JN0001".
    EXPECT_EQ(port.FindPortPath(""), "/dev/cu.usbserial-JN0001");
    EXPECT_EQ(port.FindPortPath("JN00"), "/dev/cu.usbserial-JN0001");
    EXPECT_EQ(port.FindPortPath("Bluetooth"), "/dev/cu.Bluetooth-Incoming-Port");
    EXPECT_EQ(port.FindPortPath("nothing-like-this"), "");
    qvpUnregisterSerialService("/dev/cu.Bluetooth-Incoming-Port");

    termios before = LightboxTestAttrs(box.Path());
    ASSERT_EQ(port.OpenPort(port.FindPortPath("")), 0);
    termios opened = LightboxTestAttrs(box.Path());
    EXPECT_EQ(::cfgetospeed(&opened), static_cast<speed_t>(B19200));
    EXPECT_TRUE(port.TestConnection());
    box.SetSplitTestReplies(1);
    EXPECT_TRUE(port.TestConnection());
    box.SetTrailingTestReplies(1);
    EXPECT_FALSE(port.TestConnection());
    box.SetLevel(45);
    box.SetSecondValue(1234);
    int level = -1, second = -1;
    // The call returns false although both values arrive, so false alone does not mean that
    // nothing was read.
    EXPECT_FALSE(port.GetStatus(&level, &second));
    EXPECT_EQ(level, 45);
    EXPECT_EQ(second, 1234);
    EXPECT_EQ(port.SetLevel(7), 0);
    // Level 101 is refused before anything is sent: below, the frame just before <R> is still the
    // one for level 7.
    EXPECT_EQ(port.SetLevel(101), 1);
    port.SendRCommand();
    std::vector<std::string> frames = box.Frames();
    ASSERT_GE(frames.size(), 3u);
    // The level is sent twice, each time as three digits, so 7 becomes 007007.
    EXPECT_EQ(frames[frames.size() - 2], "<H007007>");
    EXPECT_EQ(frames.back(), "<R>");
    EXPECT_EQ(box.Level(), 7);
    // Closing gives the port back as it was.
    port.ClosePort();
    termios after = LightboxTestAttrs(box.Path());
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_cc[VTIME], before.c_cc[VTIME]);
    EXPECT_EQ(::cfgetospeed(&after), ::cfgetospeed(&before));
    EXPECT_EQ(port.OpenPort("/dev/cu.not-there"), -1);
}

TEST_F(LightboxTest, AutoSetReachesTheTarget) {
    qvpSimLightbox box;
    box.SetAmbient(5);
    // The simulated luminance is the ambient light plus the lamp's share for the level: 5 + 1000 *
    // 40 / 100 = 405.
    box.SetLamp(1000, 1.0);
    MeasureTarget(box, 40);
    EXPECT_EQ(controller->TargetY(), 405);
    // A lightbox that reports level 0 starts again from 20.
    box.SetLevel(0);
    std::string value;
    ASSERT_TRUE(controller->autoSet(value));
    std::vector<std::string> frames = box.Frames();
    EXPECT_EQ(frames.at(0), "<T>");
    EXPECT_EQ(frames.at(1), "<S>");
    EXPECT_EQ(frames.at(2), "<R>");
    EXPECT_EQ(frames.at(3), "<H000000>");
    EXPECT_EQ(frames.at(4), "<H020020>");
    // One level is worth 10 here, so levels 39 and 41 give 395 and 415, and only level 40 lies
    // within 5.5 of the target.
    EXPECT_NEAR(box.Luminance(), 405, 5.5);
    EXPECT_EQ(value, std::to_string(box.Level()));
    EXPECT_TRUE(AlertTexts().empty());
    EXPECT_NE(Log().find("Ambient XYZ: X "), std::string::npos);
}

TEST_F(LightboxTest, AutoSetAlertsAndRefusals) {
    // Gains and levels.
    EXPECT_DOUBLE_EQ(LightboxController::AutoSetGain(true, 5, 100), 0.11);
    EXPECT_DOUBLE_EQ(LightboxController::AutoSetGain(true, 20, 100), 0.1199);
    EXPECT_DOUBLE_EQ(LightboxController::AutoSetGain(false, 20, 100), 0.11);
    // The step is added to the level, and the result is rounded and held within 0 to 100: 45 + 0.5
    // gives 46, and 0 - 3 gives 0.
    EXPECT_EQ(LightboxController::AutoSetLevel(100, 0.4), 100);
    EXPECT_EQ(LightboxController::AutoSetLevel(0, -3), 0);
    EXPECT_EQ(LightboxController::AutoSetLevel(45, 0.5), 46);

    std::string value;
    // Before any target measurement: refused.
    {
        qvpSimLightbox box;
        EXPECT_FALSE(controller->autoSet(value));
        // No frame at all shows that the refusal comes before the lightbox is spoken to.
        EXPECT_TRUE(box.Frames().empty());
    }
    qvpSimLightbox box;
    // Target 400, ambient 90: the ambient alert (cancelled here); 80: none.
    box.SetAmbient(0);
    box.SetLamp(1000, 1.0);
    MeasureTarget(box, 40);
    // An ASSERT, because the next limits rest on this figure: 20 % of 400 is 80.
    ASSERT_EQ(controller->TargetY(), 400);
    box.SetAmbient(90);
    box.SetLevel(30);
    // The answer must be queued first, since the alert is shown and answered inside autoSet().
    responder.PushAnswer(1);
    value.clear();
    // A cancelled ambient alert still returns true; only the empty value tells the caller that no
    // level was set. The lamp ends at the level it had before.
    EXPECT_TRUE(controller->autoSet(value));
    EXPECT_TRUE(value.empty());
    ASSERT_EQ(AlertTexts().size(), 1u);
    EXPECT_NE(AlertTexts()[0].find("The ambient light exceeds 20% of target illumination."), std::string::npos);
    EXPECT_EQ(box.Level(), 30);
    // Exactly 20 % does not count as exceeding the limit, so no alert is added.
    box.SetAmbient(80);
    EXPECT_TRUE(controller->autoSet(value));
    EXPECT_EQ(AlertTexts().size(), 1u);
    // First pass changing the luminance by 9.9: not aimed at the paper; 10 goes on.
    box.SetAmbient(5);
    box.SetLamp(99, 1.0);
    MeasureTarget(box, 50);  // 54.5 -> 55 (ambient 5 is within 20 %)
    box.SetLevel(10);
    value.clear();
    // The change is counted from the dark lamp to level 10: 99 * 10 / 100 = 9.9, just short of the
    // 10 that is asked for. With the lamp at 100 below, the same level gives exactly 10.
    EXPECT_TRUE(controller->autoSet(value));
    EXPECT_TRUE(value.empty());
    ASSERT_EQ(AlertTexts().size(), 2u);
    EXPECT_EQ(AlertTexts()[1], "The measuring device does not appear to be aiming at the paper in the lightbox.");
    box.SetLamp(100, 1.0);
    box.SetLevel(10);
    EXPECT_TRUE(controller->autoSet(value));
    EXPECT_EQ(AlertTexts().size(), 2u);
    // A lightbox that does not answer: the connection alert, cancelled.
    box.SetSilentTestReplies(1);
    responder.PushAnswer(1);
    // Unlike the cancelled ambient alert, a cancelled connection alert returns false.
    EXPECT_FALSE(controller->autoSet(value));
    EXPECT_NE(AlertTexts().back().find("Could not connect to Just Normlicht lightbox."), std::string::npos);
    // A target the lamp cannot reach: bounded, NO with a line.
    box.SetLamp(40, 1.0);
    box.SetLevel(30);
    // At full level the lamp gives 5 + 40 = 45, below the target of 55, so only the limit on
    // passes ends the loop.
    EXPECT_FALSE(controller->autoSet(value));
    EXPECT_NE(Log().find("JNAutoSetLuminance Error: the target was not reached in 40 passes"), std::string::npos);
    // A port that cannot be opened: NO with a line.
    qvpRegisterSerialService("/dev/cu.usbserial-BROKEN", "/nonexistent/tty");
    {
        auto pref = PreferenceControl::initWithPreferenceType(2);
        ASSERT_TRUE(pref);
        // The stored name steers autoSet() to the port containing "BROKEN", although the working
        // lightbox is still registered.
        pref->setPref(qvpPlist::String("BROKEN"), "defaultsn");
    }
    EXPECT_FALSE(controller->autoSet(value));
    EXPECT_NE(Log().find("the serial port /dev/cu.usbserial-BROKEN cannot be opened"), std::string::npos);
    qvpUnregisterSerialService("/dev/cu.usbserial-BROKEN");
    // The driver missing (where Linux has none either): the simulated
    // lightbox, on a pseudo-terminal, needs none and is set; a lightbox on
    // another port is refused with the driver's alert.
    struct stat st;
    // This looks at the real system and not the test root: where the kernel's own driver is
    // loaded, removing the test's driver folder proves nothing, so the block is skipped.
    if (::stat("/sys/bus/usb-serial/drivers/ftdi_sio", &st) != 0) {
        ::rmdir(LightboxController::DriverPath().c_str());
        box.SetLamp(100, 1.0);
        box.SetLevel(10);
        value.clear();
        EXPECT_TRUE(controller->canAutoSet());
        EXPECT_TRUE(controller->autoSet(value));
        EXPECT_EQ(value, std::to_string(box.Level()));
        // The setting still names "BROKEN", so registering that port again draws the choice away
        // from the lightbox. /dev/null is no pseudo-terminal, so the driver is required.
        qvpRegisterSerialService("/dev/cu.usbserial-BROKEN", "/dev/null");
        EXPECT_FALSE(controller->canAutoSet());
        EXPECT_FALSE(controller->autoSet(value));
        EXPECT_NE(AlertTexts().back().find("The Just Normlicht software has not been found."), std::string::npos);
        qvpUnregisterSerialService("/dev/cu.usbserial-BROKEN");
    }
}

TEST_F(LightboxTest, PanelSettings) {
    LighBoxToolPanel panel(controller.get());
    int quits = 0;
    panel.orderFront([&] { ++quits; });
    EXPECT_EQ(panel._customedLigtboxSetting, "0");
    // Closing without changes asks nothing.
    panel.close();
    EXPECT_TRUE(responder.Shown().empty());
    panel.orderFront([&] { ++quits; });
    panel._customedLigtboxSetting = "150";
    panel.save();
    // A refused value is also cleared from the field, which is why the second save() meets the
    // alert for an empty one.
    EXPECT_EQ(panel._customedLigtboxSetting, "");
    ASSERT_EQ(AlertTexts().size(), 1u);
    EXPECT_EQ(AlertTexts()[0], "The BR auto setting value should be between 0 and 100");
    panel.save();
    EXPECT_EQ(AlertTexts().back(), "The BR auto setting value must be set.");
    auto pref = PreferenceControl::initWithPreferenceType(2);
    std::optional<qvpPlist> v;
    ASSERT_TRUE(pref->getPref(v, "JNBRsetting"));
    // Neither refused save stored anything. getPref() succeeds for a key that is not set, so the
    // optional must be checked apart from the return value.
    EXPECT_FALSE(v.has_value());
    panel._customedLigtboxSetting = "65";
    panel._autoSetCheckbox = "1";
    panel.save();
    ASSERT_TRUE(pref->getPref(v, "JNBRsetting"));
    // The level is stored as text, not as a number.
    ASSERT_TRUE(v && v->IsString());
    EXPECT_EQ(v->GetString(), "65");
    panel.orderOut();
    // Two openings, one left by close() and one by orderOut(), give a single callback in total.
    EXPECT_EQ(quits, 1);
    EXPECT_FALSE(panel.IsVisible());
}
