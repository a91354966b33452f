// CxF data in the spectral reflectance model builder: reading one ink's
// measurements (one object, or a spot-ink characterisation with tints on the
// substrate and over black), refitting a channel from them, restoring the
// black under the refitted ink and adding the ink as a new channel. The CxF
// files are written here from a known five-ink press.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "ChartReaders/qvCXFFile.h"
#include "CxFTestFiles.h"
#include "ColorSpaces/qvCIELabConvert.h"
#include "ColorSpaces/qvDistanceMeasure.h"
#include "ColorSpaces/qvSpectralConvert.h"
#include "AscfModel/qvAscfModelBuilder.h"
#include "SpectralModels/qvSpectralReflectanceModel.h"
#include "SpectralModels/qvSpectralReflectanceModelBuilder.h"
#include "Utilities/qvException.h"
#include "qvFograWedge.h"

namespace qvAscfCxFTest {

using namespace qvCxFTestFiles;

typedef qvCountedPointer<qvSpectralReflectanceModel> Srm;

qvDeviceCoord Coord(std::initializer_list<double> values) {
    qvDeviceCoord d(static_cast<uint32_t>(values.size()));
    uint32_t i = 0;
    for (double v : values) d[i++] = v;
    return d;
}

Srm Press(uint32_t channels) {
    qvStdSpectrum paper;
    std::vector<qvStdSpectrum> solids;
    PressSpectra(paper, solids);
    solids.resize(channels);
    const std::vector<qvColorant> inks = {qvColorantCyan, qvColorantMagenta, qvColorantYellow, qvColorantBlack,
                                          qvColorantOrange};
    Srm m(new qvSpectralReflectanceModel(qvDeviceSpace(std::vector<qvColorant>(inks.begin(), inks.begin() + channels))));
    m->SetPrimarySpectra(paper, solids);
    return m;
}

// Laid down in channel order, so black is printed last.
const Srm& Cmyk() {
    static const Srm model = [] {
        const Srm m = Press(4);
        m->SetLaydownIndexToDevCoordIndex({0, 1, 2, 3, 4});
        return m;
    }();
    return model;
}

// The orange ink printed with the known press: paper, tints and solid on
// the substrate, and the same over solid black.
const Srm& Truth() {
    static const Srm model = Press(5);
    return model;
}

std::vector<Patch> InkPatches(bool overBlack, const std::vector<double>& tints = {0, 10, 25, 40, 55, 70, 85, 100}) {
    std::vector<Patch> patches;
    for (double black : {0.0, 1.0}) {
        if (black == 1.0 && !overBlack) break;
        for (double t : tints) {
            const qvStdSpectrum s = Truth()->ComputeSpectrum(Coord({0, 0, 0, black, t / 100.0}));
            patches.push_back({black, t, s, LabOf(s)});
        }
    }
    return patches;
}

qvCountedPointer<CXFFile> Parse(const std::string& text) {
    qvCountedPointer<CXFFile> file(new CXFFile());
    std::string buffer = text;
    buffer.push_back('\0');
    EXPECT_EQ(file->Parse(buffer.data(), buffer.size()), 0);
    return file;
}

double DeltaE(const qvStdSpectrum& x, const qvStdSpectrum& y) {
    qvSpectralConvert convert;
    const qvLabTriple a = convert.SpectralToLab(x);
    const qvLabTriple b = convert.SpectralToLab(y);
    return qvDeltaE2000Distance().Distance(a, b);
}

double MaxDifference(const qvStdSpectrum& x, const qvStdSpectrum& y) {
    double d = 0.0;
    for (uint32_t j = 0; j < 36; ++j) d = std::max(d, std::fabs(x[j] - y[j]));
    return d;
}

uint32_t Position(const Srm& m, uint32_t channel) {
    const std::vector<uint32_t> order = m->GetLaydownIndexToDevCoordIndex();
    for (uint32_t p = 1; p < order.size(); ++p) {
        if (order[p] == channel + 1) return p;
    }
    return 0;
}

template <class E>
std::string Message(const std::function<void()>& call) {
    try {
        call();
    } catch (const E& e) {
        return e.GetMessage();
    }
    return "(nothing raised)";
}

// A version-0 file: the object becomes the ink solid, an assumed paper of
// Lab (95, 0, 0) its paper, and both move onto the model's paper.
TEST(qvAscfCxF, ObjectCollectionMovesOntoModelPaper) {
    const qvStdSpectrum ink = Truth()->ComputeSpectrum(Coord({0, 0, 0, 0, 1}));
    const qvCountedPointer<CXFFile> file = Parse(ObjectFile({Values(LabOf(ink))}));
    qvSpectralReflectanceModelBuilder b;
    ASSERT_TRUE(b.LoadCxFMeasurements(*file, Cmyk(), false));
    ASSERT_EQ(b.m_CxFDeviceCoords.size(), 2u);
    EXPECT_TRUE(b.m_CxFDeviceCoords[0] == Coord({0, 0, 0, 0, 1}));
    EXPECT_TRUE(b.m_CxFDeviceCoords[1] == Coord({0, 0, 0, 0, 0}));
    EXPECT_TRUE(b.m_CxFSpectra.empty());
    EXPECT_EQ(b.m_SpotColorName, "Orange");
    qvSpectralConvert convert;
    const qvXYZ modelPaper = convert.SpectralToXYZ(Cmyk()->ComputeSpectrum(qvDeviceCoord(4)));
    qvLabTriple assumed;
    assumed.L = 95.0;
    assumed.a = assumed.b = 0.0;
    const qvXYZ from = b.m_LabConvert.LabtoXYZ(assumed);
    const qvXYZ paper = b.m_LabConvert.LabtoXYZ(b.m_CxFLabs[1]);
    EXPECT_NEAR(paper.x, modelPaper.x, 1e-9);
    EXPECT_NEAR(paper.z, modelPaper.z, 1e-9);
    const qvXYZ measured = convert.SpectralToXYZ(ink);
    const qvXYZ moved = b.m_LabConvert.LabtoXYZ(b.m_CxFLabs[0]);
    EXPECT_NEAR(moved.y, measured.y * modelPaper.y / from.y, 1e-6);
    // Kept on its own paper, nothing moves.
    ASSERT_TRUE(b.LoadCxFMeasurements(*file, Cmyk(), true));
    EXPECT_NEAR(b.m_CxFLabs[1].L, 95.0, 1e-12);
}

// Files neither reader accepts: no model, nothing raised, the input unchanged.
TEST(qvAscfCxF, RefusedFiles) {
    const std::vector<Patch> patches = InkPatches(true);
    const qvStdSpectrum ink = patches[7].spectrum;
    std::string unknown = SpotFile(patches, true);
    unknown.replace(unknown.find("ObjectRef='p3'"), 14, "ObjectRef='q3'");
    std::string coarse = SpotFile(patches, true);
    coarse.replace(coarse.find("Increment='10'"), 14, "Increment='20'");
    std::string missingLab = SpotFile(patches, false);
    missingLab.replace(missingLab.find("<ColorCIELab>"), missingLab.find("</ColorCIELab>") + 14 - missingLab.find("<ColorCIELab>"), "");
    std::string nan = SpotFile(patches, false);
    nan.replace(nan.find("<L>") + 3, nan.find("</L>") - nan.find("<L>") - 3, "nan");
    std::string noName = SpotFile(patches, true);
    noName.replace(noName.find(" SpotInkName='Orange'"), 21, "");
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"two objects", ObjectFile({Values(LabOf(ink)), Values(LabOf(ink))})},
        {"object without colour", ObjectFile({"<ColorValues/>"})},
        {"a measurement of no object", unknown},
        {"spectra every 20 nm", coarse},
        {"a patch without Lab", missingLab},
        {"no spot-ink name", noName},
    };
    // A Lab value that is not a number does not get past the reader.
    {
        CXFFile refused;
        std::string buffer = nan;
        buffer.push_back('\0');
        EXPECT_EQ(refused.Parse(buffer.data(), buffer.size()), 27);
    }
    const std::vector<double> before = {Cmyk()->ComputeSpectrum(Coord({0, 1, 0, 0}))[20]};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const qvCountedPointer<CXFFile> file = Parse(c.text);
        qvSpectralReflectanceModelBuilder b;
        Srm result;
        EXPECT_NO_THROW(result = b.UpdateFromCxF(Cmyk(), *file, 1, false));
        EXPECT_TRUE(result.IsEmpty());
        EXPECT_TRUE(b.AddChannelFromCxF(Cmyk(), *file, false).IsEmpty());
    }
    EXPECT_EQ(Cmyk()->ComputeSpectrum(Coord({0, 1, 0, 0}))[20], before[0]);
}

// A spectral spot-ink file on the substrate: the refitted channel takes the
// measured solid (on the model's paper) and the ink's name; other channels,
// and the model handed in, stay.
TEST(qvAscfCxF, SpectralRefitOnSubstrate) {
    const std::vector<Patch> patches = InkPatches(false);
    const qvCountedPointer<CXFFile> file = Parse(SpotFile(patches, true));
    const qvStdSpectrum cyan = Cmyk()->ComputeSpectrum(Coord({1, 0, 0, 0}));
    const qvStdSpectrum magenta = Cmyk()->ComputeSpectrum(Coord({0, 1, 0, 0}));
    qvSpectralReflectanceModelBuilder b;
    const Srm refit = b.UpdateFromCxF(Cmyk(), *file, 1, false);
    ASSERT_FALSE(refit.IsEmpty());
    EXPECT_EQ(refit->GetDeviceSpace().GetColorantName(1), "Orange");
    EXPECT_EQ(refit->GetDeviceSpace().GetColorant(1), qvColorantMagenta);
    EXPECT_LT(MaxDifference(refit->ComputeSpectrum(Coord({0, 1, 0, 0})), patches.back().spectrum), 1e-6);
    EXPECT_LT(MaxDifference(refit->ComputeSpectrum(Coord({1, 0, 0, 0})), cyan), 1e-6);
    EXPECT_FALSE(refit->GetOriginalSpectralReflectanceModel().IsEmpty());
    EXPECT_EQ(b.m_CxFDeviceCoords.size(), patches.size());
    EXPECT_EQ(Cmyk()->ComputeSpectrum(Coord({0, 1, 0, 0})), magenta);
    EXPECT_EQ(Cmyk()->GetDeviceSpace().GetColorantName(1), qvDeviceSpace::CMYKSpace.GetColorantName(1));

    // Without the paper patch the model's paper stands in; without the solid
    // the refit is refused with the measurement's name.
    std::vector<Patch> noPaper(patches.begin() + 1, patches.end());
    EXPECT_FALSE(b.UpdateFromCxF(Cmyk(), *Parse(SpotFile(noPaper, true)), 1, false).IsEmpty());
    std::vector<Patch> noSolid(patches.begin(), patches.end() - 1);
    for (bool spectra : {true, false}) {
        EXPECT_EQ(Message<qvArgumentInvalidException>(
                      [&] { b.UpdateFromCxF(Cmyk(), *Parse(SpotFile(noSolid, spectra)), 1, false); }),
                  "Missing ink measurement in data");
    }
    // A black paper carries no ink: refused when kept as measured, the file
    // refused when moved onto the model's paper.
    std::vector<Patch> blackPaper = patches;
    blackPaper[0].lab = qvLabTriple();
    EXPECT_EQ(Message<qvArgumentInvalidException>(
                  [&] { b.UpdateFromCxF(Cmyk(), *Parse(SpotFile(blackPaper, false)), 1, true); }),
              "No paper measurement in data");
    EXPECT_TRUE(b.UpdateFromCxF(Cmyk(), *Parse(SpotFile(blackPaper, false)), 1, false).IsEmpty());
    // Channels outside the model, or a model without black.
    EXPECT_THROW(b.UpdateFromCxF(Cmyk(), *file, 4, false), qvArgumentOutOfRangeException);
    EXPECT_THROW(b.UpdateFromCxF(Srm(new qvSpectralReflectanceModel(qvDeviceSpace(3))), *file, 0, false),
                 qvArgumentOutOfRangeException);
}

// Over black: the ink is laid down over its base and its opacity fitted, so
// the model meets the ink over black. The refitted magenta lies under black
// in the model: the laydown swaps, and the freed opacity must be the ink's.
TEST(qvAscfCxF, RefitOverBlack) {
    const std::vector<Patch> patches = InkPatches(true);
    const qvStdSpectrum overBlack = patches.back().spectrum;
    const Srm blackFirst = Press(4);
    ASSERT_LT(Position(Cmyk(), 1), Position(Cmyk(), 3));
    ASSERT_GT(Position(blackFirst, 1), Position(blackFirst, 3));
    for (const Srm& model : {Cmyk(), blackFirst}) {
        for (bool spectra : {true, false}) {
            const std::string name = std::string(spectra ? "spectra" : "Lab values") +
                                     (model == blackFirst ? ", black first" : ", black last");
            SCOPED_TRACE(name);
            qvSpectralReflectanceModelBuilder b;
            const Srm onSubstrate = b.UpdateFromCxF(model, *Parse(SpotFile(InkPatches(false), spectra)), 1, false);
            const double before = DeltaE(onSubstrate->ComputeSpectrum(Coord({0, 1, 0, 1})), overBlack);
            const Srm refit = b.UpdateFromCxF(model, *Parse(SpotFile(patches, spectra)), 1, false);
            ASSERT_FALSE(refit.IsEmpty());
            EXPECT_GT(Position(refit, 1), Position(refit, 3));
            const double after = DeltaE(refit->ComputeSpectrum(Coord({0, 1, 0, 1})), overBlack);
            std::printf("ink over black, %s: dE00 %.3f without the fit, %.3f after it\n", name.c_str(), before,
                        after);
            EXPECT_LT(after, 1.0);
            EXPECT_LT(after, std::max(0.01, 0.5 * before));
            // The chart of the fit holds no tints.
            EXPECT_EQ(b.m_Chart.GetPatchCount(), 4u);
            EXPECT_LT(DeltaE(refit->ComputeSpectrum(Coord({0, 0, 0, 1})), patches[8].spectrum), 1.0);
        }
    }
}

// A transparent ink added as a fifth channel of the ASCF model, from eleven
// tints on the substrate and eleven over black (each the model's black
// solid times the tint's colour on the paper, in XYZ), to the test press
// and to the model fitted to FOGRA39L: the ink is fitted again over the
// black it is printed on, opacity and trap, so the added channel meets both.
// Over black the worst tint is some 0.55 dE00 on the test press and 1.1 on
// FOGRA39L's model; with the trap refitted but the opacity left as fitted on
// the substrate, 0.86 and 8.2. The bounds lie between.
TEST(qvAscfCxF, AddedTransparentInkMeetsItsTintsOverBlack) {
    const qvCountedPointer<qvAscfModel> truth = AscfPress(5);
    const std::vector<double> levels = {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100};
    struct Case {
        const char* name;
        qvCountedPointer<qvForwardModel> model;
        double overBlackBound;
    };
    std::vector<Case> cases = {{"test press", qvCountedPointer<qvForwardModel>(AscfPress(4)), 0.7}};
    const qvCountedPointer<qvForwardModel> fogra = qvTestFograModel();
    if (!fogra.IsEmpty()) cases.push_back({"FOGRA39L fit", fogra->Clone(), 2.0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Patch> tints = ModelPatches(*truth, 4, false, levels);
        qvLabTriple paperLab, blackLab;
        ASSERT_TRUE(c.model->Evaluate(Coord({0, 0, 0, 0}), paperLab));
        ASSERT_TRUE(c.model->Evaluate(Coord({0, 0, 0, 1}), blackLab));
        AddTintsOverBlack(tints, paperLab, blackLab);
        qvAscfModelBuilder builder;
        const qvCountedPointer<qvForwardModel> added =
            builder.AddCxFChannel(c.model, *Parse(SpotFile(tints, false)), true, nullptr);
        ASSERT_FALSE(added.IsEmpty());
        ASSERT_EQ(added->GetNumChannels(), 5u);
        double substrate = 0.0, overBlack = 0.0;
        for (const Patch& p : tints) {
            qvLabTriple ink;
            ASSERT_TRUE(added->Evaluate(Coord({0, 0, 0, p.black, p.tint / 100.0}), ink));
            const double e = qvDeltaE2000Distance().Distance(ink, p.lab);
            double& worst = p.black == 1.0 ? overBlack : substrate;
            worst = std::max(worst, e);
        }
        std::printf("%s, transparent ink added: substrate max dE00 %.3f, over black max %.3f\n", c.name, substrate,
                    overBlack);
        EXPECT_LE(substrate, 1.0);
        EXPECT_LE(overBlack, c.overBlackBound);
    }
}

// The black under a refitted ink comes back from the refit's input model:
// its solid, its trap curve and a laydown before the ink.
TEST(qvAscfCxF, RestoreBlackBackground) {
    const std::vector<Patch> patches = InkPatches(true);
    qvSpectralReflectanceModelBuilder b;
    const Srm refit = b.UpdateFromCxF(Cmyk(), *Parse(SpotFile(patches, true)), 1, false);
    ASSERT_FALSE(refit.IsEmpty());
    // The refit laid black first; give it back the input's order to see the
    // restoration lay it down before the ink again.
    std::vector<uint32_t> order = refit->GetLaydownIndexToDevCoordIndex();
    const Srm shuffled = refit->Clone();
    std::swap(order[Position(refit, 1)], order[Position(refit, 3)]);
    shuffled->SetLaydownIndexToDevCoordIndex(order);
    ASSERT_LT(Position(shuffled, 1), Position(shuffled, 3));
    const Srm restored = b.RestoreBlackBackground(shuffled, 1, false);
    ASSERT_FALSE(restored.IsEmpty());
    EXPECT_LT(MaxDifference(restored->ComputeSpectrum(Coord({0, 0, 0, 1})), Cmyk()->ComputeSpectrum(Coord({0, 0, 0, 1}))),
              1e-9);
    EXPECT_EQ(restored->GetTrapCurve(4).GetYArray(), Cmyk()->GetTrapCurve(4).GetYArray());
    EXPECT_EQ(Position(restored, 3), Position(shuffled, 1));
    EXPECT_EQ(Position(restored, 1), Position(shuffled, 3));
    EXPECT_LT(MaxDifference(restored->ComputeSpectrum(Coord({0, 1, 0, 0})), patches[7].spectrum), 1e-6);

    // Without an ink over black the refitted model comes back as it is; a
    // model that keeps no original gives nothing.
    qvSpectralReflectanceModelBuilder s;
    const Srm substrate = s.UpdateFromCxF(Cmyk(), *Parse(SpotFile(InkPatches(false), true)), 1, false);
    const Srm same = s.RestoreBlackBackground(substrate, 1, false);
    EXPECT_EQ(same->ComputeSpectrum(Coord({0, 1, 0, 1})), substrate->ComputeSpectrum(Coord({0, 1, 0, 1})));
    EXPECT_TRUE(b.RestoreBlackBackground(Cmyk(), 1, false).IsEmpty());
}

// A fifth channel from the CxF ink: the given channels and paper stay (or,
// keeping the measured paper, move onto it), the ink comes last with its
// name, and the model's original is the given one.
TEST(qvAscfCxF, AddChannel) {
    const std::vector<Patch> patches = InkPatches(true);
    for (bool spectra : {true, false}) {
        SCOPED_TRACE(spectra ? "spectra" : "Lab values");
        qvSpectralReflectanceModelBuilder b;
        const Srm added = b.AddChannelFromCxF(Cmyk(), *Parse(SpotFile(patches, spectra, "Pantone 151 C")), false);
        ASSERT_FALSE(added.IsEmpty());
        ASSERT_EQ(added->GetNumChannels(), 5u);
        EXPECT_EQ(added->GetDeviceSpace().GetColorantName(4), "Pantone 151 C");
        EXPECT_EQ(added->GetDeviceSpace().GetColorant(0), qvColorantCyan);
        for (uint32_t c = 0; c < 4; ++c) {
            qvDeviceCoord d4(4), d5(5);
            d4[c] = d5[c] = 1.0;
            EXPECT_LT(MaxDifference(added->ComputeSpectrum(d5), Cmyk()->ComputeSpectrum(d4)), 1e-9) << c;
        }
        EXPECT_LT(DeltaE(added->ComputeSpectrum(Coord({0, 0, 0, 0, 1})), patches[7].spectrum), spectra ? 1e-6 : 1.0);
        ASSERT_FALSE(added->GetOriginalSpectralReflectanceModel().IsEmpty());
        EXPECT_EQ(added->GetOriginalSpectralReflectanceModel()->GetNumChannels(), 4u);
    }
    // Keeping the measured paper: a paper of 90 % gives the model that paper.
    std::vector<Patch> dim = patches;
    for (Patch& p : dim) {
        p.spectrum = 0.9 * p.spectrum;
        p.lab = LabOf(p.spectrum);
    }
    qvSpectralReflectanceModelBuilder b;
    const Srm kept = b.AddChannelFromCxF(Cmyk(), *Parse(SpotFile(dim, true)), true);
    EXPECT_LT(MaxDifference(kept->ComputeSpectrum(qvDeviceCoord(5)), dim[0].spectrum), 1e-9);
    EXPECT_LT(MaxDifference(kept->ComputeSpectrum(Coord({1, 0, 0, 0, 0})),
                            0.9 * Cmyk()->ComputeSpectrum(Coord({1, 0, 0, 0}))),
              1e-9);

    // Patches without paper or solid; a model that is full.
    EXPECT_EQ(Message<qvArgumentInvalidException>([&] {
                  b.AddChannelFromCxF(Cmyk(), *Parse(SpotFile({patches.begin() + 1, patches.end()}, true)), false);
              }),
              "No paper measurement in data");
    EXPECT_EQ(Message<qvArgumentInvalidException>([&] {
                  b.AddChannelFromCxF(Cmyk(), *Parse(SpotFile({patches.begin(), patches.begin() + 7}, true)), false);
              }),
              "Missing ink measurement in data");
    const Srm full(new qvSpectralReflectanceModel(qvDeviceSpace(15)));
    EXPECT_THROW(b.AddChannelFromCxF(full, *Parse(SpotFile(patches, true)), false), qvArgumentOutOfRangeException);
}

// Keeping the measured paper: with spectra the model takes the measured
// paper and its other solids move onto it; with Lab values only the model
// keeps its paper and the ink is moved onto it. A refit of black itself
// lays channel 2 under it.
TEST(qvAscfCxF, KeptPaperAndRefitOfBlack) {
    std::vector<Patch> dim = InkPatches(true);
    for (Patch& p : dim) {
        p.spectrum = 0.9 * p.spectrum;
        p.lab = LabOf(p.spectrum);
    }
    const qvStdSpectrum paper = Cmyk()->ComputeSpectrum(qvDeviceCoord(4));
    qvSpectralReflectanceModelBuilder b;
    const Srm spectral = b.UpdateFromCxF(Cmyk(), *Parse(SpotFile(dim, true)), 1, true);
    ASSERT_FALSE(spectral.IsEmpty());
    EXPECT_LT(MaxDifference(spectral->ComputeSpectrum(qvDeviceCoord(4)), dim[0].spectrum), 1e-9);
    EXPECT_LT(MaxDifference(spectral->ComputeSpectrum(Coord({1, 0, 0, 0})),
                            0.9 * Cmyk()->ComputeSpectrum(Coord({1, 0, 0, 0}))),
              1e-9);
    EXPECT_LT(MaxDifference(spectral->ComputeSpectrum(Coord({0, 1, 0, 0})), dim[7].spectrum), 1e-9);
    const Srm lab = b.UpdateFromCxF(Cmyk(), *Parse(SpotFile(dim, false)), 1, true);
    ASSERT_FALSE(lab.IsEmpty());
    EXPECT_LT(MaxDifference(lab->ComputeSpectrum(qvDeviceCoord(4)), paper), 1e-9);
    // The ink, 90 % of the press's on a paper of 90 %, is the press's ink on
    // the model's paper.
    EXPECT_LT(DeltaE(lab->ComputeSpectrum(Coord({0, 1, 0, 0})), InkPatches(false)[7].spectrum), 1.0);

    const Srm black = b.UpdateFromCxF(Cmyk(), *Parse(SpotFile(InkPatches(true), true)), 3, false);
    ASSERT_FALSE(black.IsEmpty());
    EXPECT_LT(Position(black, 2), Position(black, 3));
}

// ---------------------------------------------------------------------------
// The ASCF builder's update of a separation and its added channel.

const std::vector<double> kTints = {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100};

// Six tints or more refit the separation's curves and make the result its
// own original; fewer take the parameters back from the original, which
// stays the input. Either way the input model is untouched.
TEST(qvAscfCxF, UpdateFromTintsOrFromTheOriginal) {
    const qvCountedPointer<qvAscfModel> input = AscfPress(4);
    const qvCountedPointer<qvAscfModel> drifted = AscfPress(4, 1.15);
    const double gain = input->GetDotGain(1);
    const struct {
        const char* name;
        std::vector<double> tints;
        bool refits;
    } cases[] = {{"eleven tints", kTints, true}, {"paper and solid", {0, 100}, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const qvCountedPointer<CXFFile> file = Parse(SpotFile(ModelPatches(*drifted, 0, true, c.tints), false));
        qvAscfModelBuilder b;
        int32_t s = 0;
        const qvCountedPointer<qvForwardModel> result =
            b.CreateUpdatedModelFromCxF(qvCountedPointer<qvForwardModel>(input), *file, s, false, nullptr);
        const auto* ascf = dynamic_cast<const qvAscfModel*>(result.Get());
        ASSERT_NE(ascf, nullptr);
        ASSERT_FALSE(ascf->GetOriginalAscf().IsEmpty());
        // Lab data give a Lab chart; the fourth channel is black at 1.
        EXPECT_TRUE(b.m_SpectralChart.IsEmpty());
        EXPECT_EQ(b.m_Chart->GetPatchCount(), 2 * c.tints.size());
        if (c.refits) {
            EXPECT_NE(ascf->GetDotGain(1), gain);
            EXPECT_EQ(ascf->GetOriginalAscf()->GetDotGain(1), ascf->GetDotGain(1));
            EXPECT_EQ(b.m_CurrentCombination, 8u);
        } else {
            // Blended from the original's inks by similarity to the new solid.
            EXPECT_NEAR(ascf->GetDotGain(1), gain, 0.01);
            EXPECT_EQ(ascf->GetOriginalAscf()->GetDotGain(1), gain);
        }
        EXPECT_EQ(input->GetDotGain(1), gain);
        EXPECT_TRUE(input->GetOriginalAscf().IsEmpty());
    }
}

// Separation 3 is printed over channel 2 (combination 4); device values of
// the chart stay as the file has them while the training patches round to
// 1/255; spectra make a spectral chart; separations outside the model and
// models without black are refused.
TEST(qvAscfCxF, UpdateEdges) {
    const qvCountedPointer<qvAscfModel> input = AscfPress(4);
    std::vector<Patch> patches = ModelPatches(*input, 3, true, kTints);
    patches[1].tint = 0.2;   // 0.51 / 255
    patches[2].tint = 0.18;  // 0.459 / 255
    qvAscfModelBuilder b;
    int32_t s = 3;
    b.CreateUpdatedModelFromCxF(qvCountedPointer<qvForwardModel>(input), *Parse(SpotFile(patches, false)), s, false,
                                nullptr);
    EXPECT_EQ(b.m_CurrentCombination, 4u);
    EXPECT_NEAR(b.m_Chart->GetDeviceCoords()[1][3], 0.002, 1e-15);
    EXPECT_EQ(b.m_TrainingPatches[1][3], 1.0 / 255.0);
    EXPECT_EQ(b.m_TrainingPatches[2][3], 0.0);

    std::vector<Patch> spectral = InkPatches(true);
    qvAscfModelBuilder c;
    s = 1;
    c.CreateUpdatedModelFromCxF(qvCountedPointer<qvForwardModel>(input), *Parse(SpotFile(spectral, true)), s, false,
                                nullptr);
    ASSERT_FALSE(c.m_SpectralChart.IsEmpty());
    EXPECT_EQ(c.m_SpectralChart->GetSpectra().size(), spectral.size());

    const qvCountedPointer<CXFFile> file = Parse(SpotFile(patches, false));
    // A model of fifteen separations takes no more.
    qvAscfModelBuilder full;
    EXPECT_THROW(full.AddCxFChannel(qvCountedPointer<qvForwardModel>(new qvAscfModel(15, qvDeviceSpace(15))), *file,
                                    false, nullptr),
                 qvArgumentOutOfRangeException);
    for (int32_t bad : {-1, 4}) {
        qvAscfModelBuilder d;
        EXPECT_THROW(d.CreateUpdatedModelFromCxF(qvCountedPointer<qvForwardModel>(input), *file, bad, false, nullptr),
                     qvArgumentOutOfRangeException);
    }
    qvAscfModelBuilder e;
    EXPECT_THROW(e.CreateChartFromCxF(*file, 0), qvException);
}

}  // namespace qvAscfCxFTest
