/*
 * Checks the one-channel forward model, which turns a tint into Lab, built three ways: from
 * measured tints and colours, from a saved dictionary and from a grey ICC profile. The small
 * helpers wrap plain numbers as device coordinates and return the Lab result, so the tests can
 * work with bare tints. Measured models are checked at their knots and ends, after refused input,
 * and through saving, loading and cloning on threads. Profile models are checked for error codes
 * and messages, for the L* range per intent, and against LittleCMS as an independent reference.
 */
#include "ForwardModels/qvMonochromaticForwardModel.h"

#include <gtest/gtest.h>

#include <lcms2.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "ForwardModels/qvForwardModelFactory.h"
#include "Utilities/qvDictionary.h"
#include "LutOracle.h"
#include "TRCProfiles.h"
#include "qvAllocationCounter.h"
#include "qvDictionaryText.h"
#include "qvTestSupport.h"

namespace {

qvDeviceCoord MonoTint(double t) {
    qvDeviceCoord d(1);
    d[0] = t;
    return d;
}

std::vector<qvDeviceCoord> MonoTints(const std::vector<double>& t) {
    std::vector<qvDeviceCoord> out;
    for (double v : t) out.push_back(MonoTint(v));
    return out;
}

qvMonochromaticForwardModel MonoModel() {
    qvMonochromaticForwardModel m(qvDeviceSpace::GraySpace);
    // The white equals the colour of tint 0, so the curves need no start section leading from the
    // paper to the first measurement, and they pass through the listed colours as they stand.
    m.SetFromData({95, 0, -2}, MonoTints({0, 0.25, 0.5, 0.75, 1}),
                  {{95, 0, -2}, {80, -10, -15}, {66, -20, -28}, {54, -28, -38}, {45, -34, -46}});
    return m;
}

qvLabTriple MonoEval(qvForwardModel& m, double t) {
    // The return value of Evaluate is dropped below. -1 is none of the colours the tests expect,
    // so a call that leaves the triple unfilled shows up as a wrong number.
    qvLabTriple lab{-1, -1, -1};
    m.Evaluate(MonoTint(t), lab);
    return lab;
}

TEST(qvMonochromaticForwardModel, DataCurvesAndErrors) {
    qvMonochromaticForwardModel fresh(qvDeviceSpace::GraySpace);
    // Without data the model passes the tint through: 0.3 comes back as L* and b*.
    const qvLabTriple identity = MonoEval(fresh, 0.3);
    EXPECT_EQ(identity.L, 0.3);
    EXPECT_EQ(identity.b, 0.3);
    EXPECT_EQ(Failure([] { qvMonochromaticForwardModel m(qvDeviceSpace::CMYKSpace); }),
              std::make_pair(24, std::string("Multichannel device space passed to monochromatic forward model.\n")));

    qvMonochromaticForwardModel m = MonoModel();
    qvLabTriple lab;
    // A coordinate with two channels or none is refused by returning false, not by throwing.
    EXPECT_FALSE(m.Evaluate(qvDeviceCoord(2), lab));
    EXPECT_FALSE(m.Evaluate(qvDeviceCoord(0), lab));
    // 0.25 is a measured tint, so its colour comes back exactly. Tints outside 0..1 are clamped:
    // -1 gives the L* 95 of tint 0, and 2 gives the a* -34 of tint 1.
    EXPECT_EQ(MonoEval(m, 0.25).L, 80.0);
    EXPECT_EQ(MonoEval(m, -1).L, 95.0);
    EXPECT_EQ(MonoEval(m, 2).a, -34.0);
    // Paper is lighter: the media white is tint 0's.
    qvXYZ paper;
    m.EvaluateXYZ(MonoTint(0), paper);
    EXPECT_EQ(m.m_MediaWhite.y, paper.y);

    struct Case {
        const char* name;
        std::vector<double> tints;
        std::vector<qvLabTriple> colours;
        int32_t code;
    };
    // Lists that are empty or differ in length give code 24. Lists that match but leave no curve
    // to build give 31: 0.5 listed twice is a single tint, and two equal colours have no path
    // between them.
    const Case cases[] = {
        {"empty", {}, {}, 24},
        {"unequal lists", {0, 1}, {{90, 0, 0}}, 24},
        {"one tint", {0.5, 0.5}, {{90, 0, 0}, {50, 0, 0}}, 31},
        {"no colour change", {0, 1}, {{90, 0, 0}, {90, 0, 0}}, 31},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The bad calls all go to the same filled model, so a refused SetFromData must leave the
        // earlier curves whole: tint 0.25 still gives 80 afterwards.
        EXPECT_EQ(Failure([&] { m.SetFromData({95, 0, 0}, MonoTints(c.tints), c.colours); }).first, c.code);
        EXPECT_EQ(MonoEval(m, 0.25).L, 80.0);  // unchanged
    }

    // A repeated tint keeps the colour listed first; the list order does not matter.
    m.SetFromData({50, 0, 0}, MonoTints({1, 0.5, 0, 0.5}), {{20, 0, 0}, {50, 0, 0}, {90, 0, 0}, {10, 0, 0}});
    // The tints sort to 0, 0.5 and 1 with L* 90, 50 and 20. The second 0.5, with L* 10, is
    // dropped.
    EXPECT_EQ(MonoEval(m, 0.5).L, 50.0);
    // The white differs from the first listed colour (that of tint 1), so the
    // curves start at the white: tint 0 gives 50, not its measured 90.
    EXPECT_EQ(MonoEval(m, 0).L, 50.0);
}

TEST(qvMonochromaticForwardModel, StartSectionAndPath) {
    // A white differing only in b*: only BCurve is resampled on 1081 tints.
    qvMonochromaticForwardModel m(qvDeviceSpace::GraySpace);
    m.SetFromData({90, 1, 4}, MonoTints({0, 0.5, 1}), {{90, 1, 0}, {60, 11, -20}, {30, 21, -40}});
    EXPECT_EQ(m.GetCurve(qvMonochromaticForwardModel::kLCurve).GetXArray().size(), 3u);
    EXPECT_EQ(m.GetCurve(qvMonochromaticForwardModel::kACurve).GetXArray().size(), 3u);
    // The white has b* 4 where tint 0 measured 0, while L* 90 and a* 1 agree. The other two curves
    // therefore keep their three measured knots.
    EXPECT_EQ(m.GetCurve(qvMonochromaticForwardModel::kBCurve).GetXArray().size(), 1081u);
    EXPECT_EQ(MonoEval(m, 0).b, 4.0);
    EXPECT_NEAR(MonoEval(m, 0.5).b, -20.0, 1e-9);

    // Lowest tint 0.1: the section spans every knot below it and tint 0 is the white.
    m.SetFromData({95, 0, 0}, MonoTints({0.1, 0.5, 1}), {{85, 0, 0}, {60, 0, 0}, {30, 0, 0}});
    EXPECT_EQ(MonoEval(m, 0).L, 95.0);
    // The start section must meet the measured data where it ends, so L* runs from 95 at tint 0 to
    // the measured 85 at 0.1. The resampled curve is compared with a tolerance, not bit for bit.
    EXPECT_NEAR(MonoEval(m, 0.1).L, 85.0, 1e-9);

    // Equal consecutive colours repeat normalised lengths; the path fraction
    // is clamped.
    m.SetFromData({90, 0, 0}, MonoTints({0, 0.2, 0.4, 1}), {{90, 0, 0}, {90, 0, 0}, {70, 0, 0}, {50, 0, 0}});
    // L* goes 90, 90, 70, 50, so the steps are 0, 20 and 20 and the normalised lengths are 0, 0,
    // 0.5 and 1. Half the path is thus tint 0.4. Length 0 belongs to both tint 0 and tint 0.2, and
    // the lookup below must give the lower one.
    const auto& x = m.GetCurve(qvMonochromaticForwardModel::kDCForNormArcLenCurve).GetXArray();
    EXPECT_EQ(x[0], x[1]);
    qvDeviceCoord d(1);
    EXPECT_TRUE(m.DeviceCoordForNormArcLength(d, -0.5));
    EXPECT_EQ(d[0], 0.0);
    EXPECT_TRUE(m.DeviceCoordForNormArcLength(d, 1.5));
    EXPECT_EQ(d[0], 1.0);
    EXPECT_TRUE(m.DeviceCoordForNormArcLength(d, 0.5));
    EXPECT_NEAR(d[0], 0.4, 1e-9);
    qvDeviceCoord none(0);
    EXPECT_FALSE(m.DeviceCoordForNormArcLength(none, 0.5));
}

TEST(qvMonochromaticForwardModel, SaveLoadCloneAndThreads) {
    qvMonochromaticForwardModel m = MonoModel();
    qvDictionary saved;
    m.Save(saved);
    const std::string text = DictionaryText(saved);
    qvCountedPointer<qvForwardModel> loaded = qvForwardModelFactory::CreateFromDictionary(DictionaryFromText(text));
    qvDictionary again;
    loaded->Save(again);
    // Saving the loaded model must give the same text again, which shows that no curve value is
    // rounded on the way through the dictionary.
    EXPECT_EQ(DictionaryText(again), text);
    for (double t : {0.0, 0.1, 0.33, 0.9, 1.0}) {
        const qvLabTriple a = MonoEval(m, t), b = MonoEval(*loaded, t);
        // memcmp is stricter than ==, since it also tells 0.0 from -0.0.
        EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    }

    struct Case {
        const char* name;
        std::function<void(qvDictionary&)> change;
    };
    // Holds a default-constructed interpolator with no points set. The ACurve case captures it by
    // reference, so it has to outlive the loop over the cases.
    qvDictionary oneKnot;
    {
        qv1DHermiteInterpolator c;
        c.Save(oneKnot);
    }
    const Case cases[] = {
        {"version 2", [](qvDictionary& d) { d.AddUInt32("version", 2); }},
        {"no id", [](qvDictionary& d) { d.RemoveItem("id"); }},
        {"no BCurve", [](qvDictionary& d) { d.RemoveItem("BCurve"); }},
        {"a curve without knots", [&](qvDictionary& d) { d.AddDictionary("ACurve", oneKnot); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case must start from an intact dictionary; otherwise version 2 from the first case
        // would make the later ones fail for the wrong reason.
        qvDictionary broken = saved;
        c.change(broken);
        EXPECT_EQ(Failure([&] { qvMonochromaticForwardModel x(broken); }).first, 210000);
    }

    // The result slots are allocated before the threads start, and each worker writes only its own
    // row, so the workers need no lock.
    std::vector<std::vector<qvLabTriple>> got(4, std::vector<qvLabTriple>(256));
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w) {
        // w is captured by value because the loop changes it while earlier workers run. Each
        // worker calls Clone itself, so cloning the shared model at the same time as others is
        // tested too.
        workers.emplace_back([&, w] {
            qvCountedPointer<qvForwardModel> clone = m.Clone();
            for (int i = 0; i < 256; ++i) clone->Evaluate(MonoTint(i / 255.0), got[w][i]);
        });
    }
    for (std::thread& t : workers) t.join();
    for (int w = 0; w < 4; ++w) {
        for (int i = 0; i < 256; ++i) {
            const qvLabTriple want = MonoEval(m, i / 255.0);
            EXPECT_EQ(std::memcmp(&got[w][i], &want, sizeof want), 0);
        }
    }
    if (qvAllocationCountingAvailable()) {
        // The coordinate is built outside the counted lambda, so that only what Evaluate allocates
        // is counted.
        const qvDeviceCoord d = MonoTint(0.4);
        qvLabTriple lab;
        EXPECT_EQ(qvAllocationsOf([&] {
                      for (int i = 0; i < 100; ++i) m.Evaluate(d, lab);
                  }),
                  0);
    }
}

TEST(qvMonochromaticForwardModel, ProfileChecksAndIntents) {
    struct Case {
        const char* name;
        qvICCProfilePtr profile;
        uint32_t intent;
        int32_t code;
        const char* message;
    };
    qvICCProfilePtr printer = GreyProfile("prtr");
    qvICCProfilePtr noTRC = NewProfile("mntr", "GRAY", "XYZ ");
    qvICCProfilePtr badWhite = GreyProfile("prtr");
    // The white point tag is there but holds a curve instead of a colour, which must be reported
    // as invalid rather than as not found.
    badWhite->SetTag(qvICCSignature("wtpt"), qvICCTagPtr(qvICCCurveTag::Create(1.0)));
    qvICCProfilePtr flat = NewProfile("mntr", "GRAY", "XYZ ");
    // Both ends of this curve have the same value, so there is no L* range to stretch to 100..0,
    // as the perceptual intent requires.
    flat->SetTag(qvICCSignature("kTRC"), qvICCTagPtr(qvICCCurveTag::Create(std::vector<double>{0.5, 0.5})));
    const Case cases[] = {
        {"RGB", RGBProfile(), 1, 27, "Incorrect ICC profile color space for monochromatic forward model generation"},
        {"PCS", NewProfile("mntr", "GRAY", "GRAY"), 1, 27, "ICC profile PCS not recognized"},
        {"no GrayTRC", noTRC, 1, 25, "Required GrayTRC tag not found in ICC profile"},
        {"link", GreyProfile("link"), 1, 27, "Not an ICC device profile"},
        {"printer without white", printer, 1, 25, "Required white point tag not found in ICC profile"},
        {"bad white", badWhite, 1, 25, "Invalid white point tag in ICC profile"},
        {"flat curve, perceptual", flat, 0, 31, "Encountered zero L* range in GrayTRC curve."},
        {"intent 7", GreyProfile(), 7, 27, "Invalid ICC rendering intent requested."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Failure([&] { qvMonochromaticForwardModel m(*c.profile, c.intent); }),
                  std::make_pair(c.code, std::string(c.message)));
    }
    // Perceptual and saturation run from L* 100 to 0, whichever way the curve runs.
    for (uint32_t intent : {0u, 2u}) {
        qvMonochromaticForwardModel m(*GreyProfile(), intent);
        EXPECT_NEAR(MonoEval(m, 1.0).L, 0.0, 1e-9);
        EXPECT_NEAR(MonoEval(m, 0.0).L, 100.0, 1e-9);
    }
    qvMonochromaticForwardModel display(*GreyProfile(), 1);
    // Converting the media white back with the model's own converter must give L* 100 for a
    // display profile under the relative intent.
    const qvLabTriple white = display.m_ConvertXYZLab.XYZtoLab(display.m_MediaWhite);
    EXPECT_NEAR(white.L, 100.0, 1e-6);
}

// Gray.icc (XYZ PCS) and Gray-CIE_L.icc (Lab PCS) against LittleCMS's Gray
// to Lab at every tint i/255 and near black (their tint 0 is black, which the
// colorimetric intents keep).
TEST(qvMonochromaticForwardModel, DebianGreyProfilesAgainstLittleCMS) {
    for (const char* name : {"Gray.icc", "Gray-CIE_L.icc"}) {
        const std::string path = std::string("/usr/share/color/icc/") + name;
        if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " not installed";
        std::ifstream in(path, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const qvICCProfilePtr profile = LutOracleRead(bytes);
        cmsHPROFILE grey = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
        cmsHPROFILE lab = cmsCreateLab4Profile(cmsD50_xyY());
        for (uint32_t intent : {1u, 3u}) {
            SCOPED_TRACE(testing::Message() << name << " intent " << intent);
            // NOOPTIMIZE keeps LittleCMS from replacing the curves with a precalculated table,
            // whose interpolation error would count against the model.
            cmsHTRANSFORM t = cmsCreateTransform(grey, TYPE_GRAY_DBL, lab, TYPE_Lab_DBL, intent, cmsFLAGS_NOOPTIMIZE);
            ASSERT_NE(t, nullptr);
            qvMonochromaticForwardModel model(*profile, intent);
            double worst = 0.0;
            // 1/255 equals 257/65535, so the two small tints lie below the first 8-bit step, close
            // to black.
            std::vector<double> tints{0.0, 1 / 65535.0, 100 / 65535.0};
            for (int i = 1; i < 256; ++i) tints.push_back(i / 255.0);
            for (const double v : tints) {
                cmsCIELab out;
                cmsDoTransform(t, &v, &out, 1);
                worst = std::max(worst, std::fabs(MonoEval(model, v).L - out.L));
            }
            std::printf("%s intent %u: largest |dL*| from LittleCMS: %.5f\n", name, intent,
                        worst);
            EXPECT_LE(worst, 0.02);
            cmsDeleteTransform(t);
        }
        cmsCloseProfile(lab);
        cmsCloseProfile(grey);
    }
}

}  // namespace
