#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <utility>

#include "ChartData/qvSpectralChartData.h"
#include "ColorSpaces/qvDeviceSpace.h"
#include "SpectralModels/qvAdjustableModelBuilder.h"
#include "SpectralModels/qvSpectralKubelkaMunkForwardModel.h"
#include "SpectralModels/qvSpectralKubelkaMunkModelBuilder.h"
#include "SpectralModels/qvSpectralNeugebauerForwardModel.h"
#include "Minimization/qvParameterVector.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"
#include "ChartPaperLab.h"
#include "Qorvel/SpectralModels/SpectralPressBChart.h"
#include "qvTestSupport.h"

namespace qvAdjustableModelAdjustmentsTest {

typedef qvAdjustableModelBuilder::NeugebauerModelPtr ModelPtr;

double DeltaE(const qvLabTriple& x, const qvLabTriple& y) {
    return std::sqrt((x.L - y.L) * (x.L - y.L) + (x.a - y.a) * (x.a - y.a) + (x.b - y.b) * (x.b - y.b));
}

qvDeviceCoord Coord(std::initializer_list<double> values) {
    qvDeviceCoord d(static_cast<uint32_t>(values.size()));
    uint32_t i = 0;
    for (double v : values) d[i++] = v;
    return d;
}

// Channel c at v, the others at 0, of four.
qvDeviceCoord Tint(uint32_t c, double v) {
    qvDeviceCoord d(4);
    d[c] = v;
    return d;
}

// Corner k of the CMYK cube: channel c at 1 when bit 3 - c of k is set.
qvDeviceCoord Corner(uint32_t k) {
    qvDeviceCoord d(4);
    for (uint32_t c = 0; c < 4; ++c) d[c] = (k >> (3 - c)) & 1u ? 1.0 : 0.0;
    return d;
}

// Press B as the spectral Neugebauer builder fits it on a small chart.
const qvSpectralNeugebauerForwardModel& FittedPressBModel() {
    static const ModelPtr model = [] {
        qvAdjustableModelBuilder builder;
        builder.useCellularModel = false;
        qvProgressFunction progress;
        return qvCountedPointerCast<qvSpectralNeugebauerForwardModel>(
            builder.BuildForwardModel(*SpectralPressBChart(), progress));
    }();
    return *model;
}

ModelPtr FreshModel() { return ModelPtr(new qvSpectralNeugebauerForwardModel(FittedPressBModel())); }

qvStdSpectrum Spectrum(qvSpectralNeugebauerForwardModel& model, const qvDeviceCoord& d) {
    qvStdSpectrum s;
    model.EvaluateSpectrum(d, s);
    return s;
}

// A builder whose tint locations are set as the modification sets them.
void Locate(qvAdjustableModelBuilder& builder, double x = 0.5) {
    builder.tviX.assign(4, x);
    builder.innerTviX = builder.tviX;
}

std::vector<double> Parameters(qvAdjustableModelBuilder& builder, const ModelPtr& model, const char* key) {
    int32_t type = 3;
    const qvCountedPointer<qvDictionary> values =
        builder.GetModelParameters(qvAdjustableModelBuilder::SpectralModelPtr(model), builder.tviX, type);
    const std::vector<double>* list = nullptr;
    EXPECT_EQ(values->GetDoubleList(key, list), 0) << key;
    return list != nullptr ? *list : std::vector<double>();
}

double MaxDifference(const qvStdSpectrum& x, const qvStdSpectrum& y) {
    double d = 0.0;
    for (uint32_t j = 0; j < qvStdSpectrum::kNumSamples; ++j) d = std::max(d, std::fabs(x[j] - y[j]));
    return d;
}

// The paper moves every primary by new / old paper, through deltas alone;
// the model then predicts what a model of the moved primaries predicts.
TEST(qvAdjustableModelAdjustments, PaperBySpectrumMovesEveryPrimary) {
    qvAdjustableModelBuilder builder;
    Locate(builder);
    const ModelPtr model = FreshModel();
    const std::vector<qvStdSpectrum> stored = model->GetPrimaries();
    const qvStdSpectrum& old = stored[0];
    qvStdSpectrum paper;
    for (uint32_t j = 0; j < 36; ++j) paper[j] = old[j] * (0.93 + 0.08 * j / 35.0);
    ASSERT_LE(DeltaE(builder.spectralConvert.SpectralToLab(paper), builder.spectralConvert.SpectralToLab(old)), 10.0);
    ModelPtr adjusted = model;
    builder.AdjustPaper(paper, adjusted);

    EXPECT_TRUE(model->GetPrimaries() == stored) << "the stored primaries stay";
    std::vector<qvStdSpectrum> moved;
    for (uint32_t k = 0; k < 16; ++k) {
        qvStdSpectrum expected;
        for (uint32_t j = 0; j < 36; ++j) expected[j] = stored[k][j] * paper[j] / old[j];
        moved.push_back(expected);
        EXPECT_LE(MaxDifference(model->EvaluatePhysicalSpectrum(Corner(k)), expected), 1e-12) << k;
    }
    qvSpectralNeugebauerForwardModel reference(FittedPressBModel());
    reference.SetPrimaries(moved);
    std::mt19937 random(46);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    double worst = 0.0;
    for (int i = 0; i < 200; ++i) {
        const qvDeviceCoord d = Coord({unit(random), unit(random), unit(random), unit(random)});
        worst = std::max(worst, MaxDifference(Spectrum(*model, d), Spectrum(reference, d)));
    }
    EXPECT_LE(worst, 1e-10);

    // A second paper replaces the first; the stored paper gives unit deltas.
    builder.AdjustPaper(old, adjusted);
    for (const qvStdSpectrum& delta : model->GetPrimaryDeltas()) EXPECT_TRUE(delta == qvStdSpectrum(1.0));
}

// A one-channel model of flat paper 0.9 and solid 0.1 mixed linearly: its
// Murray-Davies dot area at 50 % is exactly 0.5, no dot gain to scale.
ModelPtr NoGainModel() {
    ModelPtr model(new qvSpectralNeugebauerForwardModel(qvDeviceSpace::GraySpace));
    model->SetPrimaries({qvStdSpectrum(0.9), qvStdSpectrum(0.1)});
    model->SetNFactor(1.0);
    model->SetSaundersonCoefficients({0.0, 0.0, 0.0});
    return model;
}

// The papers of two installed charts, one close to the model's paper and
// one farther, asked for by Lab and taken by the model; a third, TR002's, is
// too far.
TEST(qvAdjustableModelAdjustments, PaperByLab) {
    qvSpectralConvert convert;
    const struct {
        const char* file;
        bool taken;
    } cases[] = {{"FOGRA39L.ti3", true}, {"FOGRA40L.ti3", true}, {"TR002.ti3", false}};
    for (const auto& c : cases) {
        const std::string path = std::string("/usr/share/color/icc/") + c.file;
        qvLabTriple aim;
        if (!std::filesystem::exists(path) || !ChartPaperLab(path, aim)) continue;
        const ModelPtr neugebauer = FreshModel();
        qvAdjustableModelBuilder::SpectralModelPtr model(neugebauer);
        qvDictionary specification;
        specification.AddDouble2DList("AdjustPaperLab", {{aim.L, aim.a, aim.b}});
        qvAdjustableModelBuilder builder;
        const auto failed = Failure([&] { builder.ModifyModel(specification, model); });
        if (c.taken) {
            EXPECT_EQ(failed.first, 0) << c.file << " " << failed.second;
            EXPECT_LE(DeltaE(convert.SpectralToLab(Spectrum(*neugebauer, qvDeviceCoord(4))), aim), 0.05) << c.file;
        } else {
            EXPECT_EQ(failed, std::make_pair(29, std::string("Requested adjustment too large"))) << c.file;
        }
    }
}

// A fresh Kubelka-Munk fit of the model's corners, as the solid adjustment
// makes it, for the closed form of the overprints' aims.
struct KubelkaMunkPair {
    qvCountedPointer<qvSpectralPhysicalForwardModel> fitted;
    qvCountedPointer<qvSpectralKubelkaMunkForwardModel> moved;
};

KubelkaMunkPair FitKubelkaMunk(qvSpectralNeugebauerForwardModel& model, const std::vector<qvStdSpectrum>& solids) {
    std::vector<qvDeviceCoord> corners;
    std::vector<qvStdSpectrum> spectra;
    std::vector<std::string> names;
    for (uint32_t k = 0; k < 16; ++k) {
        corners.push_back(Corner(k));
        spectra.push_back(Spectrum(model, Corner(k)));
        names.push_back(std::to_string(k));
    }
    qvCountedPointer<qvSpectralChartData> chart(new qvSpectralChartData(3));
    chart->SetSpectralData(qvDeviceSpace::CMYKSpace, corners, spectra);
    static_cast<qvChartData&>(*chart).SetSampleIds(names);
    qvSpectralKubelkaMunkModelBuilder builder;
    KubelkaMunkPair pair;
    pair.fitted = builder.CreateInitialModel(chart);
    qvCompositeParameterVector p;
    builder.OptimizeModel(pair.fitted, qvCountedPointer<qvChartData>(chart), p);
    pair.moved = qvCountedPointerCast<qvSpectralKubelkaMunkForwardModel>(pair.fitted->Clone());
    pair.moved->SetPrimaries(spectra[0], solids);
    return pair;
}

// New solid spectra: the solid primaries become them, every overprint
// moves to its colour plus half the Kubelka-Munk model's change; solids
// equal to the present ones keep every overprint's colour.
TEST(qvAdjustableModelAdjustments, SolidsBySpectrum) {
    qvAdjustableModelBuilder builder;
    Locate(builder);
    qvSpectralConvert& convert = builder.spectralConvert;
    for (bool same : {false, true}) {
        ModelPtr model = FreshModel();
        std::vector<qvStdSpectrum> present;
        for (uint32_t k = 0; k < 16; ++k) present.push_back(Spectrum(*model, Corner(k)));
        std::vector<qvStdSpectrum> solids;
        for (uint32_t c = 0; c < 4; ++c) {
            qvStdSpectrum s = present[8u >> c];
            // Darker and shifted in hue by a smooth tilt, some 3 to 6 from the present solid.
            if (!same) {
                for (uint32_t j = 0; j < 36; ++j) s[j] *= (c % 2 == 0 ? 0.9 : 1.05) + 0.1 * (j / 35.0 - 0.5) * (c < 2 ? 1 : -1);
            }
            solids.push_back(s);
        }
        const KubelkaMunkPair km = FitKubelkaMunk(*model, solids);
        builder.AdjustSolidsBySpectrum(solids, model);
        for (uint32_t c = 0; c < 4; ++c) EXPECT_LE(MaxDifference(model->EvaluatePhysicalSpectrum(Corner(8u >> c)), solids[c]), 1e-12) << c;
        EXPECT_LE(MaxDifference(model->EvaluatePhysicalSpectrum(Corner(0)), present[0]), 1e-12);
        double worst = 0.0;
        double moves = 0.0;
        for (uint32_t k = 1; k < 16; ++k) {
            if ((k & (k - 1)) == 0) continue;  // a solid
            qvLabTriple labNew;
            qvLabTriple labFit;
            km.moved->Evaluate(Corner(k), labNew);
            km.fitted->Evaluate(Corner(k), labFit);
            const qvLabTriple orig = convert.SpectralToLab(present[k]);
            const qvLabTriple aim{orig.L + 0.5 * (labNew.L - labFit.L), orig.a + 0.5 * (labNew.a - labFit.a),
                                  orig.b + 0.5 * (labNew.b - labFit.b)};
            if (same) {
                EXPECT_LE(DeltaE(aim, orig), 1e-9) << k;
                EXPECT_LE(MaxDifference(model->EvaluatePhysicalSpectrum(Corner(k)), present[k]), 1e-9) << k;
            }
            const double error = DeltaE(convert.SpectralToLab(model->EvaluatePhysicalSpectrum(Corner(k))), aim);
            worst = std::max(worst, error);
            moves = std::max(moves, DeltaE(aim, orig));
            EXPECT_LE(error, 0.05) << k;
        }
        std::printf("%s solids: overprints moved up to %.2f, within %.2e dE76 of their aims\n", same ? "present" : "new", moves, worst);
    }
}

// One channel: the solid becomes the target, the paper stays, nothing to fit.
TEST(qvAdjustableModelAdjustments, OneChannelSolid) {
    qvAdjustableModelBuilder builder;
    ModelPtr model = NoGainModel();
    const qvStdSpectrum paper = Spectrum(*model, Coord({0}));
    builder.AdjustSolidsBySpectrum({qvStdSpectrum(0.15)}, model);
    EXPECT_LE(MaxDifference(model->EvaluatePhysicalSpectrum(Coord({1})), qvStdSpectrum(0.15)), 1e-12);
    EXPECT_LE(MaxDifference(model->EvaluatePhysicalSpectrum(Coord({0})), paper), 1e-12);
}

// Solids by Lab and by density reach their aims on the model.
TEST(qvAdjustableModelAdjustments, SolidsByLabAndByDensity) {
    qvAdjustableModelBuilder builder;
    Locate(builder);
    qvSpectralConvert& convert = builder.spectralConvert;
    {
        ModelPtr model = FreshModel();
        std::vector<qvAdjustableModelBuilder::LabValue> aims;
        const double shift[4][3] = {{-3, 2, -4}, {2, -5, 1}, {-1, 3, 6}, {4, 0.5, -1}};
        for (uint32_t c = 0; c < 4; ++c) {
            const qvLabTriple lab = convert.SpectralToLab(Spectrum(*model, Tint(c, 1.0)));
            aims.push_back({lab.L + shift[c][0], lab.a + shift[c][1], lab.b + shift[c][2]});
        }
        builder.AdjustSolidsByLab(aims, model);
        for (uint32_t c = 0; c < 4; ++c) {
            const qvLabTriple lab = convert.SpectralToLab(Spectrum(*model, Tint(c, 1.0)));
            EXPECT_LE(DeltaE(lab, qvLabTriple{aims[c][0], aims[c][1], aims[c][2]}), 0.05) << c;
        }
    }
    {
        ModelPtr model = FreshModel();
        const std::vector<double> present = Parameters(builder, model, "AdjustSolidDensity");
        const double change[4] = {-0.1, 0.05, 0.08, -0.15};
        std::vector<double> aims;
        for (uint32_t c = 0; c < 4; ++c) aims.push_back(present[c] + change[c]);
        builder.AdjustSolidsByDensity(aims, model);
        const std::vector<double> reached = Parameters(builder, model, "AdjustSolidDensity");
        for (uint32_t c = 0; c < 4; ++c) EXPECT_NEAR(reached[c], aims[c], 1e-4) << c;
    }
}

// Requests of +-0.05 and +-0.1 at three tint locations, and tints given as
// Murray-Davies mixes of paper and solid, are met.
TEST(qvAdjustableModelAdjustments, TintsMeetTheirRequests) {
    double worst = 0.0;
    for (double x : {0.35, 0.5, 0.65}) {
        qvAdjustableModelBuilder builder;
        Locate(builder, x);
        const std::vector<double> present = Parameters(builder, FreshModel(), "AdjustTintTVI");
        for (double change : {-0.1, -0.05, 0.05, 0.1}) {
            ModelPtr model = FreshModel();
            std::vector<double> requested;
            for (double p : present) requested.push_back(p + change);
            const auto failed = Failure([&] { builder.AdjustTints(requested, model); });
            EXPECT_EQ(failed.first, 0) << failed.second << " " << x << " " << change;
            const std::vector<double> reached = Parameters(builder, model, "AdjustTintTVI");
            for (uint32_t c = 0; c < 4; ++c) {
                worst = std::max(worst, std::fabs(reached[c] - requested[c]));
                EXPECT_NEAR(reached[c], requested[c], 0.002) << x << " " << change << " " << c;
            }
        }
        // A tint that is a linear mix a of paper and solid has the dot area a.
        ModelPtr model = FreshModel();
        const qvStdSpectrum paper = Spectrum(*model, qvDeviceCoord(4));
        std::vector<double> requested;
        for (uint32_t c = 0; c < 4; ++c) {
            const double a = x + present[c] + (c % 2 == 0 ? 0.04 : -0.03);
            const qvStdSpectrum solid = Spectrum(*model, Tint(c, 1.0));
            qvStdSpectrum tint;
            for (uint32_t j = 0; j < 36; ++j) tint[j] = (1.0 - a) * paper[j] + a * solid[j];
            const double tvi = builder.DotArea(paper, solid, tint, c) - x;
            EXPECT_NEAR(tvi, a - x, 1e-12) << c;
            requested.push_back(tvi);
        }
        builder.AdjustTints(requested, model);
        const std::vector<double> reached = Parameters(builder, model, "AdjustTintTVI");
        for (uint32_t c = 0; c < 4; ++c) EXPECT_NEAR(reached[c], requested[c], 0.002) << x << " mix " << c;
    }
    std::printf("TVI requests met within %.2e\n", worst);
}

// The failures of the adjustments, each leaving the model as it was; aims
// out of the reach of the density and TVI searches are refused rather than
// met at the end of the search.
TEST(qvAdjustableModelAdjustments, RefusalsLeaveTheModel) {
    qvAdjustableModelBuilder builder;
    Locate(builder);
    qvAdjustableModelBuilder unlocated;
    ModelPtr none;
    ModelPtr model = FreshModel();
    const std::vector<double> density = Parameters(builder, model, "AdjustSolidDensity");
    const std::vector<double> tvi = Parameters(builder, model, "AdjustTintTVI");
    std::vector<qvStdSpectrum> solids;
    std::vector<qvAdjustableModelBuilder::LabValue> labs;
    for (uint32_t c = 0; c < 4; ++c) {
        solids.push_back(Spectrum(*model, Tint(c, 1.0)));
        const qvLabTriple lab = builder.spectralConvert.SpectralToLab(solids.back());
        labs.push_back({lab.L, lab.a, lab.b});
    }
    const qvStdSpectrum paper = model->GetPrimaries()[0];
    qvStdSpectrum farPaper = paper;
    for (uint32_t j = 0; j < 36; ++j) farPaper[j] *= 0.7;
    qvStdSpectrum nanPaper = paper;
    nanPaper[7] = std::nan("");
    std::vector<qvAdjustableModelBuilder::LabValue> farLabs = labs;
    farLabs[2][2] -= 20.001;
    std::vector<qvAdjustableModelBuilder::LabValue> nanLabs = labs;
    nanLabs[1][0] = std::nan("");
    // Yellow would need less than 0.75 of its ink; a change the modification
    // accepts.
    std::vector<double> lighter = density;
    lighter[2] -= 0.3;
    const std::vector<double> five(5, 0.1);
    const std::vector<qvStdSpectrum> fiveSolids(5, paper);
    const std::vector<qvAdjustableModelBuilder::LabValue> fiveLabs(5, labs[0]);
    struct Case {
        std::function<void()> call;
        int32_t code;
        const char* text;
    };
    const Case cases[] = {
        {[&] { builder.AdjustPaper(paper, none); }, 28, "Invalid model"},
        {[&] { builder.AdjustPaper(farPaper, model); }, 29, "Requested paper adjustment too large"},
        {[&] { builder.AdjustPaper(nanPaper, model); }, 29, "Requested paper adjustment too large"},
        {[&] { builder.AdjustSolidsBySpectrum(solids, none); }, 28, "Invalid model"},
        {[&] { builder.AdjustSolidsBySpectrum(fiveSolids, model); }, 27, "Incorrect number of channels"},
        {[&] { builder.AdjustSolidsByLab(labs, none); }, 28, "Invalid model"},
        {[&] { builder.AdjustSolidsByLab(fiveLabs, model); }, 27, "Incorrect number of channels"},
        {[&] { builder.AdjustSolidsByLab(farLabs, model); }, 29, "Requested adjustment too large"},
        {[&] { builder.AdjustSolidsByLab(nanLabs, model); }, 29, "Requested adjustment too large"},
        {[&] { builder.AdjustSolidsByDensity(density, none); }, 28, "Invalid model"},
        {[&] { builder.AdjustSolidsByDensity(five, model); }, 27, "Incorrect number of channels"},
        {[&] { builder.AdjustSolidsByDensity(lighter, model); }, 29, "Solid density adjustment out of allowed range"},
        {[&] { builder.AdjustTints(tvi, none); }, 28, "Invalid model"},
        {[&] { builder.AdjustTints(five, model); }, 27, "Incorrect number of channels"},
        {[&] { unlocated.AdjustTints(tvi, model); }, 27, "Incorrect number of channels"},
    };
    const std::vector<qvStdSpectrum> deltas = model->GetPrimaryDeltas();
    for (const Case& c : cases) {
        EXPECT_EQ(Failure(c.call), std::make_pair(c.code, std::string(c.text))) << c.text;
        EXPECT_TRUE(model->GetPrimaryDeltas() == deltas) << c.text;
    }
    // Magenta's 65 % tint would print beyond its solid. The TVI search has
    // installed curves when it finds the aim out of reach; the modification
    // puts the saved ones back.
    qvAdjustableModelBuilder late;
    Locate(late, 0.65);
    std::vector<double> fuller = Parameters(late, model, "AdjustTintTVI");
    fuller[1] += 0.25;
    EXPECT_EQ(Failure([&] { late.AdjustTints(fuller, model); }),
              std::make_pair(29, std::string("TVI adjustment out of allowed range")));

    // A paper exactly 10 from the stored one is taken: the stored paper
    // darkened by a factor found by bisection, among a few tilts.
    qvSpectralConvert& convert = builder.spectralConvert;
    const qvLabTriple paperLab = convert.SpectralToLab(paper);
    const auto darkened = [&](double tilt, double k) {
        qvStdSpectrum d = paper;
        for (uint32_t j = 0; j < 36; ++j) d[j] *= k * (1.0 + tilt * (j / 35.0 - 0.5));
        return d;
    };
    bool paperEdgeTaken = false;
    for (double tilt : {0.0, 0.01, -0.01, 0.02, -0.02, 0.03, -0.03, 0.04}) {
        double low = 0.5;  // always farther than 10
        double high = 1.0;  // never
        while (std::nextafter(low, high) < high) {
            const double mid = 0.5 * (low + high);
            if (mid == low || mid == high) break;
            (DeltaE(convert.SpectralToLab(darkened(tilt, mid)), paperLab) > 10.0 ? low : high) = mid;
        }
        for (double k : {low, high}) {
            if (DeltaE(convert.SpectralToLab(darkened(tilt, k)), paperLab) != 10.0) continue;
            ModelPtr fresh = FreshModel();
            EXPECT_EQ(Failure([&] { builder.AdjustPaper(darkened(tilt, k), fresh); }).first, 0) << tilt;
            EXPECT_EQ(Failure([&] { builder.AdjustPaper(darkened(tilt, low), fresh); }),
                      std::make_pair(29, std::string("Requested paper adjustment too large")));
            paperEdgeTaken = true;
            break;
        }
        if (paperEdgeTaken) break;
    }
    EXPECT_TRUE(paperEdgeTaken) << "no paper found at exactly 10";

    // A target exactly 20 from a solid is taken.
    bool edgeTaken = false;
    for (uint32_t axis = 0; axis < 3 && !edgeTaken; ++axis) {
        std::vector<qvAdjustableModelBuilder::LabValue> edge = labs;
        edge[0][axis] += 20.0;
        const qvLabTriple target{edge[0][0], edge[0][1], edge[0][2]};
        if (DeltaE(target, builder.spectralConvert.SpectralToLab(solids[0])) != 20.0) continue;
        ModelPtr fresh = FreshModel();
        EXPECT_EQ(Failure([&] { builder.AdjustSolidsByLab(edge, fresh); }).first, 0) << axis;
        edgeTaken = true;
    }
    EXPECT_TRUE(edgeTaken) << "no axis puts the target at exactly 20";
}

// The modification refuses the same unreachable aims after its own limits
// have let them through, and puts back the adjustments the model carried.
TEST(qvAdjustableModelAdjustments, ModificationRestoresAfterUnreachableAims) {
    const ModelPtr start = FreshModel();
    qvAdjustableModelBuilder reader;
    Locate(reader, 0.65);
    const std::vector<double> density = Parameters(reader, start, "AdjustSolidDensity");
    const std::vector<double> tvi = Parameters(reader, start, "AdjustTintTVI");
    qvDictionary earlier;
    std::vector<double> paper = start->GetPrimaries()[0].GetSamples();
    for (double& v : paper) v *= 0.97;
    earlier.AddDouble2DList("AdjustPaperSpect", {paper});
    earlier.AddDoubleList("AdjustTintTVI", {tvi[0] - 0.02, tvi[1], tvi[2] + 0.03, tvi[3]}, false);
    earlier.AddDoubleList("AdjustTintX", std::vector<double>(4, 0.65), false);
    qvAdjustableModelBuilder first;
    qvAdjustableModelBuilder::SpectralModelPtr model(start);
    first.ModifyModel(earlier, model);
    const std::vector<qvStdSpectrum> deltas = start->GetPrimaryDeltas();
    const std::vector<qv1DHermiteInterpolator> curves = start->m_AdjTVICurves;

    qvDictionary lighter;
    lighter.AddDoubleList("AdjustSolidDensity", {density[0], density[1], density[2] - 0.3, density[3]}, false);
    qvDictionary fuller;
    fuller.AddDoubleList("AdjustTintX", std::vector<double>(4, 0.65), false);
    fuller.AddDoubleList("AdjustTintTVI", {tvi[0], tvi[1] + 0.25, tvi[2], tvi[3]}, false);
    const std::pair<const qvDictionary*, const char*> cases[] = {
        {&lighter, "Solid density adjustment out of allowed range"},
        {&fuller, "TVI adjustment out of allowed range"},
    };
    for (const auto& c : cases) {
        qvAdjustableModelBuilder builder;
        EXPECT_EQ(Failure([&] { builder.ModifyModel(*c.first, model); }), std::make_pair(29, std::string(c.second)));
        EXPECT_TRUE(start->GetPrimaryDeltas() == deltas) << c.second;
        ASSERT_EQ(start->m_AdjTVICurves.size(), curves.size());
        for (size_t i = 0; i < curves.size(); ++i) {
            EXPECT_TRUE(start->m_AdjTVICurves[i].GetXArray() == curves[i].GetXArray() &&
                        start->m_AdjTVICurves[i].GetYArray() == curves[i].GetYArray())
                << c.second << " " << i;
        }
    }
}

// Without dot gain at 50 % the channel keeps a zero correction: a request
// for its present TVI is met, any other is refused, and no curve holds NaN.
TEST(qvAdjustableModelAdjustments, NoDotGainKeepsAZeroCurve) {
    qvAdjustableModelBuilder builder;
    builder.tviX = {0.5};
    builder.innerTviX = {0.5};
    for (double request : {0.0, 0.05}) {
        ModelPtr model = NoGainModel();
        ASSERT_EQ(builder.DotArea(Spectrum(*model, Coord({0})), Spectrum(*model, Coord({1})),
                                  Spectrum(*model, Coord({0.5})), 0),
                  0.5);
        const auto failed = Failure([&] { builder.AdjustTints({request}, model); });
        if (request == 0.0) {
            EXPECT_EQ(failed.first, 0) << failed.second;
        } else {
            EXPECT_EQ(failed, std::make_pair(29, std::string("TVI adjustment out of allowed range")));
        }
        for (double y : model->m_AdjTVICurves[0].GetYArray()) EXPECT_EQ(y, 0.0) << request;
    }
}

}  // namespace qvAdjustableModelAdjustmentsTest
