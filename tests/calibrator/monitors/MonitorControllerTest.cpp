// The monitor list, the choice of module, the generic module and the tone
// tables, over simulated displays with their own EDIDs.
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "CocoaDisplayUtilities.h"
#include "EizoMonitorModule.h"
#include "GenericMonitorModule.h"
#include "MonitorController.h"
#include "NewZUCalls.h"
#include "NewZUCallsCalibrationSupport.h"
#include "RIRMonitorModules.h"
#include "SLXLogs.h"
#include "qvpClock.h"
#include "qvpDDCResponder.h"
#include "qvpDisplay.h"
#include "qvpSimPanel.h"
#include "qvpVendorMonitors.h"
#include "qvTestTempFolder.h"

namespace {

// A stand-in for the vendor modules: it records that it was chosen.
class MonitorControllerTestModule : public MonitorModule {
public:
    bool SetCocoaDisplayUtilities(CocoaDisplayUtilities*) override { return true; }
    bool initWithDisplayIDAndBus(qvpDisplayID, uint32_t, std::string, std::string model, bool) override {
        initialisedWith = model;
        return true;
    }
    bool SupportsInternalVideoCorrection() override { return true; }
    bool setLuminance(float) override { return false; }
    bool getLuminance(float*) override { return false; }
    bool setGrayScaleLuts(std::vector<double>, std::vector<double>, std::vector<double>) override { return false; }
    bool getGrayScaleLuts(std::vector<double>&, std::vector<double>&, std::vector<double>&) override { return false; }
    std::string initialisedWith;
};

std::shared_ptr<qvpSimPanel> MonitorControllerPanel(const char* maker, const char* name, const char* serial,
                                                    std::shared_ptr<qvpClock> clock) {
    qvpSimPanelConfig c;
    c.maker = maker;
    c.name = name;
    c.serial = serial;
    return std::make_shared<qvpSimPanel>(c, clock);
}

}  // namespace

class MonitorControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = qvTestTempPattern("qvmctest.XXXXXX");
        root = ::mkdtemp(pattern.data());
        ::setenv("HOME", root.c_str(), 1);
        clock = std::make_shared<qvpManualClock>();
        qvpSetClock(clock);
        panels = {MonitorControllerPanel("QVL", "Proof 27", "Q1", clock),
                  MonitorControllerPanel("ENC", "CG21", "E21", clock),
                  MonitorControllerPanel("RIR", "EA244", "R1", clock),
                  MonitorControllerPanel("RIR", "ea244", "R2", clock),
                  MonitorControllerPanel("ENC", "CG277", "E277", clock)};
        backend = qvpMakeSimulatedDisplays(panels);
        qvpSetDisplayBackend(backend);
        utils = CocoaDisplayUtilities::Create();
        controller.SetCocoaDisplayUtilities(utils.get());
    }
    void TearDown() override {
        qvpSetDisplayBackend(nullptr);
        qvpSetClock(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    std::string LogTail() {
        std::ifstream in(SLWorkLogger::sharedLogger()->currentFilePath());
        std::string all((std::istreambuf_iterator<char>(in)), {});
        return all.substr(all.size() > 400 ? all.size() - 400 : 0);
    }

    std::string root;
    std::shared_ptr<qvpManualClock> clock;
    std::vector<std::shared_ptr<qvpSimPanel>> panels;
    std::shared_ptr<qvpDisplayBackend> backend;
    std::unique_ptr<CocoaDisplayUtilities> utils;
    MonitorController controller;
};


TEST(MonitorControllerChoice, ByVendorModelAndIdentifier) {
    using MC = MonitorController;
    struct Case {
        const char* vendor;
        const char* model;
        const char* identifier;
        MC::ModuleKind kind;
    } cases[] = {
        {"RIR", "EA244", "RIR_EA244_1", MC::kRIREAModule}, {"RIR", "ea244", "RIR_ea244_1", MC::kRIRPAModule},
        {"RIR", "", "RIR_9_1", MC::kRIRPAModule},           {"RIR", "PA272W", "RIR_PA272W_1", MC::kRIRPAModule},
        {"ENC", "CG21", "ENC_CG21_7", MC::kGenericModule},  {"ENC", "CG210", "ENC_CG210_7", MC::kEizoModule},
        {"ENC", "CG277", "ENC_CG277_7", MC::kEizoModule},   {"APP", "Studio", "APP_Studio_1", MC::kGenericModule},
        {"rir", "EA244", "rir_EA244_1", MC::kGenericModule}, {"QVL", "EA244", "QVL_EA244_1", MC::kGenericModule},
    };
    for (const Case& c : cases) EXPECT_EQ(MC::ModuleKindFor(c.vendor, c.model, c.identifier), c.kind) << c.identifier;
}

TEST_F(MonitorControllerTest, ListAndModulesFromSimulatedEDIDs) {
    ASSERT_TRUE(controller.BuildMonitorList());
    EXPECT_EQ(controller.MonitorCount(), 5u);
    ASSERT_TRUE(controller.setDisplayIDWithoutInit(1));
    EXPECT_EQ(controller.monitorIDString(), "QVL_Proof 27_Q1");
    EXPECT_EQ(controller.CurrentDisplaySerialString(), "Q1");
    // Not in the list: the current values stay.
    ASSERT_TRUE(controller.setDisplayIDWithoutInit(42));
    EXPECT_EQ(controller.monitorIDString(), "QVL_Proof 27_Q1");

    ASSERT_TRUE(controller.initWithDisplayID(1, true, false));
    MonitorModule* generic = controller.CurrentModule();
    ASSERT_TRUE(dynamic_cast<GenericMonitorModule*>(generic));
    EXPECT_FALSE(controller.MayCrashWhenQueriedWithDDCCI());
    EXPECT_FALSE(controller.canHandleRGBVideoTableDiscontinuities());
    controller.InitParams();
    EXPECT_TRUE(controller.canHandleRGBVideoTableDiscontinuities());
    // No display entry, or a vendor module not present: NO, module unchanged.
    EXPECT_FALSE(controller.initWithDisplayID(42, true, false));
    MonitorController::RegisterModule(MonitorController::kRIREAModule, nullptr);
    EXPECT_FALSE(controller.initWithDisplayID(3, true, false));
    EXPECT_NE(LogTail().find("RIREAMonitorModule is not available"), std::string::npos);
    EXPECT_EQ(controller.CurrentModule(), generic);
    // Registered vendor modules are chosen case-sensitively.
    MonitorControllerTestModule* made[3] = {};
    MonitorController::RegisterModule(MonitorController::kRIREAModule, [&] {
        auto m = std::make_unique<MonitorControllerTestModule>();
        made[0] = m.get();
        return m;
    });
    MonitorController::RegisterModule(MonitorController::kRIRPAModule, [&] {
        auto m = std::make_unique<MonitorControllerTestModule>();
        made[1] = m.get();
        return m;
    });
    MonitorController::RegisterModule(MonitorController::kEizoModule, [&] {
        auto m = std::make_unique<MonitorControllerTestModule>();
        made[2] = m.get();
        return m;
    });
    ASSERT_TRUE(controller.initWithDisplayID(3, true, false));
    EXPECT_EQ(controller.CurrentModule(), made[0]);
    EXPECT_EQ(made[0]->initialisedWith, "EA244");
    ASSERT_TRUE(controller.initWithDisplayID(4, true, false));
    EXPECT_EQ(controller.CurrentModule(), made[1]);
    ASSERT_TRUE(controller.initWithDisplayID(5, true, false));
    EXPECT_EQ(controller.CurrentModule(), made[2]);
    EXPECT_FALSE(controller.MayCrashWhenQueriedWithDDCCI());
    // EIZO CG21: the generic module, told to leave the monitor alone.
    ASSERT_TRUE(controller.initWithDisplayID(2, true, false));
    EXPECT_EQ(controller.CurrentModule(), generic);
    EXPECT_TRUE(controller.MayCrashWhenQueriedWithDDCCI());
    size_t before = backend->DDC(2)->Transactions();
    float L = -1;
    EXPECT_FALSE(controller.setLuminance(0.5f));
    EXPECT_FALSE(controller.getLuminance(&L));
    EXPECT_EQ(backend->DDC(2)->Transactions(), before);
    // Back to the vendor modules of the build.
    MonitorController::RegisterModule(MonitorController::kRIREAModule, [] { return std::make_unique<RIREAMonitorModule>(); });
    MonitorController::RegisterModule(MonitorController::kRIRPAModule, [] { return std::make_unique<RIRPAMonitorModule>(); });
    MonitorController::RegisterModule(MonitorController::kEizoModule, [] { return std::make_unique<EizoMonitorModule>(); });
}

TEST_F(MonitorControllerTest, GenericBrightnessOverDDC) {
    ASSERT_TRUE(controller.initWithDisplayID(1, true, false));
    ASSERT_TRUE(controller.setLuminance(0.5f));
    EXPECT_EQ(panels[0]->Brightness(), 50);
    float L = -1;
    ASSERT_TRUE(controller.getLuminance(&L));
    EXPECT_FLOAT_EQ(L, 0.5f);
    EXPECT_FALSE(controller.setLuminance(1.2f));
    EXPECT_TRUE(controller.setLuminance(1.0f));
    EXPECT_TRUE(controller.setLuminance(0.0f));
    EXPECT_EQ(panels[0]->Brightness(), 0);
    // The true luminance follows.
    const double white[3] = {1, 1, 1};
    double dim[3], bright[3];
    panels[0]->XYZ(white, dim);
    ASSERT_TRUE(controller.setLuminance(1.0f));
    panels[0]->XYZ(white, bright);
    EXPECT_NEAR(bright[1] - dim[1], panels[0]->Config().maxLuminance - panels[0]->Config().minLuminance, 1e-6);
    // A read that fails is no brightness of 0; without DDC/CI set-up still succeeds.
    backend->DDC(1)->SetReplyFault(qvpDDCReplyFault::BadChecksum, 1000);
    L = -1;
    EXPECT_FALSE(controller.getLuminance(&L));
    EXPECT_EQ(L, -1);
    backend->DDC(1)->SetReplyFault(qvpDDCReplyFault::None, 0);
    // The display's own brightness parameter goes first, without DDC/CI;
    // values above 1.0 never reach it.
    ASSERT_TRUE(qvpSimulatedDisplaysBrightnessParameter(*backend, 1, true));
    size_t before = backend->DDC(1)->Transactions();
    ASSERT_TRUE(controller.setLuminance(0.25f));
    EXPECT_EQ(panels[0]->Brightness(), 25);
    ASSERT_TRUE(controller.getLuminance(&L));
    EXPECT_FLOAT_EQ(L, 0.25f);
    EXPECT_EQ(backend->DDC(1)->Transactions(), before);
    EXPECT_FALSE(controller.setLuminance(1.01f));  // then DDC/CI refuses it as out of range
    EXPECT_EQ(panels[0]->Brightness(), 25);
    qvpSimulatedDisplaysBrightnessParameter(*backend, 1, false);
    backend->DDC(1)->SetPresent(false);
    EXPECT_TRUE(controller.initWithDisplayID(1, true, false));
    EXPECT_FALSE(controller.setLuminance(0.5f));
}

TEST_F(MonitorControllerTest, ToneTables) {
    for (size_t n : {256u, 1024u}) {
        std::vector<double> r(n), g(n), b;
        ASSERT_TRUE(controller.calculateLuts(r, g, b));
        for (size_t i = 0; i < n; ++i) {
            ASSERT_EQ(r[i], static_cast<double>(static_cast<float>(i) / static_cast<float>(n - 1))) << n << " " << i;
            ASSERT_EQ(g[i], r[i]);
        }
        EXPECT_TRUE(b.empty());
    }
    controller.SetToneParameters(0, 0.1f, 0.9f, 2.0f);
    std::vector<double> r(3), g(3), b(3);
    controller.calculateLuts(r, g, b);
    EXPECT_NEAR(r[1], (0.25 * 0.9 + 0.1) * 0.9, 1e-7);
    controller.InitParams();

    // Scaling to the brightest end.
    std::vector<double> sr{0.0, 0.5, 1.0}, sg{0.0, 0.4, 0.8}, sb{0.0, 0.45, 0.9};
    ASSERT_TRUE(controller.scaleRGBLuts(sr, sg, sb, 1.0, 1.0, 1.0));
    EXPECT_DOUBLE_EQ(sr.back(), 1.0);
    EXPECT_DOUBLE_EQ(sg.back(), 1.0);
    EXPECT_DOUBLE_EQ(sb.back(), 1.0);
    EXPECT_DOUBLE_EQ(sg[1], 0.5);
    std::vector<double> zr{0.0, 0.5, 1.0}, zg{0.0, 0.0, 0.0}, zb{0.0, 0.4, 0.9};
    const auto keep = zr;
    EXPECT_FALSE(controller.scaleRGBLuts(zr, zg, zb, 1.0, 1.0, 1.0));
    EXPECT_EQ(zr, keep);

    // initLuts writes the tables to the display's video table.
    ASSERT_TRUE(controller.initWithDisplayID(1, true, false));
    std::vector<float> vr, vg, vb;
    backend->GetVideoTable(1, vr, vg, vb);
    vr[10] = 0.9f;
    backend->SetVideoTable(1, vr, vg, vb);
    ASSERT_TRUE(controller.initLuts());
    backend->GetVideoTable(1, vr, vg, vb);
    EXPECT_FLOAT_EQ(vr[10], 10 / 255.0f);
    std::vector<double> gr, gg, gb;
    ASSERT_TRUE(controller.getGrayScaleLuts(gr, gg, gb));
    EXPECT_EQ(gr.size(), 256u);
    // Without the engine client the white correction is refused.
    EXPECT_FALSE(controller.setWhiteBalanceCorrection(1.0f, -1.0f));
    EXPECT_NE(LogTail().find("MonitorController: setWhiteBalanceCorrection: CalculateWhitePointCorrectionRGBmax failed"),
              std::string::npos);
}

TEST_F(MonitorControllerTest, ListEdges) {
    // At most ten displays are listed.
    std::vector<std::shared_ptr<qvpSimPanel>> many;
    for (int i = 0; i < 11; ++i) many.push_back(MonitorControllerPanel("QVL", "Many", "", clock));
    qvpSetDisplayBackend(qvpMakeSimulatedDisplays(many));
    ASSERT_TRUE(controller.BuildMonitorList());
    EXPECT_EQ(controller.MonitorCount(), 10u);
    // Without a serial text the EDID's serial number, in decimal.
    ASSERT_TRUE(controller.setDisplayIDWithoutInit(3));
    EXPECT_EQ(controller.CurrentDisplaySerialString(), "1");
    // A framebuffer without I2C interfaces gives no entry; choosing it fails.
    std::string setup = root + "/displays.plist";
    std::ofstream(setup) << R"(<plist version="1.0"><dict><key>Displays</key><array>
<dict><key>ID</key><integer>1</integer><key>I2CInterfaces</key><integer>0</integer>
  <key>Panel</key><dict><key>Name</key><string>NoBus</string></dict></dict>
<dict><key>ID</key><integer>2</integer><key>X</key><real>10000</real><key>I2CInterfaces</key><integer>2</integer>
  <key>Panel</key><dict><key>Name</key><string>TwoBus</string></dict></dict>
</array></dict></plist>)";
    std::string error;
    auto fromFile = qvpLoadSimulatedDisplays(setup, &error);
    ASSERT_TRUE(fromFile) << error;
    qvpSetDisplayBackend(fromFile);
    ASSERT_TRUE(controller.BuildMonitorList());
    EXPECT_EQ(controller.MonitorCount(), 1u);
    EXPECT_FALSE(controller.initWithDisplayID(1, true, false));
    EXPECT_TRUE(controller.initWithDisplayID(2, true, false));
    EXPECT_EQ(controller.CurrentDisplayModelString(), "TwoBus");
}

namespace {

// L*a*b* (D50) of the panel's white, XYZ scaled by 100 / reference Y.
std::vector<double> MonitorControllerWhiteLab(NewZUCalls& calls, const qvpSimPanel& panel, double referenceY) {
    const double white[3] = {1, 1, 1};
    double xyz[3];
    panel.XYZ(white, xyz);
    std::vector<double> lab;
    EXPECT_TRUE(calls.XYZToLab({xyz[0], xyz[1], xyz[2]}, lab, {0, referenceY, 0}, false));
    return lab;
}

}  // namespace

// Each white-balance route, through the engine client's display calibrator
// initialised from the panel's native chart, moves the panel's true white
// by the a*, b* asked: the monitor's white point (RIR PA), its RGB gains
// (EIZO) and the video table (any other monitor); in fast-adjust mode the
// difference to the correction in force goes to the video table.
TEST_F(MonitorControllerTest, EachWhiteBalanceRouteMovesTheWhite) {
    panels = {MonitorControllerPanel("QVL", "Proof 27", "Q1", clock),
              MonitorControllerPanel("ENC", "CG277", "12345678", clock),
              MonitorControllerPanel("RIR", "PA271W", "R0000002", clock)};
    backend = qvpMakeSimulatedDisplays(panels);
    qvpSetDisplayBackend(backend);
    auto eizo = std::make_shared<qvpSimEizoMonitor>();
    eizo->panel = panels[1];
    qvpSetEizoMonitors({eizo});
    auto rir = std::make_shared<qvpSimRIRMonitor>();
    rir->panel = panels[2];
    rir->serial = "R0000002";
    qvpSetRIRMonitors({rir});
    struct Route {
        const char* name;
        qvpDisplayID display;
        double dA, dB;
    } routes[] = {{"video table", 1, 3.0, -2.0}, {"gains", 2, -2.5, 2.0}, {"white point", 3, 2.0, 3.0}};
    for (const Route& route : routes) {
        SCOPED_TRACE(route.name);
        MonitorController mc;
        mc.SetCocoaDisplayUtilities(utils.get());
        NewZUCalls calls;
        calls.CreateDisplayCalibrator();
        qvpSimPanel& panel = *panels[route.display - 1];
        const std::string chart = root + "/native.cgt";
        ASSERT_TRUE(NewZUCallsMeasureToFile(calls, panel, NewZUCallsCalibrationPatches(9), chart));
        ASSERT_TRUE(calls.LoadMeasuredData(chart));
        ASSERT_TRUE(calls.InitializeDisplayCalibrator({2.2, 2.2, 2.2}));
        mc.SetNewZUCalls(&calls);
        ASSERT_TRUE(mc.initWithDisplayID(route.display, true, true)) << LogTail();
        ASSERT_TRUE(mc.initLuts());
        const double white[3] = {1, 1, 1};
        double xyz[3];
        panel.XYZ(white, xyz);
        const double referenceY = xyz[1];
        std::vector<double> start = MonitorControllerWhiteLab(calls, panel, referenceY);
        if (std::string(route.name) == "white point") {
            // The correction starts from the stored target, not from the
            // white shown.
            const double x = 0.3127, y = 0.329;
            mc.SetWhitePoint(static_cast<float>(x), static_cast<float>(y));
            ASSERT_TRUE(calls.XYZToLab({100 * x / y, 100, 100 * (1 - x - y) / y}, start, {}, false));
        }
        ASSERT_TRUE(mc.setWhiteBalanceCorrection(static_cast<float>(route.dA), static_cast<float>(route.dB)));
        std::vector<double> moved = MonitorControllerWhiteLab(calls, panel, referenceY);
        if (std::string(route.name) == "white point") {
            // The same chromaticity at L* 100.
            panel.XYZ(white, xyz);
            ASSERT_TRUE(calls.XYZToLab({xyz[0], xyz[1], xyz[2]}, moved, {0, xyz[1], 0}, false));
        }
        // The engine's gains are device values, which the monitor's gains
        // (on the signal, before its tone curve) and the video table take
        // alike: every route moves the white by the a*, b* asked.
        EXPECT_NEAR(moved[1] - start[1], route.dA, 0.5);
        EXPECT_NEAR(moved[2] - start[2], route.dB, 0.5);
        if (std::string(route.name) == "white point") {
            // Fast-adjust mode: the correction in force stays, and only the
            // difference to it goes to the video table.
            mc.setFastAdjustModeEnabled(true);
            const std::vector<double> before = MonitorControllerWhiteLab(calls, panel, referenceY);
            ASSERT_TRUE(mc.setWhiteBalanceCorrection(static_cast<float>(route.dA + 2.0), static_cast<float>(route.dB)));
            float inForceA = 0, inForceB = 0;
            ASSERT_TRUE(mc.getWhiteBalanceCorrection(&inForceA, &inForceB));
            EXPECT_EQ(inForceA, static_cast<float>(route.dA));
            EXPECT_EQ(inForceB, static_cast<float>(route.dB));
            const std::vector<double> after = MonitorControllerWhiteLab(calls, panel, referenceY);
            EXPECT_NEAR(after[1] - before[1], 2.0, 0.5);
            EXPECT_NEAR(after[2] - before[2], 0.0, 0.5);
        }
        if (std::string(route.name) == "video table") {
            // The tables are scaled in place, each end to its gain times
            // the brightest end: a correction is absolute, so repeating it
            // keeps the white and a zero correction brings it back.
            ASSERT_TRUE(mc.setWhiteBalanceCorrection(static_cast<float>(route.dA), static_cast<float>(route.dB)));
            moved = MonitorControllerWhiteLab(calls, panel, referenceY);
            EXPECT_NEAR(moved[1] - start[1], route.dA, 0.5);
            EXPECT_NEAR(moved[2] - start[2], route.dB, 0.5);
            ASSERT_TRUE(mc.setWhiteBalanceCorrection(0.0f, 0.0f));
            moved = MonitorControllerWhiteLab(calls, panel, referenceY);
            EXPECT_NEAR(moved[1], start[1], 0.3);
            EXPECT_NEAR(moved[2], start[2], 0.3);
            // A refused computation leaves the video table as it was.
            std::vector<float> before, after, g, b;
            backend->GetVideoTable(route.display, before, g, b);
            mc.SetNewZUCalls(nullptr);
            EXPECT_FALSE(mc.setWhiteBalanceCorrection(1.0f, 1.0f));
            backend->GetVideoTable(route.display, after, g, b);
            EXPECT_EQ(before, after);
        }
    }
    qvpSetEizoMonitors({});
    qvpSetRIRMonitors({});
}
