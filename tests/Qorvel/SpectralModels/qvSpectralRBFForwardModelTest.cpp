/*
 * Exercises a spectral forward model fitted with radial basis functions: its limits and error
 * codes, how closely it returns its own patches, its agreement with SciPy, saving and loading, and
 * use from several threads. Most tests start from one shared fitted model that is handed out as
 * const, so a test that evaluates takes a copy first. Calling the chart helper again with the same
 * arguments is relied on to return the patches the model was fitted to. Reference values come from
 * that chart, from a Python run, or from a pass made on one thread beforehand.
 */
#include "SpectralModels/qvSpectralRBFForwardModel.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <limits>
#include <sstream>
#include <thread>

#include "ChartData/qvSpectralChartData.h"
#include "ForwardModels/qvForwardModelFactory.h"
#include "SpectralModels/qvSpectralRBFModelBuilder.h"
#include "ForwardModels/qvTestModel.h"
#include "SpectralRBFTestChart.h"
#include "Utilities/qvDictionary.h"
#include "qvAllocationCounter.h"
#include "qvDictionaryText.h"
#include "qvTestSupport.h"
#include "qvTestTempFolder.h"

namespace {

using RBFModel = qvSpectralRBFForwardModel;

// The channel count is the length of the list, so a list of three values makes a coordinate that a
// CMYK model has to refuse.
qvDeviceCoord RBFCoord(std::initializer_list<double> values) {
    qvDeviceCoord d(static_cast<uint32_t>(values.size()));
    uint32_t i = 0;
    for (double v : values) d[i++] = v;
    return d;
}

// One model fitted to 400 patches, built once.
const RBFModel& RBFFitted() {
    static const RBFModel model = [] {
        const RBFChart chart = RBFTestChart(319, 5);
        // The N factor 2.0 is tied to the SciPy test, which takes the square root of the data and
        // squares the results. Another value here needs both exponents changed there.
        RBFModel m(qvDeviceSpace::CMYKSpace, 2.0);
        m.Initialize(chart.coords, chart.spectra);
        return m;
    }();
    return model;
}

TEST(qvSpectralRBFForwardModel, ConstructionLimitsAndMessages) {
    struct Case {
        double n;
        std::pair<int32_t, std::string> failure;
    };
    // In the table below, a zero code with an empty text stands for a call that does not fail.
    const std::pair<int32_t, std::string> out = {29, "Specified N Factor is out of range"};
    // The limits 0.1 and 20 themselves are accepted. NaN has its own row because every ordered
    // comparison with it is false: a check written as n < 0.1 || n > 20 would let it through.
    const Case cases[] = {{0.1, {0, ""}}, {20.0, {0, ""}}, {2.0, {0, ""}},           {0.09, out},
                          {20.5, out},    {std::nan(""), out}, {-1.0, out}};
    for (const Case& c : cases) {
        EXPECT_EQ(Failure([&] { RBFModel m(qvDeviceSpace::CMYKSpace, c.n); }), c.failure) << c.n;
    }
    // The paper white starts at all ones on RGB, all zeros elsewhere.
    const RBFModel rgb(qvDeviceSpace::RGBSpace, 2.0);
    const RBFModel cmyk(qvDeviceSpace::CMYKSpace, 2.0);
    EXPECT_EQ(rgb.GetWhiteDeviceCoord(), RBFCoord({1, 1, 1}));
    EXPECT_EQ(cmyk.GetWhiteDeviceCoord(), RBFCoord({0, 0, 0, 0}));
    EXPECT_EQ(cmyk.GetSaundersonCoefficients(), (std::vector<double>{0, 0.04, 0.6}));
    EXPECT_EQ(cmyk.m_ConnectSpace.GetConnectSpaceID(), qvConnectSpace::LabSpace.GetConnectSpaceID());

    // With the default coefficients 0.5 is the internal 0.5 / 0.684, and back.
    const qvStdSpectrum half(0.5);
    // The divisor 0.684 is (1 - 0.04) * (1 - 0.6) + 0.6 * 0.5 = 0.384 + 0.3. It contains the
    // measured value itself, so it holds for 0.5 and for no other reflectance.
    const qvStdSpectrum internal = RBFModel::RemoveSaunderson(cmyk.GetSaundersonCoefficients(), half);
    EXPECT_NEAR(internal[7], 0.731, 5e-4);
    EXPECT_NEAR(internal[7], 0.5 / 0.684, 1e-15);
    EXPECT_NEAR(RBFModel::ApplySaunderson(cmyk.GetSaundersonCoefficients(), internal)[7], 0.5, 1e-15);

    const RBFChart chart = RBFTestChart(9, 1);
    std::vector<qvStdSpectrum> fewer(chart.spectra.begin(), chart.spectra.end() - 1);
    // One error covers three inputs: a list of spectra one shorter than the coordinates, no
    // patches at all, and a first coordinate with three channels given to a four-channel model.
    const std::pair<int32_t, std::string> inconsistent = {27, "Inconsistent initialization data specified"};
    RBFModel m(qvDeviceSpace::CMYKSpace, 2.0);
    EXPECT_EQ(Failure([&] { m.Initialize(chart.coords, fewer); }), inconsistent);
    EXPECT_EQ(Failure([&] { m.Initialize({}, {}); }), inconsistent);
    EXPECT_EQ(Failure([&] { m.Initialize({RBFCoord({0, 0, 0})}, {qvStdSpectrum(0.5)}); }), inconsistent);
    // A later coordinate of another channel count fails in the fit.
    std::vector<qvDeviceCoord> mixed(chart.coords.begin(), chart.coords.begin() + 2);
    // Entry 0 keeps its four channels, so the check on the first coordinate passes and the error
    // comes with the text of the later step.
    mixed[1] = RBFCoord({0.1, 0.2, 0.3});
    std::vector<qvStdSpectrum> two(chart.spectra.begin(), chart.spectra.begin() + 2);
    EXPECT_EQ(Failure([&] { m.Initialize(mixed, two); }), std::make_pair(27, std::string("dimension mismatch")));
}

TEST(qvSpectralRBFForwardModel, ReproducesItsPatchesAndFindsThePaper) {
    const RBFModel& model = RBFFitted();
    const RBFChart chart = RBFTestChart(319, 5);
    RBFModel copy(model);
    double worst = 0.0;
    for (size_t i = 0; i < chart.coords.size(); ++i) {
        qvStdSpectrum s;
        ASSERT_TRUE(copy.EvaluateSpectrum(chart.coords[i], s));
        for (uint32_t j = 0; j < 36; ++j) worst = std::max(worst, std::fabs(s[j] - chart.spectra[i][j]));
    }
    // The bound is not zero because the fit is smoothed (lambda 1e-5, checked in the save test):
    // it passes very near its patches, not exactly through them.
    EXPECT_LT(worst, 1e-6);
    // The unprinted paper is the brighter extreme.
    EXPECT_EQ(model.GetWhiteDeviceCoord(), RBFCoord({0, 0, 0, 0}));
    qvSpectralConvert convert;
    EXPECT_NEAR(model.m_MediaWhite.y, convert.SpectralToXYZ(qvTestModel::PaperSpectrum()).y, 1e-6);
    // Corners of equal Y: the all-ones corner is taken as the white, for
    // a CMYK model too.
    struct TiedCorners : RBFModel {
        // qvForwardModel is a virtual base, so the most derived class has to construct it. The
        // arguments RBFModel would pass to it are ignored here, which is why the spaces are given
        // again.
        TiedCorners()
            : qvForwardModel(qvDeviceSpace::CMYKSpace, qvConnectSpace::LabSpace), RBFModel(qvDeviceSpace::CMYKSpace, 2.0) {}
        // Each coordinate gets Y = 0.5, so the corners tie and the tie rule alone decides.
        // Initialize reaches this override because it runs on the finished object; called from a
        // base constructor it would run the base version instead.
        bool EvaluateXYZ(const qvDeviceCoord&, qvXYZ& xyz) override {
            xyz.x = xyz.y = xyz.z = 0.5;
            return true;
        }
    };
    const RBFChart tieChart = RBFTestChart(9, 1);
    TiedCorners tied;
    tied.Initialize(tieChart.coords, tieChart.spectra);
    EXPECT_EQ(tied.GetWhiteDeviceCoord(), RBFCoord({1, 1, 1, 1}));
    // Lab and XYZ are the spectral conversion's of the spectrum.
    const qvDeviceCoord d = RBFCoord({0.2, 0.7, 0.1, 0.3});
    qvStdSpectrum s;
    qvLabTriple lab;
    qvXYZ xyz;
    copy.EvaluateSpectrum(d, s);
    copy.Evaluate(d, lab);
    copy.EvaluateXYZ(d, xyz);
    const qvXYZ expectXYZ = convert.SpectralToXYZ(s);
    const qvLabTriple expectLab = convert.SpectralToLab(s);
    // These are exact comparisons, because both sides should run the same conversion on the same
    // spectrum. A tolerance would hide a second, slightly different path to Lab or XYZ.
    EXPECT_EQ(xyz.y, expectXYZ.y);
    EXPECT_EQ(lab.L, expectLab.L);
    EXPECT_EQ(lab.b, expectLab.b);
    // A coordinate of the wrong channel count is refused by the interpolator.
    EXPECT_EQ(Failure([&] { copy.EvaluateSpectrum(RBFCoord({0.1, 0.2, 0.3}), s); }).second,
              "Incorrect number of channels in parameter");
}

// SciPy's RBFInterpolator on the same linearised spectra (cubic kernel,
// epsilon 1e6, i.e. distances over 1e-6, smoothing 1e-5 on the diagonal, no
// polynomial), mapped back by the power n and the Saunderson correction.
TEST(qvSpectralRBFForwardModel, AgreesWithSciPy) {
    // The command returns non-zero when either the interpreter or the SciPy module is absent, and
    // the test is then skipped instead of failed.
    if (std::system("/usr/bin/python3 -c 'import scipy.interpolate' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "Debian's python3-scipy is not installed";
    // mkdtemp overwrites the XXXXXX in place, so the pattern has to sit in a writable string. The
    // path is copied into dir after that call has succeeded.
    std::string folder = qvTestTempPattern("qvSpectralRBFXXXXXX");
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    const std::string dir = folder;
    const RBFModel& model = RBFFitted();
    const RBFChart chart = RBFTestChart(319, 5);
    const std::vector<qvDeviceCoord> probes = RBFRandomPoints(2000, 77);
    const std::vector<double>& k = model.GetSaundersonCoefficients();
    {
        // The streams are closed, and so flushed, at the end of this block; otherwise the script
        // could read files that are cut short. Each row holds four device values and then 36
        // linearised reflectances, and the script splits the 40 columns at column 4.
        std::ofstream data(dir + "/data.txt");
        data.imbue(std::locale::classic());
        // Seventeen significant digits bring a double back unchanged from decimal text, and the
        // classic locale keeps the decimal separator a point, as the script's loader expects.
        data << std::setprecision(17);
        for (size_t i = 0; i < chart.coords.size(); ++i) {
            for (uint32_t c = 0; c < 4; ++c) data << chart.coords[i][c] << ' ';
            const qvStdSpectrum internal = RBFModel::RemoveSaunderson(k, chart.spectra[i]);
            // The exponent 0.5 is 1 / n for n = 2. A reflectance of 0.5 becomes 0.731 without the
            // Saunderson correction and 0.855 after the root, and these are the values SciPy
            // interpolates.
            for (uint32_t j = 0; j < 36; ++j) data << std::pow(internal[j], 0.5) << (j == 35 ? '\n' : ' ');
        }
        std::ofstream at(dir + "/probes.txt");
        at.imbue(std::locale::classic());
        at << std::setprecision(17);
        for (const qvDeviceCoord& p : probes) at << p[0] << ' ' << p[1] << ' ' << p[2] << ' ' << p[3] << '\n';
        // This unnamed stream closes at the end of the statement, so the script is complete before
        // it is run. Its epsilon 1e6 is the inverse of the model's scale 1e-6, and its smoothing
        // equals the model's lambda.
        std::ofstream(dir + "/rbf.py") << R"(import sys
import numpy as np
from scipy.interpolate import RBFInterpolator
folder = sys.argv[1]
data = np.loadtxt(folder + "/data.txt")
probes = np.loadtxt(folder + "/probes.txt")
f = RBFInterpolator(data[:, :4], data[:, 4:], kernel="cubic", epsilon=1e6, smoothing=1e-5, degree=-1)
np.savetxt(folder + "/out.txt", f(probes), fmt="%.17g")
)";
    }
    ASSERT_EQ(std::system(("/usr/bin/python3 " + dir + "/rbf.py " + dir + " 2>/dev/null").c_str()), 0);
    std::ifstream result(dir + "/out.txt");
    result.imbue(std::locale::classic());
    // The model as fitted here and as the spectral builder makes it from the
    // chart (every primary measured, no replicates: the same patches).
    RBFModel mine(model);
    qvSpectralChartData chartData(3);
    chartData.SetSpectralData(qvDeviceSpace::CMYKSpace, chart.coords, chart.spectra);
    qvSpectralRBFModelBuilder builder;
    qvProgressFunction progress(0.0, 100.0);
    const qvCountedPointer<qvForwardModel> built = builder.BuildForwardModel(chartData, progress);
    // The counted pointer keeps the ownership; the raw pointer from the cast is usable only while
    // built exists.
    auto* builderModel = dynamic_cast<RBFModel*>(built.Get());
    ASSERT_NE(builderModel, nullptr);
    double worst = 0.0, worstBuilt = 0.0;
    // The result has one row for each probe, in the order in which they were written, so it is
    // read in step with this loop: 36 values a probe, 72000 in all. Skipping a probe without
    // reading its row would shift all later comparisons.
    for (const qvDeviceCoord& p : probes) {
        qvStdSpectrum theirs;
        for (uint32_t j = 0; j < 36; ++j) {
            ASSERT_TRUE(result >> theirs[j]);
            // The preparation is undone in reverse order: first the power, value by value, and
            // then the Saunderson correction on the whole spectrum.
            theirs[j] = std::pow(theirs[j], 2.0);
        }
        theirs = RBFModel::ApplySaunderson(k, theirs);
        qvStdSpectrum s, b;
        mine.EvaluateSpectrum(p, s);
        builderModel->EvaluateSpectrum(p, b);
        for (uint32_t j = 0; j < 36; ++j) {
            worst = std::max(worst, std::fabs(s[j] - theirs[j]));
            worstBuilt = std::max(worstBuilt, std::fabs(b[j] - theirs[j]));
        }
    }
    EXPECT_LT(worst, 1e-9);
    EXPECT_LT(worstBuilt, 1e-9);
    std::filesystem::remove_all(dir);
}

TEST(qvSpectralRBFForwardModel, SavesAndLoadsIdentically) {
    const RBFModel& model = RBFFitted();
    qvDictionary saved;
    model.Save(saved);
    // Without text: the same evaluation, bit for bit.
    const qvCountedPointer<qvForwardModel> direct = qvForwardModelFactory::CreateFromDictionary(saved);
    auto* restored = dynamic_cast<RBFModel*>(direct.Get());
    ASSERT_NE(restored, nullptr);
    RBFModel copy(model);
    for (const qvDeviceCoord& p : RBFRandomPoints(50, 3)) {
        qvStdSpectrum a, b;
        copy.EvaluateSpectrum(p, a);
        restored->EvaluateSpectrum(p, b);
        // memcmp compares bit patterns, which is stricter than == on doubles: 0.0 and -0.0 would
        // count as different here.
        EXPECT_EQ(std::memcmp(a.Data(), b.Data(), sizeof(double) * 36), 0);
    }
    // Through text, as a model file holds it: the same evaluation bit for
    // bit, and a second save gives the same text.
    const std::string text = DictionaryText(saved);
    const qvCountedPointer<qvForwardModel> fromText =
        qvForwardModelFactory::CreateFromDictionary(DictionaryFromText(text));
    auto* rounded = dynamic_cast<RBFModel*>(fromText.Get());
    ASSERT_NE(rounded, nullptr);
    for (const qvDeviceCoord& p : RBFRandomPoints(50, 3)) {
        qvStdSpectrum a, b;
        copy.EvaluateSpectrum(p, a);
        rounded->EvaluateSpectrum(p, b);
        EXPECT_EQ(std::memcmp(a.Data(), b.Data(), sizeof(double) * 36), 0);
    }
    EXPECT_EQ(rounded->GetInterpolator()->GetVertices(), model.GetInterpolator()->GetVertices());
    qvDictionary again;
    fromText->Save(again);
    // If the text form dropped digits, each round of saving and loading could move the model a
    // little further; equal text shows that it stays put.
    EXPECT_EQ(DictionaryText(again), text);
    EXPECT_EQ(rounded->GetNFactor(), 2.0);
    EXPECT_EQ(rounded->GetSaundersonCoefficients(), model.GetSaundersonCoefficients());
    EXPECT_EQ(rounded->GetInterpolator()->GetScale(), 1e-6);
    EXPECT_EQ(rounded->GetInterpolator()->GetLambda(), 1e-5);
    EXPECT_EQ(rounded->GetWhiteDeviceCoord(), model.GetWhiteDeviceCoord());
}

TEST(qvSpectralRBFForwardModel, LoadRefusesBadDictionaries) {
    qvDictionary good;
    RBFFitted().Save(good);
    // Both failures carry the code 210000. A missing, mistyped or foreign entry leaves the text
    // empty, while an N factor outside its range brings the same text as in the constructor.
    const std::pair<int32_t, std::string> format = {210000, ""};
    const std::pair<int32_t, std::string> range = {210000, "Specified N Factor is out of range"};
    struct Case {
        const char* what;
        std::function<void(qvDictionary&)> change;
        std::pair<int32_t, std::string> failure;
    };
    // Version 0 is accepted and version 2 is refused. The limits of the N factor are those of the
    // constructor, which reports them with code 29 instead.
    const Case cases[] = {
        {"as saved", [](qvDictionary&) {}, {0, ""}},
        {"version 0", [](qvDictionary& d) { d.AddUInt32("version", 0); }, {0, ""}},
        {"version 2", [](qvDictionary& d) { d.AddUInt32("version", 2); }, format},
        {"another id", [](qvDictionary& d) { d.AddUInt32("id", 0x666D736Eu); }, format},
        {"no rbf", [](qvDictionary& d) { d.RemoveItem("rbf"); }, format},
        {"no saundCoeff", [](qvDictionary& d) { d.RemoveItem("saundCoeff"); }, format},
        {"nfactor as text", [](qvDictionary& d) { d.RemoveItem("nfactor");
             d.AddString("nfactor", "2"); }, format},
        {"four coefficients",
         [](qvDictionary& d) { d.AddDoubleList("saundCoeff", {0, 0.04, 0.6, 0}, true); },
         {23, "Incorrect size"}},
        {"nfactor 0.1", [](qvDictionary& d) { d.AddDouble("nfactor", 0.1, true); }, {0, ""}},
        {"nfactor 20", [](qvDictionary& d) { d.AddDouble("nfactor", 20.0, true); }, {0, ""}},
        {"nfactor 0.09", [](qvDictionary& d) { d.AddDouble("nfactor", 0.09, true); }, range},
        {"nfactor 20.5", [](qvDictionary& d) { d.AddDouble("nfactor", 20.5, true); }, range},
        {"nfactor 0", [](qvDictionary& d) { d.AddDouble("nfactor", 0.0, true); }, range},
        {"nfactor not a number", [](qvDictionary& d) { d.AddDouble("nfactor", std::nan(""), true); }, range},
        {"nfactor infinite",
         [](qvDictionary& d) { d.AddDouble("nfactor", std::numeric_limits<double>::infinity(), true); },
         range},
    };
    for (const Case& c : cases) {
        // Each case changes its own copy, so a removed or altered entry does not carry over into
        // the next case.
        qvDictionary d = good;
        c.change(d);
        EXPECT_EQ(Failure([&] { qvForwardModelFactory::CreateFromDictionary(d); }), c.failure) << c.what;
    }
}

// Four workers evaluate one shared model at once and get, bit for bit, what
// one thread gets; evaluation allocates nothing.
TEST(qvSpectralRBFForwardModel, SharedByWorkersWithoutAllocating) {
    RBFModel model(RBFFitted());
    const std::vector<qvDeviceCoord> points = RBFRandomPoints(400, 11);
    std::vector<qvStdSpectrum> spectra(points.size());
    std::vector<qvLabTriple> labs(points.size());
    std::vector<qvXYZ> xyzs(points.size());
    // The reference results are finished before the first worker starts. From then on the vectors
    // are only read, so the workers can share them without a lock.
    for (size_t i = 0; i < points.size(); ++i) {
        model.EvaluateSpectrum(points[i], spectra[i]);
        model.Evaluate(points[i], labs[i]);
        model.EvaluateXYZ(points[i], xyzs[i]);
    }
    // Each worker writes its own element once, and join makes that write visible to the check
    // below. A std::vector<bool> would not do here, because its elements may share a byte.
    bool equal[4] = {false, false, false, false};
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w) {
        // The worker number is captured by value, since the loop changes w while the threads are
        // already running.
        workers.emplace_back([&, w] {
            bool same = true;
            for (size_t n = 0; n < points.size(); ++n) {
                // Each worker starts 97 points after the one before it: worker 0 at point 0,
                // worker 3 at 291, wrapping from 399 to 0. The threads are thus likely to be at
                // different points at the same moment, where scratch data shared between calls
                // would spoil the results.
                const size_t i = (n + 97 * size_t(w)) % points.size();
                qvStdSpectrum s;
                qvLabTriple lab;
                qvXYZ xyz;
                model.EvaluateSpectrum(points[i], s);
                model.Evaluate(points[i], lab);
                model.EvaluateXYZ(points[i], xyz);
                same = same && std::memcmp(s.Data(), spectra[i].Data(), sizeof(double) * 36) == 0 &&
                       std::memcmp(&lab, &labs[i], sizeof lab) == 0 && std::memcmp(&xyz, &xyzs[i], sizeof xyz) == 0;
            }
            equal[w] = same;
        });
    }
    for (std::thread& t : workers) t.join();
    for (int w = 0; w < 4; ++w) EXPECT_TRUE(equal[w]) << w;

    // GTEST_SKIP leaves the test body, so this part stands last: the thread checks above have been
    // made by then.
    if (!qvAllocationCountingAvailable()) GTEST_SKIP() << "allocation counting is not available";
    // The results are declared outside the counted function, so that only the evaluations are
    // counted and not the setting up of their targets.
    qvStdSpectrum s;
    qvLabTriple lab;
    qvXYZ xyz;
    EXPECT_EQ(qvAllocationsOf([&] {
                  for (size_t i = 0; i < 20; ++i) {
                      model.EvaluateSpectrum(points[i], s);
                      model.Evaluate(points[i], lab);
                      model.EvaluateXYZ(points[i], xyz);
                  }
              }),
              0);
}

}  // namespace
