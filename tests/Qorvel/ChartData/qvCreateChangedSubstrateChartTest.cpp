// Changed-substrate charts on flat spectra, where the spectral ratio and the
// von Kries gain have closed forms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ChartData/qvCreateChangedSubstrateChart.h"
#include "Utilities/qvException.h"

namespace {

struct SubstratePatch {
    std::vector<double> device;
    double reflectance;
};

// Builds a chart of flat spectra on the first one to three of the listed colorants. Each patch
// needs at least as many device values as there are channels, since the copy loop indexes them
// unchecked.
qvCountedPointer<qvSpectralChartData> SubstrateChart(const std::vector<SubstratePatch>& patches,
                                                     uint32_t channels = 2) {
    std::vector<qvColorant> colorants = {qvColorantCyan, qvColorantMagenta, qvColorantYellow};
    colorants.resize(channels);
    std::vector<qvDeviceCoord> coords;
    std::vector<qvStdSpectrum> spectra;
    std::vector<std::string> ids;
    for (const SubstratePatch& p : patches) {
        qvDeviceCoord c(channels);
        for (uint32_t i = 0; i < channels; ++i) c[i] = p.device[i];
        coords.push_back(c);
        spectra.push_back(qvStdSpectrum(p.reflectance));
        // The argument is evaluated before the push, so the ids run from "id0" in patch order.
        ids.push_back("id" + std::to_string(ids.size()));
    }
    auto* chart = new qvSpectralChartData(1);
    EXPECT_TRUE(chart->SetSpectralData(qvDeviceSpace(colorants), coords, spectra));
    static_cast<qvChartData*>(chart)->SetSampleIds(ids);
    return qvCountedPointer<qvSpectralChartData>(chart);
}

// The von Kries function takes base-class pointers, so the spectral charts are converted here
// before each call.
qvCountedPointer<qvChartData> SubstrateAsChart(const qvCountedPointer<qvSpectralChartData>& c) {
    return qvCountedPointer<qvChartData>(c);
}

}  // namespace

TEST(qvCreateChangedSubstrateChart, SpectraScaledByThePaperRatio) {
    // Two paper patches average 0.8.
    const auto source = SubstrateChart({{{0, 0}, 0.7}, {{1, 0}, 0.2}, {{0, 0}, 0.9}, {{0.5, 0.5}, 0.4}});
    const auto newPaper = SubstrateChart({{{0, 0}, 0.6}, {{1, 1}, 0.1}});
    const auto oldPaper = SubstrateChart({{{0, 0}, 0.5}});
    const qvCountedPointer<qvSpectralChartData> none;
    // The ratio is new paper over old paper. Without a substrate the old paper is the source's
    // own: 0.6 / 0.8 = 0.75. With the given one it is 0.6 / 0.5 = 1.2. With the source as its own
    // target it is 0.8 / 0.8 = 1.
    const struct {
        const char* what;
        qvCountedPointer<qvSpectralChartData> substrate, target;
        double ratio;
    } cases[] = {
        {"own paper", none, newPaper, 0.75},
        {"given old substrate", oldPaper, newPaper, 1.2},
        {"same substrate", none, source, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qvCountedPointer<qvSpectralChartData> result;
        ASSERT_EQ(qvCreateChangedSubstrateChart(source, c.substrate, c.target, result), 0);
        const qvChartData& r = *result;
        ASSERT_EQ(r.GetPatchCount(), 4u);
        EXPECT_EQ(r.GetSampleIds(), (std::vector<std::string>{"id0", "id1", "id2", "id3"}));
        // Ids and device values must come through unchanged and in order; only the spectra are
        // scaled. In the first case patch 0 goes from 0.7 to 0.7 * 0.75 = 0.525.
        EXPECT_EQ(r.GetDeviceCoords()[3][0], 0.5);
        const double want[] = {0.7, 0.2, 0.9, 0.4};
        for (uint32_t i = 0; i < 4; ++i)
            for (uint32_t k = 0; k < 36; k += 7) EXPECT_NEAR(result->GetSpectra()[i][k], want[i] * c.ratio, 1e-12);
        EXPECT_NE(r.GetChartText()->find("#This chart generated from changing substrate spectral algorithm.  "
                                         "This header extracted from the original chart file\n"),
                  std::string::npos);
    }
}

TEST(qvCreateChangedSubstrateChart, VonKriesMovesThePaperWhite) {
    const auto source = SubstrateChart({{{0, 0}, 0.8}, {{1, 0}, 0.2}});
    const auto target = SubstrateChart({{{0, 0}, 0.6}});
    // The second round uses the source as its own target, where the gain is one and the paper must
    // stay where it was.
    for (const auto& t : {target, source}) {
        qvCountedPointer<qvChartData> result;
        // The empty braces make a null substrate pointer, so the source's own paper serves as the
        // old white.
        ASSERT_EQ(qvCreateChangedSubstrateChartVonKries(SubstrateAsChart(source), {}, SubstrateAsChart(t), result), 0);
        // The result is a plain chart, not a spectral one: this method works on XYZ values and
        // yields no spectra.
        EXPECT_EQ(dynamic_cast<qvSpectralChartData*>(result.Get()), nullptr);
        const qvXYZ& paper = result->GetXYZValues()[0];
        const qvXYZ& want = static_cast<const qvChartData&>(*t).GetXYZValues()[0];
        EXPECT_NEAR(paper.x, want.x, 1e-9);
        EXPECT_NEAR(paper.y, want.y, 1e-9);
        EXPECT_NEAR(paper.z, want.z, 1e-9);
        // A flat grey scales like its paper.
        const double scale = want.y / static_cast<const qvChartData&>(*source).GetXYZValues()[0].y;
        EXPECT_NEAR(result->GetXYZValues()[1].y, static_cast<const qvChartData&>(*source).GetXYZValues()[1].y * scale,
                    1e-9);
        EXPECT_NE(result->GetChartText()->find("(vonKries method)"), std::string::npos);
    }
}

TEST(qvCreateChangedSubstrateChart, Refusals) {
    // The names count channels, not patches: both charts hold a single paper patch and differ only
    // in their device space.
    const auto two = SubstrateChart({{{0, 0}, 0.8}});
    const auto three = SubstrateChart({{{0, 0, 0}, 0.8}}, 3);
    const auto noPaper = SubstrateChart({{{1, 0}, 0.2}});
    const qvCountedPointer<qvSpectralChartData> none;
    // Each row breaks one precondition. Null charts and channel mismatches give code 27, a chart
    // without a paper patch gives 40015. The wording for a three-channel target depends on whether
    // a substrate was passed: without one the target is compared as the new substrate, with one
    // both substrates are held against the original.
    const struct {
        const char* what;
        qvCountedPointer<qvSpectralChartData> source, substrate, target;
        int32_t code;
        std::string message;
    } cases[] = {
        {"no source", none, none, two, 27, "Original chart was NULL, probably not a spectral chart"},
        {"no target", two, none, none, 27, "New substrate chart was NULL, probably not a spectral chart"},
        {"target channels", two, none, three, 27,
         "Original substrate chart numChannels did not match New substrate chart"},
        {"substrate channels", two, three, two, 27, "Substrate charts numChannels did not match Original chart"},
        {"target channels with substrate", two, two, three, 27,
         "Substrate charts numChannels did not match Original chart"},
        {"no new paper", two, none, noPaper, 40015, "One of the substrate charts had no patches"},
        {"no old paper", noPaper, none, two, 40015, "One of the substrate charts had no patches"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both methods must refuse with the same code and message, so each row runs through the
        // spectral one first and then the von Kries one.
        for (int vonKries = 0; vonKries < 2; ++vonKries) {
            qvCountedPointer<qvSpectralChartData> result;
            qvCountedPointer<qvChartData> plain;
            try {
                if (vonKries)
                    qvCreateChangedSubstrateChartVonKries(SubstrateAsChart(c.source), SubstrateAsChart(c.substrate),
                                                          SubstrateAsChart(c.target), plain);
                else
                    qvCreateChangedSubstrateChart(c.source, c.substrate, c.target, result);
                // Reached only when the call returns normally; without it a missing exception
                // would go unnoticed.
                ADD_FAILURE() << "no exception";
            } catch (const qvException& e) {
                EXPECT_EQ(e.GetCode(), c.code);
                EXPECT_EQ(e.GetMessage(), c.message);
            }
            // Neither output may be set by a refused call. The one not used in this round is empty
            // anyway.
            EXPECT_FALSE(result);
            EXPECT_FALSE(plain);
        }
    }
}
