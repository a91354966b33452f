#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <typeinfo>

#include "ChartReaders/qvCGATSReader.h"
#include "ColorSpaces/qvDistanceMeasure.h"
#include "ForwardModels/qvForwardModel.h"
#include "SpectralModels/qvSpectralReflectanceModelBuilder.h"
#include "Minimization/qvParameterVector.h"
#include "ModelBuilders/qvChartBasedModelBuilder.h"
#include "System/qvProgressFunction.h"
#include "Utilities/qvException.h"
#include "Utilities/qvPath.h"

namespace qvSrmBuilderTest {

typedef qvSpectralReflectanceModelBuilder::ModelPtr ModelPtr;

const char* const kFogra = "/usr/share/color/icc/FOGRA39L.ti3";

qvDeviceCoord Coord(std::initializer_list<double> values) {
    qvDeviceCoord d(static_cast<uint32_t>(values.size()));
    uint32_t i = 0;
    for (double v : values) d[i++] = v;
    return d;
}

qvDeviceCoord Mask(uint32_t n, uint32_t mask) {
    qvDeviceCoord d(n);
    for (uint32_t k = 0; k < n; ++k) d[k] = (mask >> k) & 1u ? 1.0 : 0.0;
    return d;
}

double DeltaE00(const qvLabTriple& x, const qvLabTriple& y) { return qvDeltaE2000Distance().Distance(x, y); }

double Rms(const qvStdSpectrum& x, const qvStdSpectrum& y) {
    double sum = 0.0;
    for (uint32_t k = 0; k < qvStdSpectrum::kNumSamples; ++k) sum += (x[k] - y[k]) * (x[k] - y[k]);
    return std::sqrt(sum / qvStdSpectrum::kNumSamples);
}

// One builder made once: its start model gives the ink spectra of the
// known models below.
const qvSpectralReflectanceModelBuilder& Shared() {
    static const qvSpectralReflectanceModelBuilder builder;
    return builder;
}

qv1DHermiteInterpolator Curve(const qv1DHermiteInterpolator& like, const std::vector<double>& y) {
    qv1DHermiteInterpolator curve(like);
    curve.SetKnots(like.GetXArray(), y);
    curve.SetNoOvershoot(true);
    return curve;
}

// A CMYK layered model from the built-in cyan, magenta, yellow and black,
// with opacity below 1 that differs per ink and a black-first order. Its
// traps are the flat 0.8 of a reset model (an ink printed second keeps 64 %
// of its film), or, with perInkTraps, curves of their own for the inks but
// the last one (yellow). The fit holds the last ink's trap at its reset value
// and then replaces it by a blend of the others', so only the shared traps
// are recovered spectrally; per-ink traps are met in colour.
ModelPtr KnownModel(bool perInkTraps = false) {
    const ModelPtr start = Shared().m_StartModel;
    ModelPtr model(new qvSpectralReflectanceModel(qvDeviceSpace::CMYKSpace));
    std::vector<qvStdSpectrum> solids;
    for (uint32_t c = 1; c <= 4; ++c) solids.push_back(start->GetPrimarySpectrum(c) / 1.3);
    model->SetPrimarySpectra(start->GetPrimarySpectrum(0) / 1.3, solids);
    model->ResetAdjustments();
    model->SetLaydownIndexToDevCoordIndex({0, 4, 1, 2, 3});
    const qv1DHermiteInterpolator opacity = model->GetSpectralOpacityCurve(1);
    const qv1DHermiteInterpolator trap = model->GetTrapCurve(1);
    for (uint32_t c = 1; c <= 4; ++c) {
        std::vector<double> y(opacity.GetNumKnots());
        for (size_t i = 0; i < y.size(); ++i) y[i] = 0.15 + 0.05 * c + 0.02 * static_cast<double>(i % 3);
        model->SetSpectralOpacityCurve(c, Curve(opacity, y));
        if (perInkTraps && c != 3) model->SetTrapCurve(c, Curve(trap, {0.95 - 0.05 * c, 0.9 - 0.03 * c, 0.85}));
    }
    return model;
}

qvSpectralChartData SpectralChart(const ModelPtr& model, const std::vector<qvDeviceCoord>& coords) {
    std::vector<qvStdSpectrum> spectra;
    for (const qvDeviceCoord& d : coords) spectra.push_back(model->ComputeSpectrum(d));
    qvSpectralChartData chart(3);
    EXPECT_TRUE(chart.SetSpectralData(model->GetDeviceSpace(), coords, spectra));
    return chart;
}

std::vector<qvDeviceCoord> Primaries(uint32_t n) {
    std::vector<qvDeviceCoord> coords;
    for (uint32_t m = 0; m < (1u << n); ++m) coords.push_back(Mask(n, m));
    return coords;
}

qvChartData LabChart(const std::vector<qvDeviceCoord>& coords, const std::vector<qvLabTriple>& labs,
                     const qvDeviceSpace& space) {
    qvChartData chart;
    EXPECT_TRUE(chart.SetLabData(space, coords, labs));
    return chart;
}

// A builder with a CMYK working model and chart of the given patches, ready
// for residuals.
struct ResidualSetUp {
    qvSpectralReflectanceModelBuilder builder;
    ModelPtr known = KnownModel();
    explicit ResidualSetUp(const std::vector<qvDeviceCoord>& coords) {
        // Paper and solids only: the model and the correction grid, no fit.
        builder.BuildModel(SpectralChart(known, {Mask(4, 0), Mask(4, 1), Mask(4, 2), Mask(4, 4), Mask(4, 8)}), {});
        builder.m_SpectralChart = SpectralChart(known, coords);
        builder.m_Chart = builder.m_SpectralChart;
        builder.m_SelectedChannels.assign(4, true);
        // A model that differs from the chart's press.
        builder.m_Model = KnownModel();
        builder.m_Model->SetDensityAdjust(2, 0.3);
    }
};

TEST(qvSpectralReflectanceModelBuilder, ConstructionMakesTheBuiltInNineInkModel) {
    const qvSpectralReflectanceModelBuilder& builder = Shared();
    ASSERT_EQ(builder.m_Model->GetNumChannels(), 9u);
    EXPECT_DOUBLE_EQ(builder.m_Model->ComputeSpectrum(qvDeviceCoord(9))[12], 1.3) << "paper at 500 nm";
    EXPECT_DOUBLE_EQ(builder.m_Model->ComputeSpectrum(Mask(9, 1u << 8))[23], 1.3 * 1.3) << "pink at 610 nm";
    for (uint32_t c = 1; c <= 9; ++c) {
        const qv1DHermiteInterpolator trap = builder.m_StartModel->GetTrapCurve(c);
        for (double y : trap.GetYArray()) EXPECT_EQ(y, 1.0) << c;
        EXPECT_NE(builder.m_Model->GetTrapCurve(c).GetYArray()[0], 1.0) << "the working model keeps its traps";
    }
    EXPECT_EQ(builder.m_ReportedChannels, std::vector<bool>(9, true));
    EXPECT_TRUE(builder.m_KeepMeasuredPaper && builder.m_FitSpectral && builder.m_FitColorimetric);
    EXPECT_FALSE(builder.m_FitLightnessOnly || builder.m_LabTargetMode || builder.m_FittingCorrectionCurves);
    EXPECT_EQ(builder.m_MaxColorants, 7u);
    EXPECT_EQ(builder.m_CorrectionLowerBound, -0.9);
    EXPECT_EQ(builder.m_CorrectionGrid.GetNumElements(), 512u);
    EXPECT_TRUE(builder.m_EstimationModel.IsEmpty() && builder.m_RefitModel.IsEmpty());
}

// Residual count and layout by the fit-mode flags; the objective is the sum
// of the squared entries; patches that do not count leave zeros.
TEST(qvSpectralReflectanceModelBuilder, ResidualLayoutFollowsTheFitModes) {
    ResidualSetUp s({Coord({0, 0, 0, 0}), Coord({1, 0, 0, 0}), Coord({0, 1, 1, 0}), Coord({1, 1, 1, 1})});
    qvSpectralReflectanceModelBuilder& b = s.builder;
    const size_t P = 4;
    struct Case {
        bool colour, lightness, spectral;
        size_t entries;
    };
    const Case cases[] = {{false, false, true, 36 * P}, {true, false, true, 39 * P}, {true, true, true, 39 * P},
                          {true, false, false, 3 * P},  {true, true, false, P},      {false, false, false, 0}};
    qvSpectralConvert convert;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.colour) + std::to_string(c.lightness) + std::to_string(c.spectral));
        b.m_FitColorimetric = c.colour;
        b.m_FitLightnessOnly = c.lightness;
        b.m_FitSpectral = c.spectral;
        std::vector<double> r;
        const double total = b.ComputeResiduals(r);
        ASSERT_EQ(r.size(), c.entries);
        double sum = 0.0;
        for (double x : r) sum += x * x;
        EXPECT_NEAR(total, sum, 1e-9 * (1.0 + sum));
        if (c.entries == 0) {
            EXPECT_EQ(b.m_MeanDeltaE, 0.0);
            continue;
        }
        // Patch 2 (magenta and yellow): its entries sit component by component.
        const qvDeviceCoord& d = b.m_SpectralChart.GetDeviceCoords()[2];
        const qvStdSpectrum predicted = b.m_Model->ComputeSpectrum(d);
        const qvLabTriple lab = convert.ConvertToLab(predicted);
        const qvLabTriple& measured = b.m_SpectralChart.GetLabValues()[2];
        if (c.colour) {
            EXPECT_NEAR(r[2], lab.L - measured.L, 1e-12);
        }
        if (c.colour && !c.lightness) {
            EXPECT_NEAR(r[P + 2], lab.a - measured.a, 1e-12);
            EXPECT_NEAR(r[2 * P + 2], lab.b - measured.b, 1e-12);
        }
        const size_t base = c.colour ? 3 * P : 0;
        const double r7 = 20.0 * (std::cbrt(predicted[7]) - std::cbrt(b.m_SpectralChart.GetSpectra()[2][7]));
        if (c.spectral && !(c.colour && c.lightness)) {
            EXPECT_NEAR(r[base + 7 * P + 2], r7, 1e-12);
        }
        if (c.colour && c.lightness) {
            for (size_t k = P; k < r.size(); ++k) EXPECT_EQ(r[k], 0.0) << k;
        }
        EXPECT_GT(b.m_MaxDeltaE, 0.0);
        EXPECT_LE(b.m_MeanDeltaE, b.m_MaxDeltaE);
    }
}

TEST(qvSpectralReflectanceModelBuilder, PatchesOutsideTheSelectionDoNotCount) {
    ResidualSetUp s({Coord({0, 1, 0, 0}), Coord({1, 1, 1, 1})});
    qvSpectralReflectanceModelBuilder& b = s.builder;
    b.m_FitSpectral = false;
    struct Case {
        const char* name;
        std::vector<bool> selected;
        uint32_t maxColorants;
        bool correctionCurves;
        bool first, second;
    };
    const Case cases[] = {
        {"all", {true, true, true, true}, 7, false, true, true},
        {"cyan deselected", {false, true, true, true}, 7, false, true, false},
        {"three colorants", {true, true, true, true}, 3, false, true, false},
        {"correction curves of magenta", {false, true, false, false}, 7, true, true, false},
        {"correction curves of all four", {true, true, true, true}, 7, true, false, true},
        {"none selected", {false, false, false, false}, 7, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        b.m_SelectedChannels = c.selected;
        b.m_MaxColorants = c.maxColorants;
        b.m_FittingCorrectionCurves = c.correctionCurves;
        std::vector<double> r;
        b.ComputeResiduals(r);
        ASSERT_EQ(r.size(), 6u);
        EXPECT_EQ(r[0] != 0.0, c.first);
        EXPECT_EQ(r[1] != 0.0, c.second);
        if (!c.first && !c.second) {
            EXPECT_EQ(b.m_MeanDeltaE, 0.0) << "no patch counts: the mean is 0, not a quotient by 0";
            EXPECT_EQ(b.m_MaxDeltaE, 0.0);
        }
    }
}

TEST(qvSpectralReflectanceModelBuilder, LabTargetResidualsAreTheAllInkDifference) {
    qvSpectralReflectanceModelBuilder b;
    b.m_EstimationModel = b.m_StartModel->Clone();
    b.m_LabTargetMode = true;
    b.m_TargetLab = qvLabTriple{40.0, 10.0, -5.0};
    std::vector<double> r;
    const double total = b.ComputeResiduals(r);
    ASSERT_EQ(r.size(), 3u);
    qvSpectralConvert convert;
    const qvLabTriple lab = convert.ConvertToLab(b.m_EstimationModel->ComputeSpectrum(Mask(9, 511)));
    EXPECT_NEAR(r[0], lab.L - 40.0, 1e-12);
    EXPECT_NEAR(r[1], lab.a - 10.0, 1e-12);
    EXPECT_NEAR(r[2], lab.b + 5.0, 1e-12);
    EXPECT_NEAR(total, r[0] * r[0] + r[1] * r[1] + r[2] * r[2], 1e-9);
    EXPECT_NEAR(b.m_MeanDeltaE, std::sqrt(total), 1e-12);
    EXPECT_EQ(b.m_MaxDeltaE, b.m_MeanDeltaE);
    EXPECT_NEAR(b.SumOfSquares(qvCompositeParameterVector(std::vector<qvParameterVector>(4))), total, 1e-12);
}

// The trial vector's parts: fixed parts change nothing; the opacity curves'
// end knots repeat their inner neighbours; other vectors are refused.
TEST(qvSpectralReflectanceModelBuilder, TrialVectorsWriteOnlyFreeParts) {
    ResidualSetUp s({Coord({0, 0, 0, 0}), Coord({1, 1, 0, 0}), Coord({1, 1, 1, 0})});
    qvSpectralReflectanceModelBuilder& b = s.builder;
    b.m_FitSpectral = false;
    const uint32_t k1 = b.m_Model->GetSpectralOpacityCurve(0).GetNumKnots();
    const uint32_t k2 = b.m_Model->GetTrapCurve(0).GetNumKnots();
    const std::vector<uint32_t> order = b.m_Model->GetLaydownIndexToDevCoordIndex();
    std::vector<qvParameterVector> parts(4);
    parts[1] = qvParameterVector(std::vector<double>(4 * k1, 0.5));
    parts[2] = qvParameterVector(std::vector<double>(4 * k2, 0.7));
    parts[1].SetStatus(std::vector<qvParameterStatus>(4 * k1, qvParameterFixed));
    parts[2].SetStatus(std::vector<qvParameterStatus>(4 * k2, qvParameterFixed));
    const std::vector<double> before = b.m_Model->GetTrapCurve(1).GetYArray();
    std::vector<double> r0;
    b.Residuals(qvCompositeParameterVector(parts), r0);
    EXPECT_EQ(b.m_Model->GetTrapCurve(1).GetYArray(), before) << "a fixed part is not written";
    EXPECT_EQ(b.m_Model->GetSpectralOpacityCurve(1).GetYArray()[0],
              KnownModel()->GetSpectralOpacityCurve(1).GetYArray()[0]);

    std::vector<double> values(4 * k1);
    for (size_t i = 0; i < values.size(); ++i) values[i] = 0.2 + 0.001 * static_cast<double>(i);
    parts[1] = qvParameterVector(values);
    std::vector<double> r1;
    const double e1 = b.SumOfSquares(qvCompositeParameterVector(parts));
    b.Residuals(qvCompositeParameterVector(parts), r1);
    for (uint32_t p = 0; p < 4; ++p) {
        const std::vector<double> y = b.m_Model->GetSpectralOpacityCurve(order[p + 1]).GetYArray();
        EXPECT_EQ(y[0], values[p * k1 + 1]);
        EXPECT_EQ(y[k1 - 1], values[p * k1 + k1 - 2]);
        EXPECT_EQ(y[3], values[p * k1 + 3]);
    }
    // The first and the last value of each block have no effect.
    for (uint32_t p = 0; p < 4; ++p) {
        values[p * k1] = 0.9;
        values[p * k1 + k1 - 1] = 0.01;
    }
    parts[1] = qvParameterVector(values);
    std::vector<double> r2;
    b.Residuals(qvCompositeParameterVector(parts), r2);
    EXPECT_EQ(r1, r2);
    EXPECT_NEAR(
        e1,
        [&] {
            double sum = 0.0;
            for (double x : r1) sum += x * x;
            return sum;
        }(),
        1e-9);

    EXPECT_THROW(b.Residuals(qvParameterVector(std::vector<double>(3, 0.0)), r2), std::bad_cast);
    EXPECT_THROW(b.Residuals(qvCompositeParameterVector(std::vector<qvParameterVector>(3)), r2),
                 qvArgumentInvalidException);
}

// Similarity weights: defined cases by the formula, undefined cases equal
// over the nearest solids.
TEST(qvSpectralReflectanceModelBuilder, ChannelWeightsFavourTheNearestSolids) {
    qvSpectralReflectanceModelBuilder b;
    qvSpectralConvert convert;
    const ModelPtr model = KnownModel();
    const auto solidLab = [&](const ModelPtr& m, uint32_t k) {
        return convert.ConvertToLab(m->ComputeSpectrum(Mask(m->GetNumChannels(), 1u << k)));
    };
    // Two inks: all weight on the nearer one.
    const ModelPtr two = b.RemoveChannel(b.RemoveChannel(model, 3), 2);
    ASSERT_EQ(two->GetNumChannels(), 2u);
    std::vector<double> w = b.ComputeChannelWeights(solidLab(two, 1), two);
    EXPECT_EQ(w, (std::vector<double>{0.0, 1.0}));
    // Four inks: the weights sum to 1 and the target's own ink leads.
    w = b.ComputeChannelWeights(qvLabTriple{50.0, -30.0, -40.0}, model);
    ASSERT_EQ(w.size(), 4u);
    EXPECT_NEAR(w[0] + w[1] + w[2] + w[3], 1.0, 1e-12);
    EXPECT_GT(w[0], 0.5) << "cyan";
    // Undefined: one ink; every ink on the target.
    const ModelPtr one = b.RemoveChannel(two, 0);
    EXPECT_EQ(b.ComputeChannelWeights(qvLabTriple{10.0, 0.0, 0.0}, one), std::vector<double>{1.0});
    ModelPtr same(new qvSpectralReflectanceModel(qvDeviceSpace(3)));
    const qvStdSpectrum ink = model->GetPrimarySpectrum(1);
    same->SetPrimarySpectra(model->GetPrimarySpectrum(0), {ink, ink, ink});
    EXPECT_EQ(b.ComputeChannelWeights(solidLab(same, 0), same), std::vector<double>(3, 1.0 / 3.0));
    EXPECT_EQ(b.ComputeChannelWeights(qvLabTriple{90.0, 0.0, 0.0}, same), std::vector<double>(3, 1.0 / 3.0));
    // Two inks on the target and one far: the two share.
    same->SetPrimarySpectra(model->GetPrimarySpectrum(0), {ink, ink, model->GetPrimarySpectrum(3)});
    EXPECT_EQ(b.ComputeChannelWeights(solidLab(same, 0), same), (std::vector<double>{0.5, 0.5, 0.0}));
}

TEST(qvSpectralReflectanceModelBuilder, RemoveChannelKeepsTheOtherInksOrder) {
    qvSpectralReflectanceModelBuilder b;
    ModelPtr model = KnownModel();
    model->SetLaydownIndexToDevCoordIndex({0, 4, 2, 1, 3});
    qv1DHermiteInterpolator correction = model->GetInkFilmThicknessCorrCurve(1, 0);
    correction.SetKnots(correction.GetXArray(), {0.1, 0.2, 0.3});
    // Magenta (channel 1) in the overprint of magenta and yellow (0b0110).
    model->SetInkFilmThicknessCorrCurve(1, 0x6, correction);
    // An original of other corrections, which the removal does not read.
    const ModelPtr original = model->Clone();
    correction.SetKnots(correction.GetXArray(), {0.5, 0.5, 0.5});
    original->SetInkFilmThicknessCorrCurve(1, 0x6, correction);
    model->SetOriginalSpectralReflectanceModel(original);
    struct Case {
        uint32_t removed;
        std::vector<uint32_t> order;
    };
    const Case cases[] = {{3, {0, 2, 1, 3}}, {0, {0, 3, 1, 2}}, {1, {0, 3, 1, 2}}, {2, {0, 3, 2, 1}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.removed);
        const ModelPtr reduced = b.RemoveChannel(model, c.removed);
        EXPECT_EQ(reduced->GetLaydownIndexToDevCoordIndex(), c.order);
        EXPECT_TRUE(reduced.Get() == b.m_Model.Get());
        EXPECT_EQ(reduced->GetDeviceSpace().GetNumChannels(), 3u);
        EXPECT_FALSE(reduced->GetOriginalSpectralReflectanceModel().IsEmpty());
        for (uint32_t i = 0, j = 0; i < 4; ++i) {
            if (i == c.removed) continue;
            EXPECT_EQ(reduced->GetDeviceSpace().GetColorantName(j), model->GetDeviceSpace().GetColorantName(i));
            EXPECT_EQ(reduced->GetPrimarySpectrum(j + 1), model->ComputeSpectrum(Mask(4, 1u << i)));
            ++j;
        }
        if (c.removed == 0 || c.removed == 3) {
            // Magenta is reduced channel 1 (removed 3) or 0 (removed 0), the
            // overprint with yellow 0b110 or 0b011 of three channels.
            const uint32_t j = c.removed == 0 ? 0 : 1;
            const uint32_t e = c.removed == 0 ? 0x6 : 0x3;
            EXPECT_EQ(reduced->GetInkFilmThicknessCorrCurve(j, e).GetYArray(), (std::vector<double>{0.1, 0.2, 0.3}));
        }
    }
    EXPECT_EQ(model->GetNumChannels(), 4u) << "the given model is not changed";
}

// Charts without their paper or a solid: the messages of the Lab path, for
// spectral and Lab charts alike; the working model stays.
TEST(qvSpectralReflectanceModelBuilder, ChartsWithoutPaperOrSolidsAreRefused) {
    qvSpectralReflectanceModelBuilder b;
    const ModelPtr known = KnownModel();
    struct Case {
        uint32_t missing;  // a device mask
        const char* message;
    };
    const Case cases[] = {{0x0, "No paper measurement in data"},
                          {0x1, "Missing ink measurement in data"},
                          {0x4, "Missing ink measurement in data"},
                          {0x8, "Missing ink measurement in data"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.missing);
        std::vector<qvDeviceCoord> coords;
        std::vector<qvLabTriple> labs;
        qvSpectralConvert convert;
        for (const qvDeviceCoord& d : Primaries(4)) {
            if (d == Mask(4, c.missing)) continue;
            coords.push_back(d);
            labs.push_back(convert.ConvertToLab(known->ComputeSpectrum(d)));
        }
        const ModelPtr before = b.m_Model;
        for (int lab = 0; lab < 2; ++lab) {
            try {
                if (lab == 1) {
                    b.BuildFromLabChart(LabChart(coords, labs, qvDeviceSpace::CMYKSpace), {});
                } else {
                    b.BuildModel(SpectralChart(known, coords), {});
                }
                ADD_FAILURE() << "no exception";
            } catch (const qvArgumentInvalidException& e) {
                EXPECT_EQ(e.GetMessage(), c.message);
                EXPECT_NE(std::strstr(e.GetModuleName().c_str(), "qvSpectralReflectanceModelBuilder"), nullptr);
            }
            EXPECT_TRUE(b.m_Model.Get() == before.Get());
        }
    }
}

// A chart of paper and solids only: the model of the chart's primaries,
// unfitted; tints take no part.
TEST(qvSpectralReflectanceModelBuilder, ChartsWithoutOverprintsGiveTheUnfittedModel) {
    qvSpectralReflectanceModelBuilder b;
    const ModelPtr known = KnownModel();
    std::vector<qvDeviceCoord> coords = {
        Mask(4, 0), Mask(4, 1), Mask(4, 2), Mask(4, 4), Mask(4, 8), Coord({0.5, 0, 0, 0}), Coord({0.999, 0.999, 0, 0})};
    const ModelPtr model = b.BuildModel(SpectralChart(known, coords), {});
    EXPECT_EQ(b.m_SpectralChart.GetPatchCount(), 5u);
    EXPECT_EQ(b.m_Chart.GetPatchCount(), 5u);
    for (uint32_t c = 0; c <= 4; ++c)
        EXPECT_EQ(model->GetPrimarySpectrum(c), known->ComputeSpectrum(Mask(4, c ? 1u << (c - 1) : 0)));
    EXPECT_EQ(model->GetTrapCurve(1).GetYArray(), std::vector<double>(3, 0.8)) << "neutral, unfitted";
    EXPECT_TRUE(b.m_SelectedChannels.empty());

    // The same from Lab values: the primaries are estimated to meet them.
    std::vector<qvLabTriple> labs;
    qvSpectralConvert convert;
    for (const qvDeviceCoord& d : coords) labs.push_back(convert.ConvertToLab(known->ComputeSpectrum(d)));
    const ModelPtr fromLab = b.BuildFromLabChart(LabChart(coords, labs, qvDeviceSpace::CMYKSpace), {});
    for (uint32_t c = 0; c <= 4; ++c) {
        EXPECT_LE(DeltaE00(convert.ConvertToLab(fromLab->GetPrimarySpectrum(c)), labs[c]), 0.5) << c;
    }
    EXPECT_EQ(fromLab->GetTrapCurve(1).GetYArray(), std::vector<double>(3, 0.8));
    EXPECT_TRUE(b.m_SelectedChannels.empty());
}

struct Rebuilt {
    double worstE = 0.0;
    double worstRms = 0.0;
    std::vector<qvStdSpectrum> spectra;
};

// Black first, then cyan, magenta and yellow.
const std::vector<uint32_t> kOrder = {0, 4, 1, 2, 3};

// Rebuilds the known model from its 16 primaries, with the given laydown
// order or (empty) a searched one.
Rebuilt Rebuild(const ModelPtr& known, const std::vector<uint32_t>& order, qvChartBasedModelBuilder* owner = nullptr) {
    qvSpectralReflectanceModelBuilder b;
    b.m_ProgressOwner = owner;
    const std::vector<qvDeviceCoord> coords = Primaries(4);
    const ModelPtr model = b.BuildModel(SpectralChart(known, coords), order);
    // Corrections of an ink that is off in its overprint stay 0; the others
    // keep within their bounds.
    for (uint32_t e = 0; e < 16; ++e) {
        for (uint32_t j = 0; j < 4; ++j) {
            const qv1DHermiteInterpolator curve = model->GetInkFilmThicknessCorrCurve(j, e);
            const bool on = (e >> (3 - j)) & 1u;
            for (double y : curve.GetYArray()) {
                // Black in the four-ink overprint is fitted in the first stage only.
                if (e == 0xF && j == 3) {
                    EXPECT_GE(y, -0.5);
                }
                if (!on) {
                    EXPECT_EQ(y, 0.0) << e << " " << j;
                }
                EXPECT_GE(y, -0.9);
                EXPECT_LE(y, 0.9);
            }
        }
    }
    EXPECT_EQ(model->GetLaydownIndexToDevCoordIndex(), kOrder);
    EXPECT_EQ(b.m_SelectedChannels, std::vector<bool>(4, true));
    EXPECT_FALSE(b.m_FittingCorrectionCurves);
    EXPECT_EQ(b.m_CorrectionLowerBound, -0.9);
    qvSpectralConvert convert;
    Rebuilt r;
    for (const qvDeviceCoord& d : coords) {
        const qvStdSpectrum aim = known->ComputeSpectrum(d);
        r.spectra.push_back(model->ComputeSpectrum(d));
        r.worstE = std::max(r.worstE, DeltaE00(convert.ConvertToLab(aim), convert.ConvertToLab(r.spectra.back())));
        r.worstRms = std::max(r.worstRms, Rms(aim, r.spectra.back()));
    }
    return r;
}

// Records the percentages that a build reports through its owner.
struct Recorder : qvProgressFunction {
    std::vector<double> seen;
    void Update(const double& percent) override { seen.push_back(percent); }
};

struct Owner : qvChartBasedModelBuilder {
    std::function<void()> run;
    qvCountedPointer<qvForwardModel> Build(const qvChartData&) override {
        run();
        return qvCountedPointer<qvForwardModel>();
    }
};

// A spectral chart of the 16 primaries of a known layered model is rebuilt;
// with QV_SPECTRAL_FULL=1 its laydown order is searched.
TEST(qvSpectralReflectanceModelBuilder, RebuildsAKnownLayeredModelFromItsPrimaries) {
    const Rebuilt r = Rebuild(KnownModel(), std::getenv("QV_SPECTRAL_FULL") ? std::vector<uint32_t>() : kOrder);
    std::printf("16 primaries rebuilt: max dE00 %.4f, max spectral RMS %.5f\n", r.worstE, r.worstRms);
    EXPECT_LE(r.worstE, 1.0);
    EXPECT_LE(r.worstRms, 0.02);
}

// Per-ink traps are met in colour; a build on another thread at the same
// time gives the same spectra bit for bit.
TEST(qvSpectralReflectanceModelBuilder, PerInkTrapsAreMetInColourOnEveryThread) {
    const ModelPtr known = KnownModel(true);
    const ModelPtr knownCopy = known->Clone();
    Rebuilt other;
    std::thread worker([&] { other = Rebuild(knownCopy, kOrder); });
    Recorder progress;
    Owner owner;
    Rebuilt r;
    owner.run = [&] { r = Rebuild(known, kOrder, &owner); };
    owner.BuildForwardModel(SpectralChart(known, Primaries(4)), progress);
    worker.join();
    // The channel removal of the trap estimate reports 0 once more.
    EXPECT_EQ(progress.seen, (std::vector<double>{1, 0, 10, 0, 20, 10, 14, 16, 18, 20, 100}));
    std::printf("16 primaries with per-ink traps rebuilt: max dE00 %.4f, max spectral RMS %.5f\n", r.worstE,
                r.worstRms);
    EXPECT_LE(r.worstE, 1.0);
    ASSERT_EQ(r.spectra.size(), other.spectra.size());
    for (size_t i = 0; i < r.spectra.size(); ++i) {
        EXPECT_EQ(std::memcmp(r.spectra[i].Data(), other.spectra[i].Data(), sizeof(double) * 36), 0) << i;
    }
}

// FOGRA39L's Lab values: paper and solids estimated from Lab, the model
// fitted to the chart's solid overprints; the laydown order is searched with
// QV_SPECTRAL_FULL=1.
TEST(qvSpectralReflectanceModelBuilder, BuildsFromFogra39LabValues) {
    if (!std::filesystem::exists(kFogra)) GTEST_SKIP() << kFogra << " is not installed";
    qvCGATSReader reader;
    const qvCountedPointer<qvChartData> chart = reader.ReadChartData(qvPath(kFogra));
    ASSERT_EQ(chart->GetPatchCount(), 1617u);
    qvSpectralReflectanceModelBuilder b;
    const ModelPtr model =
        b.BuildFromLabChart(*chart, std::getenv("QV_SPECTRAL_FULL") ? std::vector<uint32_t>() : kOrder);
    ASSERT_EQ(model->GetNumChannels(), 4u);
    qvSpectralConvert convert;
    double worstPrimary = 0.0;
    double worstOverprint = 0.0;
    for (const qvDeviceCoord& d : Primaries(4)) {
        const size_t p =
            static_cast<size_t>(std::find(chart->GetDeviceCoords().begin(), chart->GetDeviceCoords().end(), d) -
                                chart->GetDeviceCoords().begin());
        ASSERT_LT(p, chart->GetPatchCount());
        const double e = DeltaE00(convert.ConvertToLab(model->ComputeSpectrum(d)), chart->GetLabValues()[p]);
        uint32_t inks = 0;
        for (uint32_t k = 0; k < 4; ++k) inks += d[k] > 0.0 ? 1 : 0;
        (inks <= 1 ? worstPrimary : worstOverprint) = std::max(inks <= 1 ? worstPrimary : worstOverprint, e);
    }
    std::printf(
        "FOGRA39L from Lab: paper and solids max dE00 %.4f, solid overprints max dE00 %.4f, order %u %u %u %u\n",
        worstPrimary, worstOverprint, model->GetLaydownIndexToDevCoordIndex()[1],
        model->GetLaydownIndexToDevCoordIndex()[2], model->GetLaydownIndexToDevCoordIndex()[3],
        model->GetLaydownIndexToDevCoordIndex()[4]);
    EXPECT_LE(worstPrimary, 0.5);
    EXPECT_LE(worstOverprint, 1.5);
    EXPECT_FALSE(b.m_EstimationModel.IsEmpty());
    EXPECT_TRUE(b.m_KeepMeasuredPaper);
}

// The opacity of the first ink and the trap of the last one are never
// fitted; nothing moves when nothing is free.
TEST(qvSpectralReflectanceModelBuilder, FitAdjustmentsFreeTheMaskedCurves) {
    ResidualSetUp s(Primaries(4));
    qvSpectralReflectanceModelBuilder& b = s.builder;
    b.m_Model = KnownModel(true);
    b.m_Model->ResetAdjustments();
    b.m_FitSpectral = true;
    const std::vector<uint32_t> order = b.m_Model->GetLaydownIndexToDevCoordIndex();
    struct Case {
        bool traps, opacities;
        std::vector<bool> opacityMoves, trapMoves;  // by laydown position
    };
    const Case cases[] = {{false, false, {false, false, false, false}, {false, false, false, false}},
                          {true, true, {false, true, true, true}, {true, true, true, false}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.traps) + std::to_string(c.opacities));
        const ModelPtr before = b.m_Model->Clone();
        b.m_MaxColorants = 2;
        b.FitAdjustments(c.traps, c.opacities);
        EXPECT_EQ(b.m_MaxColorants, 7u);
        for (uint32_t p = 0; p < 4; ++p) {
            const uint32_t ink = order[p + 1];
            EXPECT_EQ(
                b.m_Model->GetSpectralOpacityCurve(ink).GetYArray() != before->GetSpectralOpacityCurve(ink).GetYArray(),
                c.opacityMoves[p])
                << p;
            EXPECT_EQ(b.m_Model->GetTrapCurve(ink).GetYArray() != before->GetTrapCurve(ink).GetYArray(), c.trapMoves[p])
                << p;
        }
    }
    // One ink: its opacity and trap are both held.
    const ModelPtr one = b.RemoveChannel(b.RemoveChannel(b.RemoveChannel(KnownModel(), 3), 2), 1);
    const qvSpectralChartData chart = SpectralChart(one, Primaries(1));
    b.m_SpectralChart = chart;
    b.m_Chart = chart;
    b.m_Model = one->Clone();
    b.m_SelectedChannels.assign(1, true);
    b.FitAdjustments(true, true);
    EXPECT_EQ(b.m_Model->GetSpectralOpacityCurve(1).GetYArray(), one->GetSpectralOpacityCurve(1).GetYArray());
    EXPECT_EQ(b.m_Model->GetTrapCurve(1).GetYArray(), one->GetTrapCurve(1).GetYArray());
}

// Inheritance changes only the inks' opacity and trap: not the paper's, not
// the density adjustments, not the corrections, not the reference.
TEST(qvSpectralReflectanceModelBuilder, InheritOpacityAndTrapTouchesOnlyTheInks) {
    qvSpectralReflectanceModelBuilder b;
    const ModelPtr reference = KnownModel(true);
    const ModelPtr referenceCopy = reference->Clone();
    const ModelPtr target = KnownModel();
    target->ResetAdjustments();
    target->SetDensityAdjust(2, 0.2);
    qv1DHermiteInterpolator correction = target->GetInkFilmThicknessCorrCurve(0, 0xC);
    correction.SetKnots(correction.GetXArray(), {0.1, -0.1, 0.05});
    target->SetInkFilmThicknessCorrCurve(0, 0xC, correction);
    const ModelPtr before = target->Clone();
    EXPECT_TRUE(b.InheritOpacityAndTrap(reference, target));
    EXPECT_EQ(target->GetSpectralOpacityCurve(0).GetYArray(), before->GetSpectralOpacityCurve(0).GetYArray());
    EXPECT_EQ(target->GetTrapCurve(0).GetYArray(), before->GetTrapCurve(0).GetYArray());
    EXPECT_EQ(target->GetDensityAdjust(2), 0.2);
    EXPECT_EQ(target->GetInkFilmThicknessCorrCurve(0, 0xC).GetYArray(), correction.GetYArray());
    // Cyan takes (mostly) the reference's cyan.
    EXPECT_NE(target->GetTrapCurve(1).GetYArray(), before->GetTrapCurve(1).GetYArray());
    EXPECT_NEAR(target->GetSpectralOpacityCurve(1).GetYArray()[1], reference->GetSpectralOpacityCurve(1).GetYArray()[1],
                0.05);
    for (uint32_t c = 0; c <= 4; ++c) {
        EXPECT_EQ(reference->GetTrapCurve(c).GetYArray(), referenceCopy->GetTrapCurve(c).GetYArray());
        EXPECT_EQ(reference->GetSpectralOpacityCurve(c).GetYArray(),
                  referenceCopy->GetSpectralOpacityCurve(c).GetYArray());
    }
}

// A solid from spectra: on the measured paper (keep flag set) or moved onto
// the model's paper (clear).
TEST(qvSpectralReflectanceModelBuilder, SetSolidFromSpectraFollowsThePaperFlag) {
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep);
        qvSpectralReflectanceModelBuilder b;
        b.m_Model = KnownModel();
        b.m_Model->SetOriginalSpectralReflectanceModel(ModelPtr());
        b.m_KeepMeasuredPaper = keep;
        const qvStdSpectrum paper = b.m_Model->ComputeSpectrum(Mask(4, 0));
        const qvStdSpectrum measuredPaper = keep ? paper : paper * qvStdSpectrum(0.9);
        const qvStdSpectrum solid = Shared().m_StartModel->GetPrimarySpectrum(5) / 1.3;  // red
        std::vector<qvStdSpectrum> before;
        for (uint32_t i = 0; i < 4; ++i) before.push_back(b.m_Model->ComputeSpectrum(Mask(4, 1u << i)));
        EXPECT_TRUE(b.SetSolidFromSpectra(1, measuredPaper, solid));
        const qvStdSpectrum expected = keep ? solid : solid * paper / measuredPaper;
        for (uint32_t k = 0; k < 36; ++k) {
            EXPECT_NEAR(b.m_Model->GetPrimarySpectrum(2)[k], expected[k], 1e-12);
            EXPECT_NEAR(b.m_Model->GetPrimarySpectrum(0)[k], paper[k], 1e-12);
            for (uint32_t i : {0u, 2u, 3u}) EXPECT_NEAR(b.m_Model->GetPrimarySpectrum(i + 1)[k], before[i][k], 1e-12);
        }
    }
    qvSpectralReflectanceModelBuilder b;
    b.m_Model = KnownModel();
    EXPECT_THROW(b.SetSolidFromSpectra(4, qvStdSpectrum(0.9), qvStdSpectrum(0.2)), qvArgumentOutOfRangeException);
    EXPECT_THROW(b.SetSolidFromSpectra(0, qvStdSpectrum(0.9), qvStdSpectrum(0.2)), qvNullPointerException)
        << "the working model needs its original";
    // From Lab values measured on the model's own paper: the new solid meets
    // its Lab value.
    b.m_Model = KnownModel();
    b.m_Model->SetOriginalSpectralReflectanceModel(ModelPtr());
    qvSpectralConvert convert;
    const qvLabTriple paperLab = convert.ConvertToLab(b.m_Model->ComputeSpectrum(Mask(4, 0)));
    const qvLabTriple orange{62.0, 45.0, 60.0};
    EXPECT_TRUE(b.SetSolidFromLab(2, paperLab, orange));
    EXPECT_LE(DeltaE00(convert.ConvertToLab(b.m_Model->ComputeSpectrum(Mask(4, 4))), orange), 1.0);
}

// Spectra estimated from Lab values meet their targets; the start model
// stays as it was.
TEST(qvSpectralReflectanceModelBuilder, EstimatesSpectraFromLabValues) {
    qvSpectralReflectanceModelBuilder b;
    const ModelPtr start = b.m_StartModel->Clone();
    qvSpectralConvert convert;
    const qvLabTriple targets[] = {{95.0, 0.5, -2.0},  {55.0, -37.0, -50.0}, {48.0, 74.0, -3.0},
                                   {89.0, -5.0, 93.0}, {16.0, 0.0, 0.0},     {60.0, 40.0, 50.0}};
    for (const qvLabTriple& t : targets) {
        SCOPED_TRACE(t.L);
        const qvLabTriple got = convert.ConvertToLab(b.EstimateSpectrumFromLab(t));
        EXPECT_LE(std::hypot(got.L - t.L, got.a - t.a, got.b - t.b), 1.0);
    }
    EXPECT_FALSE(b.m_EstimationModel.IsEmpty());
    EXPECT_TRUE(b.m_LabTargetMode);
    // One minimisation starts inside the bounds of its free channels; fixed
    // channels keep their values.
    b.m_EstimationModel->SetDensityAdjust(1, 3.0);
    b.m_EstimationModel->SetDensityAdjust(2, 3.0);
    std::vector<bool> fixed(9, true);
    fixed[0] = false;
    b.MinimizeDensityAdjustments(targets[1], fixed);
    EXPECT_LE(std::fabs(b.m_EstimationModel->GetDensityAdjust(1)), 1.0);
    EXPECT_EQ(b.m_EstimationModel->GetDensityAdjust(2), 3.0);
    EXPECT_THROW(b.MinimizeDensityAdjustments(targets[1], std::vector<bool>(8, true)), qvArgumentInvalidException);
    for (uint32_t c = 0; c <= 9; ++c) {
        EXPECT_EQ(b.m_StartModel->GetDensityAdjust(c), start->GetDensityAdjust(c));
        EXPECT_EQ(b.m_StartModel->GetTrapCurve(c).GetYArray(), start->GetTrapCurve(c).GetYArray());
    }
}

// Chart lookups and preparation: the first patch of a coordinate wins; the
// measured paper maps onto the model's when the keep flag is clear.
TEST(qvSpectralReflectanceModelBuilder, ChartPreparationAndLookups) {
    qvSpectralReflectanceModelBuilder b;
    b.m_Model = KnownModel();
    b.m_Chart = LabChart({Mask(4, 0), Mask(4, 1), Mask(4, 1)}, {{95, 0, 0}, {55, -37, -50}, {50, -30, -40}},
                         qvDeviceSpace::CMYKSpace);
    qvLabTriple lab;
    EXPECT_TRUE(b.FindPatchLab(Mask(4, 1), lab));
    EXPECT_EQ(lab.L, 55.0);
    EXPECT_FALSE(b.FindPatchLab(Mask(4, 2), lab));
    EXPECT_EQ(lab.L, 0.0);

    const ModelPtr other = KnownModel(true);
    const std::vector<qvDeviceCoord> coords = {Mask(4, 0), Mask(4, 1), Coord({0.5, 0, 0, 0}), Mask(4, 3)};
    qvSpectralChartData chart = SpectralChart(other, coords);
    std::vector<qvStdSpectrum> spectra = chart.GetSpectra();
    for (qvStdSpectrum& x : spectra) x = x * qvStdSpectrum(0.9);
    ASSERT_TRUE(chart.SetSpectralData(qvDeviceSpace::CMYKSpace, coords, spectra));
    b.m_KeepMeasuredPaper = false;
    const qvSpectralChartData prepared = b.PrepareSpectralChart(chart);
    ASSERT_EQ(prepared.GetPatchCount(), 3u) << "the tint takes no part";
    const qvStdSpectrum modelPaper = b.m_Model->ComputeSpectrum(Mask(4, 0));
    for (uint32_t k = 0; k < 36; ++k) EXPECT_NEAR(prepared.GetSpectra()[0][k], modelPaper[k], 1e-12);
    const qvChartData preparedLab = b.PrepareColorimetricChart(chart);
    ASSERT_EQ(preparedLab.GetPatchCount(), 3u);
    qvSpectralConvert convert;
    const qvLabTriple paperLab = convert.ConvertToLab(modelPaper);
    EXPECT_NEAR(preparedLab.GetLabValues()[0].L, paperLab.L, 1e-4);
    EXPECT_NEAR(preparedLab.GetLabValues()[0].b, paperLab.b, 1e-4);
    b.m_KeepMeasuredPaper = true;
    EXPECT_EQ(b.PrepareSpectralChart(chart).GetSpectra()[2], spectra[3]);
    EXPECT_EQ(b.PrepareColorimetricChart(chart).GetLabValues()[2].L, chart.GetLabValues()[3].L);

    // A chart of tints only leaves nothing to train on; charts of other
    // channel counts do not go together. The training charts stay.
    const qvSpectralChartData tints = SpectralChart(other, {Coord({0.5, 0, 0, 0}), Coord({0, 0.3, 0.2, 0})});
    EXPECT_THROW(b.BuildModel(tints, {}), qvFileFormatException);
    EXPECT_EQ(b.m_Chart.GetPatchCount(), 3u);
    const ModelPtr three = b.RemoveChannel(other, 3);
    EXPECT_THROW(b.BuildModelFromCharts(SpectralChart(three, Primaries(3)), chart, {}), qvArgumentInvalidException);
}

// The laydown search keeps the first ink and swaps neighbours behind it: none
// with two inks, only the second and third with three. Its reports come
// between the build's 0 and 10.
TEST(qvSpectralReflectanceModelBuilder, LaydownSearchReportsItsSwaps) {
    qvSpectralReflectanceModelBuilder remover;
    const ModelPtr three = remover.RemoveChannel(KnownModel(), 3);
    const ModelPtr two = remover.RemoveChannel(three, 2);
    struct Case {
        ModelPtr known;
        std::vector<double> reports;
    };
    const Case cases[] = {{two, {1, 0, 10, 0, 20, 10, 14, 16, 18, 20, 100}},
                          {three, {1, 0, 100.0 * (2.0 * 10.0 / 3.0) / 100.0, 10, 0, 20, 10, 14, 16, 18, 20, 100}}};
    for (const Case& c : cases) {
        const uint32_t n = c.known->GetNumChannels();
        SCOPED_TRACE(n);
        qvSpectralReflectanceModelBuilder b;
        b.m_ProgressOwner = nullptr;
        Recorder progress;
        Owner owner;
        const qvSpectralChartData chart = SpectralChart(c.known, Primaries(n));
        owner.run = [&] {
            b.m_ProgressOwner = &owner;
            b.BuildModel(chart, {});
        };
        owner.BuildForwardModel(chart, progress);
        EXPECT_EQ(progress.seen, c.reports);
        EXPECT_EQ(b.m_Model->GetLaydownIndexToDevCoordIndex()[1], c.known->GetLaydownIndexToDevCoordIndex()[1]);
    }
}

// More than seven inks: the corrections stay flat, so that a build of many
// inks takes bounded time; the opacity and trap fit still runs.
TEST(qvSpectralReflectanceModelBuilder, ManyInksKeepFlatCorrections) {
    qvSpectralReflectanceModelBuilder b;
    const ModelPtr eight = b.RemoveChannel(Shared().m_StartModel, 8);
    std::vector<qvDeviceCoord> coords = {Mask(8, 0), Mask(8, 0x3), Mask(8, 0x5)};
    for (uint32_t k = 0; k < 8; ++k) coords.push_back(Mask(8, 1u << k));
    const ModelPtr model = b.BuildModel(SpectralChart(eight, coords), {0, 1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_NE(model->GetSpectralOpacityCurve(2).GetYArray(), eight->GetSpectralOpacityCurve(2).GetYArray());
    for (uint32_t e : {0x3u << 6, 0x5u << 5}) {
        for (uint32_t j = 0; j < 8; ++j) {
            EXPECT_EQ(model->GetInkFilmThicknessCorrCurve(j, e).GetYArray(), std::vector<double>(3, 0.0)) << e;
        }
    }
    EXPECT_EQ(b.m_SelectedChannels, std::vector<bool>(8, true));
    EXPECT_TRUE(b.m_FitSpectral);
}

// The last ink's trap becomes the blend of the other inks' traps: with those
// all alike, that trap, whatever the last ink had before.
TEST(qvSpectralReflectanceModelBuilder, TrapOfTheLastInkIsTheOthersBlend) {
    qvSpectralReflectanceModelBuilder b;
    const ModelPtr model = KnownModel();
    const qv1DHermiteInterpolator trap = model->GetTrapCurve(1);
    for (uint32_t c : {1u, 2u, 4u}) model->SetTrapCurve(c, Curve(trap, {0.9, 0.85, 0.95}));
    model->SetTrapCurve(3, Curve(trap, {0.5, 0.5, 0.5}));
    b.m_CorrectionGrid = qvGridIndices(9);
    b.EstimateTrapCurve(model);
    const std::vector<double> y = model->GetTrapCurve(3).GetYArray();
    ASSERT_EQ(y.size(), 3u);
    EXPECT_NEAR(y[0], 0.9, 1e-6);
    EXPECT_NEAR(y[1], 0.85, 1e-6);
    EXPECT_NEAR(y[2], 0.95, 1e-6);
    EXPECT_EQ(b.m_CorrectionGrid.GetNumElements(), 16u);
    EXPECT_EQ(model->GetTrapCurve(1).GetYArray(), (std::vector<double>{0.9, 0.85, 0.95})) << "the others stay";
}

// Lab charts: paper and solids only report 0 and fit nothing; one overprint
// of two solids at exactly 1 runs the whole fit.
TEST(qvSpectralReflectanceModelBuilder, LabChartsFitOnlyWithOverprints) {
    const ModelPtr known = KnownModel();
    const std::vector<qvDeviceCoord> solids = {Mask(4, 0), Mask(4, 1), Mask(4, 2), Mask(4, 4), Mask(4, 8)};
    std::vector<qvDeviceCoord> overprint = solids;
    overprint.push_back(Mask(4, 3));
    struct Case {
        std::vector<qvDeviceCoord> coords;
        std::vector<double> reports;
        bool fitted;
    };
    const Case cases[] = {{solids, {1, 0, 100}, false}, {overprint, {1, 0, 20, 10, 14, 16, 18, 20, 100}, true}};
    qvSpectralConvert convert;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.coords.size());
        std::vector<qvLabTriple> labs;
        for (const qvDeviceCoord& d : c.coords) labs.push_back(convert.ConvertToLab(known->ComputeSpectrum(d)));
        const qvChartData chart = LabChart(c.coords, labs, qvDeviceSpace::CMYKSpace);
        qvSpectralReflectanceModelBuilder b;
        Recorder progress;
        Owner owner;
        owner.run = [&] {
            b.m_ProgressOwner = &owner;
            b.BuildFromLabChart(chart, kOrder);
        };
        owner.BuildForwardModel(chart, progress);
        EXPECT_EQ(progress.seen, c.reports);
        EXPECT_EQ(b.m_Model->GetTrapCurve(1).GetYArray() != std::vector<double>(3, 0.8), c.fitted);
        const qvLabTriple cm = convert.ConvertToLab(b.m_Model->ComputeSpectrum(Mask(4, 3)));
        if (c.fitted) {
            EXPECT_LE(DeltaE00(cm, labs.back()), 0.5);
        }
    }
}

}  // namespace qvSrmBuilderTest
