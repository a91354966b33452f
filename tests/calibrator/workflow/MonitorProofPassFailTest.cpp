// The verification task: the pass/fail rules, the monitor check on the
// simulated display judged against its profile, and the pixel check of the
// patches shown.
#include "CalibratorWorkflowTestSupport.h"

#include <cmath>
#include <limits>

#include "CocoaDisplayUtilities.h"
#include "NewZUCalls.h"

TEST(MonitorProofPassFailRules, FirstFailingRuleDecides) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        double grayMax, grayAverage;
        size_t grayCount;
        double white, max;
        bool withWhite;
        const char* message;  // empty: pass
    } rows[] = {
        {1.79, 1.0, 4, 0.5, 3.0, true, ""},
        {1.8, 1.0, 4, 0.5, 3.0, true, "Gray calibration required - max deltaE Gray Balance = 1.80"},
        {std::nextafter(1.8, 0.0), 1.0, 4, 0.5, 3.0, true,
         "Gray calibration required - max deltaE Gray Balance = 1.80"},
        // Only the first failing rule is reported.
        {1.8, 2.0, 4, 3.0, 9.0, true, "Gray calibration required - max deltaE Gray Balance = 1.80"},
        {1.7, 1.5, 4, 3.0, 9.0, true, "Gray calibration required  - average deltaE Gray Balance = 1.50"},
        {1.7, 1.49, 4, 1.5, 9.0, true, "White calibration required  - deltaE white = 1.50"},
        {1.7, 1.49, 4, 1.49, 4.5, true, "Calibration/profiling required - max deltaE chromatic colors = 4.50"},
        {1.7, 1.49, 4, 1.49, 4.49, true, ""},
        // The rendering comparison has no white rule.
        {1.0, 1.0, 4, 99.0, 1.0, false, ""},
        // Without grey patches the grey rules are skipped.
        {0.0, nan, 0, 0.2, 2.0, true, ""},
        {0.0, nan, 0, 0.2, 5.0, true, "Calibration/profiling required - max deltaE chromatic colors = 5.00"},
        // A figure that is not a number fails with its own message.
        {1.0, 1.0, 4, nan, 1.0, true, "Check failed - deltaE white is not a number"},
        {1.0, 1.0, 4, 0.5, nan, true, "Check failed - max deltaE chromatic colors is not a number"},
        {1.0, nan, 4, 0.5, 1.0, true, "Check failed - average deltaE Gray Balance is not a number"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.grayMax);
        SLPassFailFigures f;
        f.grayMax = row.grayMax;
        f.grayAverage = row.grayAverage;
        f.grayCount = row.grayCount;
        f.white = row.white;
        f.max = row.max;
        f.withWhite = row.withWhite;
        const SLPassFailVerdict v = MonitorProofPassFail::Judge(f);
        EXPECT_EQ(v.pass, std::string(row.message).empty());
        EXPECT_EQ(v.message, row.message);
    }
    // A grey patch: |a*| and |b*| of the target both below 5.
    EXPECT_TRUE(MonitorProofPassFail::IsGray({50, 4.99, -4.99}));
    EXPECT_FALSE(MonitorProofPassFail::IsGray({50, 5.0, 0}));
    EXPECT_FALSE(MonitorProofPassFail::IsGray({50, 0, -5.0}));
    EXPECT_DOUBLE_EQ(MonitorProofPassFail::DeltaE({50, 3, 4}, {50, 0, 0}), 5.0);
    // Patches snap to 8 bits: 1.0 to 255, 0.5 to 128.
    EXPECT_DOUBLE_EQ(MonitorProofPassFail::SnapTo8Bits(1.0), 1.0);
    EXPECT_DOUBLE_EQ(MonitorProofPassFail::SnapTo8Bits(0.5), 128.0 / 255.0);
}

TEST_F(CalibratorWorkflowTest, MonitorCheckPassesOnAnAccurateDisplay) {
    ASSERT_TRUE(calibrator.monSelfCheck());
    ASSERT_TRUE(calibrator.displayAndMeasurePatches());
    EXPECT_EQ(messages.back(), "Monitor Proofing System still accurate");
    // Eleven patches measured with their device values and names; the
    // measured data and the two comparison files beside it.
    EXPECT_EQ(calibrator.m_vvdXYZ.size(), 11u);
    EXPECT_EQ(calibrator.m_vvdDevCoords.size(), 11u);
    EXPECT_EQ(calibrator.m_vsSampleIDs.size(), 11u);
    const std::string saved = calibrator.savePathName();
    EXPECT_EQ(saved, root + "/.config/Solvane Zuvevur/RGBCGATS11withCMY.txt.meas.cgt");
    for (const char* suffix : {"", ".XYZLab.cgt", ".profileLabXYZ.cgt", ".measLabXYZ.cgt"})
        EXPECT_TRUE(std::filesystem::exists(saved + suffix)) << suffix;
    // The data view shows the last patch (black): L* near 0.
    EXPECT_LT(pasView.getMeasuredLstar(), 1.0f);
    EXPECT_NEAR(pasView.getTargetLstar(), pasView.getMeasuredLstar(), 0.5f);
    EXPECT_GE(colorimeter->Measurements(), 12u);
    // The home keeps the Linux folders only: no macOS "Library" folders, and
    // no pictures folder where no picture was written.
    EXPECT_FALSE(std::filesystem::exists(root + "/Library"));
    EXPECT_FALSE(std::filesystem::exists(root + "/Pictures"));
}

// Drift of the display below each rule's limit passes; beyond it the check
// fails with that rule's message.
TEST_F(CalibratorWorkflowTest, MonitorCheckFlipsOnDrift) {
    struct Case {
        const char* name;
        std::function<void()> drift;
        const char* failure;  // the start of the message; empty: pass
    } cases[] = {
        {"grey, small", [&] { SetChannelExponent(1, 1.01); }, ""},
        {"grey, large", [&] { SetChannelExponent(1, 1.25); }, "Gray calibration required - max deltaE Gray Balance = "},
        {"white, small", [&] { panel->SetGain(2, 0.995); }, ""},
        {"white, large", [&] { panel->SetGain(2, 0.85); }, "White calibration required  - deltaE white = "},
        {"chromatic, small", [&] { InstallProfile(0.002); }, ""},
        {"chromatic, large", [&] { InstallProfile(0.12); },
         "Calibration/profiling required - max deltaE chromatic colors = "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetChannelExponent(1, 1.0);
        panel->SetGain(2, 1.0);
        InstallProfile(0.0);
        c.drift();
        messages.clear();
        ASSERT_TRUE(calibrator.monSelfCheck());
        const bool passed = calibrator.displayAndMeasurePatches();
        EXPECT_EQ(passed, std::string(c.failure).empty());
        ASSERT_GE(messages.size(), 1u);
        if (passed) {
            EXPECT_EQ(messages.back(), "Monitor Proofing System still accurate");
        } else {
            // The rule's message, then the check's end.
            ASSERT_GE(messages.size(), 2u);
            EXPECT_EQ(messages[messages.size() - 2].rfind(c.failure, 0), 0u) << messages[messages.size() - 2];
            EXPECT_EQ(messages.back(), "Monitor check failed.");
        }
    }
}

// The patch shown is captured at the centre of the display: within 1 per
// channel it passes; otherwise ten attempts end with the alert.
TEST_F(CalibratorWorkflowTest, PixelCheckToleratesOneStepAndGivesUpAfterTenAttempts) {
    calibrator.setDisplayID(display);
    const std::string alert =
        "RGB pixels captured in center of display do not match RGB patch values in Measure Window. Delete monitor "
        "profile and reduce white point adjustment.";
    struct Row {
        int shift;
        bool pass;
    } rows[] = {{-1, true}, {0, true}, {1, true}, {-2, false}, {2, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.shift);
        ASSERT_TRUE(qvpSimulatedDisplaysPatchShift(*backend, display, row.shift, 0, 0));
        alerts.clear();
        const size_t before = Count(Log(), "RGB Drawed (unsigned char value): 128, 128, 128");
        EXPECT_EQ(calibrator.displayPatchColor(128.0f / 255.0f, 128.0f / 255.0f, 128.0f / 255.0f, true), row.pass);
        const size_t attempts = Count(Log(), "RGB Drawed (unsigned char value): 128, 128, 128") - before;
        EXPECT_EQ(attempts, row.pass ? 0u : 10u);
        EXPECT_EQ(alerts.size(), row.pass ? 0u : 1u);
        if (!row.pass) {
            EXPECT_EQ(alerts.back(), alert);
        }
    }
    // The failed captures are PNG files: the 10 x 10 area and the whole display.
    const std::pair<const char*, uint32_t> captures[] = {{"CaptureRect.PNG", 10}, {"CaptureDisplay.PNG", 320}};
    for (const auto& [name, width] : captures) {
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(qvpReadWholeFile(root + "/.config/Solvane Zuvevur/" + name, bytes)) << name;
        ASSERT_GT(bytes.size(), 24u);
        EXPECT_EQ(std::string(bytes.begin() + 1, bytes.begin() + 4), "PNG");
        EXPECT_EQ((uint32_t(bytes[16]) << 24) | (uint32_t(bytes[17]) << 16) | (uint32_t(bytes[18]) << 8) | bytes[19],
                  width);
    }
    // The mouse check wants the exact values; without the check, no capture.
    qvpSimulatedDisplaysPatchShift(*backend, display, 1, 0, 0);
    ASSERT_TRUE(calibrator.displayPatchColor(0.5f, 0.5f, 0.5f, false));
    EXPECT_FALSE(calibrator.checkDisplayedPixelsWithMouse({128, 128, 128}, SLPoint{160, 100}));
    EXPECT_TRUE(calibrator.checkDisplayedPixelsWithMouse({129, 128, 128}, SLPoint{160, 100}));
}

TEST_F(CalibratorWorkflowTest, ChecksEndCleanlyOnBadInput) {
    // An instrument of neither type fails every measurement.
    NewZUCalls* client = utils->newZUCalls();
    // A chart that is missing, and one of printer channels without a press
    // profile.
    calibrator.setFileName(root + "/missing.txt");
    uint32_t channels = 7;
    EXPECT_FALSE(calibrator.loadCGATFile(&channels));
    EXPECT_EQ(channels, 7u);
    calibrator.setFileName("");
    EXPECT_FALSE(calibrator.loadCGATFile(&channels));
    EXPECT_EQ(alerts.back(),
              "Please select a CGATS File to Define RGB values to measure or CMYK values to simulate and measure");
    const std::string cmyk = root + "/cmyk.txt";
    std::ofstream(cmyk) << "CGATS.17\nNUMBER_OF_FIELDS 8\nBEGIN_DATA_FORMAT\n"
                           "SAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K LAB_L LAB_A LAB_B\n"
                           "END_DATA_FORMAT\nNUMBER_OF_SETS 2\nBEGIN_DATA\n1 0 0 0 0 95 0 2\n2 100 0 0 0 55 -37 -50\n"
                           "END_DATA\n";
    calibrator.setFileName(cmyk);
    ASSERT_TRUE(calibrator.loadCGATFile(&channels));
    EXPECT_EQ(channels, 4u);
    calibrator.setModes(false, false, false, false, true);
    ASSERT_TRUE(calibrator.confirmPassFailInit());
    messages.clear();
    EXPECT_FALSE(calibrator.displayAndMeasurePatches());
    EXPECT_NE(Log().find("PrinterDeviceCoordsToLab failed."), std::string::npos);
    EXPECT_EQ(messages.back(), "Monitor check failed.");
    // A measured list shorter than the chart ends without a verdict.
    ASSERT_TRUE(calibrator.monSelfCheck());
    ASSERT_TRUE(calibrator.displayAndMeasurePatches());
    calibrator.m_vvdXYZ.pop_back();
    EXPECT_FALSE(calibrator.determinePassFailUsingProfile());
    EXPECT_NE(Log().find("Only 10 measured colours for 11 predicted ones: no verdict"), std::string::npos);
    (void)client;
}

TEST_F(CalibratorWorkflowTest, MeasuredDataFilesReadBackAndCompare) {
    // The check chart beside the files made from it.
    const std::string chart = root + "/RGBCGATS11withCMY.txt";
    std::filesystem::copy_file(std::string(QV_CALIBRATOR_RESOURCES) + "/RGBCGATS11withCMY.txt", chart);
    calibrator.setFileName(chart);
    uint32_t channels = 0;
    ASSERT_TRUE(calibrator.loadCGATFile(&channels));
    calibrator.setModes(false, false, false, false, true);
    ASSERT_TRUE(calibrator.confirmPassFailInit());
    ASSERT_TRUE(calibrator.displayAndMeasurePatches());

    // The measured data reads back as measured.
    NewZUCalls* client = utils->newZUCalls();
    const std::string saved = calibrator.savePathName();
    ASSERT_TRUE(calibrator.readMeasuredDataCGATS(saved));
    uint32_t patches = 0;
    ASSERT_TRUE(client->GetNumberOfPatches(patches));
    ASSERT_EQ(patches, 11u);
    for (uint32_t i = 0; i < patches; ++i) {
        std::vector<double> xyz;
        ASSERT_TRUE(client->GetPatchXYZ(i, xyz));
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(xyz[c], calibrator.m_vvdXYZ[i][c], 1e-3 + 1e-4 * xyz[c]) << i;
    }

    // The monitor check's target file from the profile, and the two
    // comparisons by file.
    const std::string target = calibrator.makeTargetCGATFileForMonitorCheck();
    EXPECT_EQ(target, chart + ".profileXYZ.cgt");
    messages.clear();
    EXPECT_TRUE(calibrator.determinePassFailUsingCGATMeasured(saved, target));
    EXPECT_TRUE(messages.empty());  // a pass is only logged
    EXPECT_NE(Log().find("Check pass."), std::string::npos);
    EXPECT_TRUE(calibrator.determinePassFailUsingCGATCalcFromBitmap(target, target));
    EXPECT_NE(Log().find("Patch 0 : DeltaE = 0.000000 Bitmap: R=255 G=255 B=255 Target: R=255 G=255 B=255 "),
              std::string::npos);
    // A measured file with fewer patches than the target gives no verdict.
    const std::string shortFile = root + "/short.cgt";
    std::ofstream(shortFile) << "CGATS.17\nNUMBER_OF_FIELDS 7\nBEGIN_DATA_FORMAT\nSAMPLE_ID RGB_R RGB_G RGB_B XYZ_X "
                                "XYZ_Y XYZ_Z\nEND_DATA_FORMAT\nNUMBER_OF_SETS 1\nBEGIN_DATA\n1 255 255 255 96.42 100 "
                                "82.49\nEND_DATA\n";
    EXPECT_FALSE(calibrator.determinePassFailUsingCGATMeasured(shortFile, target));
    EXPECT_NE(Log().find("Only 1 measured colours for 11 target ones: no verdict"), std::string::npos);
}

TEST_F(CalibratorWorkflowTest, OnePassConfirmationWithTheProfile) {
    const std::string chart = root + "/RGBCGATS11withCMY.txt";
    std::filesystem::copy_file(std::string(QV_CALIBRATOR_RESOURCES) + "/RGBCGATS11withCMY.txt", chart);
    calibrator.setFileName(chart);
    calibrator.setModes(false, false, false, false, true);
    ASSERT_TRUE(calibrator.confirmPassFailInit());
    EXPECT_TRUE(calibrator.confirmPassFailOfMeasurementsUsingProfile());
    EXPECT_EQ(messages.back(), "Monitor Proofing System still accurate");
    EXPECT_EQ(calibrator.m_vvdXYZ.size(), 11u);
    EXPECT_EQ(calibrator.m_vvdDisplayDevCoords.size(), 11u);
    NewZUCalls* client = utils->newZUCalls();
    ASSERT_TRUE(client->LoadChart(calibrator.savePathName() + ".targetLabXYZ.cgt"));
    uint32_t rows = 0;
    ASSERT_TRUE(client->GetNumberOfPatches(rows));
    EXPECT_EQ(rows, 11u);
}

// Validation starts by comparing the display's video table with the curves
// stored in its profile: a difference is logged, and the validation goes on.
TEST_F(CalibratorWorkflowTest, ValidationComparesTheVideoTableWithTheProfileCurves) {
    const char* const different = "The current display applied profile videoTable is different from that we created";
    // The display's table is a bent one, and the profile stores the same.
    SetChannelExponent(1, 1.2);
    std::vector<float> table[3];
    ASSERT_TRUE(backend->GetVideoTable(display, table[0], table[1], table[2]));
    auto installCurves = [&](double offset) {
        cmsHPROFILE profile = cmsOpenProfileFromFile(profilePath.c_str(), "r");
        ASSERT_NE(profile, nullptr);
        cmsToneCurve* curves[3];
        for (int c = 0; c < 3; ++c) {
            std::vector<cmsUInt16Number> entries;
            for (float v : table[c])
                entries.push_back(static_cast<cmsUInt16Number>(std::lround(std::clamp(v + offset, 0.0, 1.0) * 65535)));
            curves[c] = cmsBuildTabulatedToneCurve16(nullptr, static_cast<cmsUInt32Number>(entries.size()),
                                                     entries.data());
        }
        ASSERT_TRUE(cmsWriteTag(profile, cmsSigVcgtTag, curves));
        const std::string path = root + "/withCurves.icc";
        ASSERT_TRUE(cmsSaveProfileToFile(profile, path.c_str()));
        cmsCloseProfile(profile);
        for (auto* curve : curves) cmsFreeToneCurve(curve);
        ASSERT_TRUE(backend->SetProfilePath(display, path));
    };
    installCurves(0.0);
    ASSERT_TRUE(calibrator.initDisplayBitmapsForValidation());
    EXPECT_EQ(Count(Log(), different), 0u) << Log();
    installCurves(4.0 / 65535.0);
    ASSERT_TRUE(calibrator.initDisplayBitmapsForValidation());
    EXPECT_EQ(Count(Log(), different), 1u) << Log();
    // The profile that the engine client now holds is the display's.
    std::vector<double> curves[3];
    ASSERT_TRUE(utils->newZUCalls()->GetMonitorProfileVideoCurves(curves[0], curves[1], curves[2]));
    EXPECT_NEAR(curves[1][128], table[1][128] + 4.0 / 65535.0, 0.5 / 65535.0);
}

// A copy of a profile with new video curves: the source is left as it was.
TEST_F(CalibratorWorkflowTest, CopyDisplayProfileWritesTheTablesIntoTheCopy) {
    CocoaDisplayUtilities* displays = utils->cocoaDisplayUtilities();
    std::vector<double> red(256), green(256), blue(256);
    for (int i = 0; i < 256; ++i) {
        red[i] = std::pow(i / 255.0, 1.1);
        green[i] = i / 255.0;
        blue[i] = 0.9 * i / 255.0;
    }
    const std::string copy = root + "/copy.icc";
    ASSERT_TRUE(displays->CopyDisplayProfile(profilePath, copy, red, green, blue));
    cmsHPROFILE profile = cmsOpenProfileFromFile(copy.c_str(), "r");
    ASSERT_NE(profile, nullptr);
    const auto* vcgt = static_cast<const cmsToneCurve* const*>(cmsReadTag(profile, cmsSigVcgtTag));
    ASSERT_NE(vcgt, nullptr);
    for (int i : {0, 64, 200, 255}) {
        EXPECT_NEAR(cmsEvalToneCurveFloat(vcgt[0], i / 255.0f), red[i], 1e-4) << i;
        EXPECT_NEAR(cmsEvalToneCurveFloat(vcgt[2], i / 255.0f), blue[i], 1e-4) << i;
    }
    cmsCloseProfile(profile);
    profile = cmsOpenProfileFromFile(profilePath.c_str(), "r");
    ASSERT_NE(profile, nullptr);
    EXPECT_FALSE(cmsIsTag(profile, cmsSigVcgtTag));
    cmsCloseProfile(profile);
    // Each step that fails ends the copy with nothing written.
    EXPECT_FALSE(displays->CopyDisplayProfile(root + "/missing.icc", root + "/copy2.icc", red, green, blue));
    red.resize(100);
    EXPECT_FALSE(displays->CopyDisplayProfile(profilePath, root + "/copy2.icc", red, green, blue));
    EXPECT_FALSE(std::filesystem::exists(root + "/copy2.icc"));
    EXPECT_FALSE(displays->CopyDisplayProfile(profilePath, root + "/no/such/folder/copy.icc", {}, {}, {}));
}

TEST_F(CalibratorWorkflowTest, PatchWindowShowsColoursAndBitmaps) {
    std::vector<uint8_t> profile;
    ASSERT_TRUE(qvpReadWholeFile(profilePath, profile));
    auto centre = [&] {
        uint32_t w = 0, h = 0;
        std::vector<uint8_t> px;
        backend->Capture(qvpDisplayBounds{160, 100, 1, 1}, w, h, px);
        return std::vector<int>{px.at(0), px.at(1), px.at(2)};
    };
    ASSERT_TRUE(image.displayPatchColor(profile, std::array<uint8_t, 3>{10, 20, 30}));
    EXPECT_EQ(centre(), (std::vector<int>{10, 20, 30}));
    // A bitmap of the image area's size, stretched over the patch window.
    image.setImageViewSize(4, 2);
    std::vector<uint8_t> pixels(4 * 2 * 3, 0);
    for (size_t i = 0; i < pixels.size(); i += 3) pixels[i] = static_cast<uint8_t>(i);
    TiffBitmapData bitmap;
    bitmap.setData(&pixels);
    ASSERT_TRUE(image.displayPatchColor(profile, bitmap));
    EXPECT_EQ(centre(), (std::vector<int>{18, 0, 0}));  // row 1, column 2
    // Too few pixels, no bitmap, or no profile data: nothing shown.
    std::vector<uint8_t> small(5);
    bitmap.setData(&small);
    EXPECT_FALSE(image.displayPatchColor(profile, bitmap));
    EXPECT_FALSE(image.displayPatchColor(profile, TiffBitmapData()));
    EXPECT_FALSE(image.displayPatchColor({}, std::array<uint8_t, 3>{1, 2, 3}));
    EXPECT_FALSE(image.imageDisplayOK());
    EXPECT_NE(Log().find("CurrentDisplayProfile memory lost"), std::string::npos);
    // The result pictures by task result.
    const std::pair<int64_t, const char*> faces[] = {
        {0, "smile_face.png"}, {1, "sad_face.png"}, {2, "normal_face.png"}, {7, ""}};
    for (const auto& [result, face] : faces) {
        image.setTaskEndImage(result);
        EXPECT_EQ(image.resultImage(), face);
        EXPECT_TRUE(image.resultImageShown());
    }
}

TEST_F(CalibratorWorkflowTest, MonitorCheckWithASpectralInstrument) {
    calibrator.setMeasurementDevice(1);  // the i1Pro 3
    ASSERT_TRUE(calibrator.monSelfCheck());  // calibrated on its plaque
    EXPECT_EQ(alerts.back(), "Place Device on Calibration Plaque and Press OK");
    spectrometer->PlaceOnDisplay(display);  // back on the display before Continue
    ASSERT_TRUE(calibrator.displayAndMeasurePatches());
    EXPECT_EQ(messages.back(), "Monitor Proofing System still accurate");
    EXPECT_EQ(calibrator.m_vvdSpectra.size(), 11u);
    EXPECT_TRUE(calibrator.m_vvdXYZ.empty());
    EXPECT_TRUE(std::filesystem::exists(calibrator.savePathName() + ".LabXYZ.cgt"));
}

TEST_F(CalibratorWorkflowTest, InstrumentSetUpFailuresAreReported) {
    // An index no instrument has.
    calibrator.setMeasurementDevice(7);
    EXPECT_FALSE(calibrator.monSelfCheck());
    EXPECT_EQ(messages.back(), "Invalid Measurement device set in Preferences");
    // The colorimeter unplugged.
    calibrator.setMeasurementDevice(2);
    colorimeter->SetPlugged(false);
    messages.clear();
    EXPECT_FALSE(calibrator.monSelfCheck());
    ASSERT_FALSE(messages.empty());
    EXPECT_TRUE(messages.back() == "load measurement device failed." ||
                messages.back() == "Cannot initialize device - probably communication error")
        << messages.back();
}

// A printer chart is shown through the press profile and the display's
// profile; a display profile without a table from colour to device values
// (a matrix profile) cannot show it, and the run ends with the check failed.
TEST_F(CalibratorWorkflowTest, PrinterChartNeedsBothConversions) {
    const std::string press = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
    if (!std::filesystem::exists(press)) GTEST_SKIP() << "no CMYK profile installed";
    ASSERT_TRUE(calibrator.loadImageProfile(press));
    EXPECT_EQ(calibrator.iccPressProfileName(), "default_cmyk.icc");
    const std::string chart = root + "/cmyk.txt";
    std::ofstream(chart) << "CGATS.17\nNUMBER_OF_FIELDS 8\nBEGIN_DATA_FORMAT\n"
                            "SAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K LAB_L LAB_A LAB_B\nEND_DATA_FORMAT\n"
                            "NUMBER_OF_SETS 2\nBEGIN_DATA\n1 0 0 0 0 95 0 2\n2 40 0 0 0 75 -20 -25\nEND_DATA\n";
    calibrator.setFileName(chart);
    uint32_t channels = 0;
    ASSERT_TRUE(calibrator.loadCGATFile(&channels));
    ASSERT_EQ(channels, 4u);
    calibrator.setModes(false, false, false, false, true);
    ASSERT_TRUE(calibrator.confirmPassFailInit());
    messages.clear();
    EXPECT_FALSE(calibrator.displayAndMeasurePatches());
    EXPECT_NE(Log().find("LabToDisplayDeviceCoords failed."), std::string::npos);
    EXPECT_EQ(messages.back(), "Monitor check failed.");
    EXPECT_TRUE(calibrator.m_vvdDevCoords.empty());
}
