// The spectral reflectance model rebuilt for new paper and solid colours, and
// given one more separation as a Lab value: the colours met, the rest kept,
// the original model kept, the input untouched; the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "SpectralModels/qvSpectralReflectanceModel.h"
#include "SpectralModels/qvSpectralReflectanceModelBuilder.h"
#include "System/qvMemoryStream.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"
#include "qvTestSupport.h"
#include "qvDictionaryText.h"

namespace {

qvCountedPointer<qvSpectralReflectanceModel> ChartFromModelPress() {
    qvCountedPointer<qvSpectralReflectanceModel> srm(new qvSpectralReflectanceModel(qvDeviceSpace::CMYKSpace));
    std::vector<qvStdSpectrum> solids;
    for (int k = 0; k < 3; ++k) solids.push_back(qvTestSpectrum(0.2 + 0.1 * k, 0.15, 1.7 * k));
    solids.push_back(qvTestSpectrum(0.04, 0.01, 0.0));
    srm->SetPrimarySpectra(qvTestSpectrum(0.86, 0.02, 0.0), solids);
    srm->Update();
    return srm;
}

double ChartFromModelDE(const qvLabTriple& a, const qvLabTriple& b) {
    return std::sqrt((a.L - b.L) * (a.L - b.L) + (a.a - b.a) * (a.a - b.a) + (a.b - b.b) * (a.b - b.b));
}

// Paper and solids as the model predicts them.
void ChartFromModelPrimaries(qvSpectralReflectanceModel& model, qvLabTriple& paper, std::vector<qvLabTriple>& solids) {
    qvSpectralReflectanceModelBuilder builder;
    solids.clear();
    ASSERT_TRUE(builder.ComputePaperAndSolidLabs(model.Clone(), paper, solids));
}

TEST(qvAscfChartFromModel, RebuildMeetsNewColoursAndKeepsTheRest) {
    const qvCountedPointer<qvSpectralReflectanceModel> press = ChartFromModelPress();
    const std::string before = SavedText(*press);
    qvLabTriple paper;
    std::vector<qvLabTriple> solids;
    ChartFromModelPrimaries(*press, paper, solids);
    // The first solid 4 lighter and a little more chromatic.
    std::vector<qvLabTriple> wanted = solids;
    wanted[0].L += 4.0;
    wanted[0].a *= 1.1;
    wanted[0].b *= 1.1;
    qvSpectralReflectanceModelBuilder builder;
    const qvCountedPointer<qvSpectralReflectanceModel> rebuilt =
        builder.RebuildFromPaperAndSolidLabs(press, paper, wanted);
    ASSERT_FALSE(rebuilt.IsEmpty());
    EXPECT_EQ(rebuilt.Get(), builder.m_Model.Get());
    EXPECT_FALSE(rebuilt->GetOriginalSpectralReflectanceModel().IsEmpty());
    qvLabTriple paperAfter;
    std::vector<qvLabTriple> solidsAfter;
    ChartFromModelPrimaries(*rebuilt, paperAfter, solidsAfter);
    EXPECT_LT(ChartFromModelDE(paperAfter, paper), 0.5);
    for (size_t c = 0; c < 4; ++c) {
        SCOPED_TRACE(c);
        EXPECT_LT(ChartFromModelDE(solidsAfter[c], wanted[c]), 1.0);
    }
    // The input model is untouched.
    EXPECT_EQ(SavedText(*press), before);
}

TEST(qvAscfChartFromModel, AddSeparationCarriesTheSolidOntoThePaper) {
    const qvCountedPointer<qvSpectralReflectanceModel> press = ChartFromModelPress();
    // Corrections of the test's own at the paper node and at two overprints,
    // so that each one carried over shows.
    for (uint32_t u : {0u, 3u, 15u}) {
        for (uint32_t j = 0; j < 4; ++j) {
            qv1DHermiteInterpolator curve;
            curve.SetKnots({0.0, 0.5, 1.0}, {0.0, 0.45 + 0.01 * j + 0.001 * u, 1.0});
            press->SetInkFilmThicknessCorrCurve(j, u, curve);
        }
    }
    qvLabTriple paper;
    std::vector<qvLabTriple> solids;
    ChartFromModelPrimaries(*press, paper, solids);
    // An orange measured on a paper of half the model paper's XYZ: carried
    // over, it is twice the measured XYZ.
    qvSpectralReflectanceModelBuilder builder;
    const qvXYZ paperXYZ = builder.m_LabConvert.ConvertLabtoXYZ(paper);
    const qvXYZ half(paperXYZ.x / 2, paperXYZ.y / 2, paperXYZ.z / 2);
    qvLabTriple orange;
    orange.L = 65.0;
    orange.a = 45.0;
    orange.b = 60.0;
    const qvXYZ orangeXYZ = builder.m_LabConvert.ConvertLabtoXYZ(orange);
    const qvXYZ measured(orangeXYZ.x / 2, orangeXYZ.y / 2, orangeXYZ.z / 2);
    const qvCountedPointer<qvSpectralReflectanceModel> added =
        builder.AddSeparation(press, builder.m_LabConvert.ConvertXYZtoLab(measured), builder.m_LabConvert.ConvertXYZtoLab(half));
    ASSERT_EQ(added->GetNumChannels(), 5u);
    qvLabTriple paperAfter;
    std::vector<qvLabTriple> solidsAfter;
    ChartFromModelPrimaries(*added, paperAfter, solidsAfter);
    ASSERT_EQ(solidsAfter.size(), 5u);
    EXPECT_LT(ChartFromModelDE(paperAfter, paper), 1.0);
    for (size_t c = 0; c < 4; ++c) EXPECT_LT(ChartFromModelDE(solidsAfter[c], solids[c]), 1.0) << c;
    EXPECT_LT(ChartFromModelDE(solidsAfter[4], orange), 1.0);
    // The original is the input model; its corrections carry over.
    const qvCountedPointer<qvSpectralReflectanceModel> original = added->GetOriginalSpectralReflectanceModel();
    ASSERT_FALSE(original.IsEmpty());
    EXPECT_EQ(original->GetNumChannels(), 4u);
    // The first channel is the highest bit of an overprint's index: the
    // four-ink overprint u is the five-ink overprint 2u, the new ink absent.
    for (uint32_t u : {0u, 3u, 5u, 15u}) {
        for (uint32_t j = 0; j < 4; ++j) {
            EXPECT_EQ(added->GetInkFilmThicknessCorrCurve(j, 2 * u).GetYArray(),
                      original->GetInkFilmThicknessCorrCurve(j, u).GetYArray())
                << j << " " << u;
        }
    }
    EXPECT_EQ(added->GetInkFilmThicknessCorrCurve(2, 0).GetYArray(), (std::vector<double>{0.0, 0.45 + 0.01 * 2, 1.0}));
    EXPECT_EQ(added->GetInkFilmThicknessCorrCurve(3, 30).GetYArray(), (std::vector<double>{0.0, 0.45 + 0.01 * 3 + 0.001 * 15, 1.0}));
}

TEST(qvAscfChartFromModel, Refusals) {
    const qvCountedPointer<qvSpectralReflectanceModel> press = ChartFromModelPress();
    qvSpectralReflectanceModelBuilder builder;
    qvLabTriple lab;
    lab.L = 50.0;
    lab.a = lab.b = 0.0;
    // One solid short of the channels.
    EXPECT_THROW(builder.MakePrimaryChart(qvDeviceSpace::CMYKSpace, lab, {lab, lab, lab}), qvFileFormatException);
    // A chart of more channels than the model.
    qvChartData five = builder.MakePrimaryChart(qvDeviceSpace(5), lab, std::vector<qvLabTriple>(5, lab));
    qvChartData out;
    try {
        builder.MakeChartFromModel(press, five, lab, lab, out);
        ADD_FAILURE() << "no refusal";
    } catch (const qvArgumentInvalidException& e) {
        EXPECT_NE(e.GetDescription().find("uNumChannelsChart > uNumChannelsProfile"), std::string::npos);
    }
    // A measured paper of XYZ 0 carries nothing.
    qvLabTriple black;
    black.L = black.a = black.b = 0.0;
    EXPECT_THROW(builder.AddSeparation(press, lab, black), qvArgumentInvalidException);
}

}  // namespace
