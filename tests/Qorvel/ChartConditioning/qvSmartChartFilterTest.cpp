// The smart chart filter: replicate cleaning and the model comparison on
// charts with a stated model, the chart it writes, refused input, and three
// noisy sheets of FOGRA39L filtered through an ASCF model of their average
// (a reduced chart unless QV_ASCF_FIT_FULL is set).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "ChartConditioning/qvSmartChartFilter.h"
#include "ChartData/qvCreateAveragedChart.h"
#include "ChartReaders/qvCGATSReader.h"
#include "ColorSpaces/qvDeviceSpace.h"
#include "Utilities/qvException.h"
#include "Utilities/qvPath.h"
#include "qvTestSupport.h"

namespace {

const auto Cmyk = qvTestCmyk;

double DeltaE(const qvLabTriple& x, const qvLabTriple& y) {
    return std::sqrt((x.L - y.L) * (x.L - y.L) + (x.a - y.a) * (x.a - y.a) + (x.b - y.b) * (x.b - y.b));
}

qvCountedPointer<qvChartData> Chart(const std::vector<qvDeviceCoord>& coords, const std::vector<qvLabTriple>& labs) {
    qvCountedPointer<qvChartData> chart(new qvChartData());
    EXPECT_TRUE(chart->SetLabData(qvDeviceSpace::CMYKSpace, coords, labs));
    return chart;
}

// Predicts a stated Lab per device value; NaN for any other.
class StatedModel : public qvForwardModel {
public:
    // The two lists run in parallel: labs[i] is the prediction for coords[i], so labs must be at
    // least as long.
    StatedModel(std::vector<qvDeviceCoord> coords, std::vector<qvLabTriple> labs)
        : qvForwardModel(qvDeviceSpace::CMYKSpace, qvConnectSpace(qvConnectSpace::kLabSignature)),
          coords_(std::move(coords)), labs_(std::move(labs)) {}
    bool Evaluate(const qvDeviceCoord& d, qvLabTriple& lab) override {
        // A device value without an entry leaves NaN in all three components while the call still
        // returns true, so the filter can learn of a missing prediction only from the numbers. The
        // match is exact, so the filter has to pass on the chart's own device values unchanged;
        // with duplicate entries the last one counts.
        const double nan = std::numeric_limits<double>::quiet_NaN();
        lab = {nan, nan, nan};
        for (size_t i = 0; i < coords_.size(); ++i) {
            if (coords_[i] == d) lab = labs_[i];
        }
        return true;
    }

private:
    std::vector<qvDeviceCoord> coords_;
    std::vector<qvLabTriple> labs_;
};

// A chart that refuses new Lab values.
class RefusingChart : public qvChartData {
public:
    explicit RefusingChart(const qvChartData& chart) : qvChartData(chart) {}
    using qvChartData::SetLabData;
    // This override would hide any other SetLabData of the base, so the using declaration brings
    // them back. The copy made by the constructor keeps its data; only writing Lab values through
    // this overload fails.
    bool SetLabData(const qvDeviceSpace&, const std::vector<qvDeviceCoord>&, const std::vector<qvLabTriple>&) override {
        return false;
    }
};

// The filter with a stated model in place of the ASCF build.
class StatedFilter : public qvSmartChartFilter {
public:
    StatedFilter(const qvCountedPointer<qvForwardModel>& stated, bool refuse = false)
        : stated_(stated), refuse_(refuse) {}
    // Needs the averaged chart in result and reports failure without it; otherwise it hands the
    // stated model to the filter.
    bool BuildModel() override {
        if (result.IsEmpty()) return false;
        model = stated_;
        // The refusing copy has to go in here: the averaged chart exists by now and the filtered
        // values are not yet written back, so the refusal hits that last step. The copy is made
        // from the old chart before the pointer lets go of it.
        if (refuse_) result = qvCountedPointer<qvChartData>(new RefusingChart(*result));
        return true;
    }

private:
    qvCountedPointer<qvForwardModel> stated_;
    bool refuse_;
};

void ExpectLab(const qvLabTriple& got, const qvLabTriple& want, double tolerance = 1e-9) {
    EXPECT_NEAR(got.L, want.L, tolerance);
    EXPECT_NEAR(got.a, want.a, tolerance);
    EXPECT_NEAR(got.b, want.b, tolerance);
}

// Four replicates on one sheet; the model predicts the expected value.
TEST(qvSmartChartFilter, ReplicateCleaningExamples) {
    // A replicate goes if it is more than 3 from the mean of its group, lighter and not more
    // chromatic, and the patch is paper or has one or three solids. In the first row the mean is
    // 96.25, so the 100 is 3.75 above it and 95 remains. The cyan row with 58 is off by (2.25,
    // 0.75, 0.75), a distance of about 2.5, and stays in the average. The patches with two or four
    // solids and the tint keep all their replicates.
    const struct {
        const char* what;
        qvDeviceCoord device;
        std::vector<qvLabTriple> labs;
        qvLabTriple expected;
    } rows[] = {
        {"paper 95 95 95 100: the light one goes", Cmyk(0, 0, 0, 0), {{95, 0, 0}, {95, 0, 0}, {95, 0, 0}, {100, 0, 0}},
         {95, 0, 0}},
        {"paper 95 95 95 90: darker, kept", Cmyk(0, 0, 0, 0), {{95, 0, 0}, {95, 0, 0}, {95, 0, 0}, {90, 0, 0}},
         {93.75, 0, 0}},
        {"cyan lighter and more chromatic, kept", Cmyk(1, 0, 0, 0),
         {{55, -37, -50}, {55, -37, -50}, {55, -37, -50}, {60, -40, -54}}, {56.25, -37.75, -51}},
        {"cyan lighter and less chromatic, rejected", Cmyk(1, 0, 0, 0),
         {{55, -37, -50}, {55, -37, -50}, {55, -37, -50}, {60, -34, -46}}, {55, -37, -50}},
        {"cyan within 3 of the mean, kept", Cmyk(1, 0, 0, 0),
         {{55, -37, -50}, {55, -37, -50}, {55, -37, -50}, {58, -36, -49}}, {55.75, -36.75, -49.75}},
        {"two solids (k = 2), kept", Cmyk(1, 1, 0, 0),
         {{25, 20, -45}, {25, 20, -45}, {25, 20, -45}, {30, 20, -45}}, {26.25, 20, -45}},
        {"three solids, rejected", Cmyk(1, 1, 1, 0), {{22, 0, 0}, {22, 0, 0}, {22, 0, 0}, {27, 0, 0}}, {22, 0, 0}},
        {"four solids, kept", Cmyk(1, 1, 1, 1), {{12, 0, 0}, {12, 0, 0}, {12, 0, 0}, {17, 0, 0}}, {13.25, 0, 0}},
        {"a tint, kept", Cmyk(0.5, 0, 0, 0), {{75, -20, -25}, {75, -20, -25}, {75, -20, -25}, {80, -20, -25}},
         {76.25, -20, -25}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const std::vector<qvDeviceCoord> coords(4, r.device);
        // The model predicts the expected value itself, so the comparison with it has nothing to
        // correct and the outcome rests on the cleaning.
        qvCountedPointer<qvForwardModel> model(new StatedModel({r.device}, {r.expected}));
        StatedFilter filter(model);
        const qvCountedPointer<qvChartData> out = filter.Filter({Chart(coords, r.labs)});
        ASSERT_EQ(out->GetPatchCount(), 4u);
        for (const qvLabTriple& lab : out->GetLabValues()) ExpectLab(lab, r.expected);
    }
}

// The model comparison over two sheets of tints. The threshold starts at 10,
// rises by 1 while nothing qualifies, keeps its value for later patches and
// stops at 100; differences that are not numbers leave the cleaned average.
TEST(qvSmartChartFilter, ModelComparison) {
    // Predicted for each patch kind except 'n'. As the sheets differ from it only in a*, the size
    // of a* is the distance that is compared with the threshold.
    const qvLabTriple centre{60, 0, 0};
    // Patch kinds: device value, the two sheets' a*, the model (NaN for "n").
    struct Patch {
        char kind;
        double a1, a2;
    };
    const Patch far{'f', 10.5, 10.5};      // nothing within 10: t becomes 11
    // The candidates are both sheets and their average: 10.5, 0 and 5.25. With t = 10 the first is
    // out and (0 + 5.25) / 2 = 2.625 remains; with t = 11 all three average to 5.25. The patch
    // thus reveals the threshold left by the patches before it.
    const Patch split{'s', 10.5, 0};       // 2.625 at t = 10, 5.25 at t = 11
    const Patch opposite{'o', 12, -12};    // both out, the average in
    const Patch broken{'n', 3, 5};         // no prediction
    const Patch huge{'h', 150, 150};       // nothing within 100
    // Candidates are 120, 0 and 60. A threshold of 100 drops the 120 and gives 30; one above 120
    // would let all three in and give 60.
    const Patch wide{'w', 120, 0};         // 30 at t = 100, 60 beyond
    const struct {
        const char* what;
        std::vector<Patch> patches;
        std::vector<double> expected;
    } rows[] = {
        {"threshold starts at 10", {split}, {2.625}},
        {"t 10 -> 11 for this patch and the later ones", {far, split}, {10.5, 5.25}},
        {"both sheets out, the cleaned average in", {opposite, split}, {0, 2.625}},
        {"no prediction: cleaned average, t stays", {broken, split}, {4, 2.625}},
        {"t stops at 100", {huge, wide}, {150, 30}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<qvDeviceCoord> coords, modelled;
        std::vector<qvLabTriple> sheet1, sheet2, predictions;
        for (size_t i = 0; i < r.patches.size(); ++i) {
            // Every patch gets its own two-ink tint, so there are no replicates or solids and the
            // cleaning leaves the values as they are.
            coords.push_back(Cmyk(0.1 * (i + 1), 0.2, 0, 0));
            sheet1.push_back({60, r.patches[i].a1, 0});
            sheet2.push_back({60, r.patches[i].a2, 0});
            if (r.patches[i].kind != 'n') {
                modelled.push_back(coords.back());
                predictions.push_back(centre);
            }
        }
        StatedFilter filter(qvCountedPointer<qvForwardModel>(new StatedModel(modelled, predictions)));
        const qvCountedPointer<qvChartData> out = filter.Filter({Chart(coords, sheet1), Chart(coords, sheet2)});
        for (size_t i = 0; i < r.expected.size(); ++i) ExpectLab(out->GetLabValues()[i], {60, r.expected[i], 0});
    }
}

TEST(qvSmartChartFilter, SpectralChartsAndChartText) {
    const std::vector<qvDeviceCoord> coords = {Cmyk(0, 0, 0, 0), Cmyk(0.5, 0, 0, 0), Cmyk(1, 0, 0, 0)};
    // Flat spectra of 0.9, 0.6 and 0.3, multiplied by the scale. The scales 1.0 and 0.98 average
    // to 0.99, which makes the expected spectra.
    auto spectral = [&](double scale) {
        std::vector<qvStdSpectrum> spectra;
        for (size_t i = 0; i < coords.size(); ++i) spectra.push_back(qvStdSpectrum(scale * (0.9 - 0.3 * i)));
        qvCountedPointer<qvSpectralChartData> chart(new qvSpectralChartData(1));
        EXPECT_TRUE(chart->SetSpectralData(qvDeviceSpace::CMYKSpace, coords, spectra));
        return chart;
    };
    const qvCountedPointer<qvSpectralChartData> a = spectral(1.0), b = spectral(0.98);
    // The model predicts the mean of the two sheets: every value is kept.
    const qvCountedPointer<qvSpectralChartData> mean = spectral(0.99);
    StatedFilter filter(
        qvCountedPointer<qvForwardModel>(new StatedModel(coords, mean->GetLabValues())));
    const qvCountedPointer<qvChartData> out = filter.Filter({a, b});
    const auto* result = dynamic_cast<const qvSpectralChartData*>(out.Get());
    ASSERT_NE(result, nullptr);
    for (size_t i = 0; i < coords.size(); ++i) {
        for (uint32_t s = 0; s < qvStdSpectrum::kNumSamples; ++s) {
            EXPECT_NEAR(result->GetSpectra()[i][s], mean->GetSpectra()[i][s], 1e-12);
        }
    }
    // A colorimetric first chart filters spectral ones in Lab.
    StatedFilter lab(qvCountedPointer<qvForwardModel>(new StatedModel(coords, mean->GetLabValues())));
    // The kind of the result follows the first chart, so the spectra of the second are not carried
    // over.
    const qvCountedPointer<qvChartData> labOut = lab.Filter({Chart(coords, a->GetLabValues()), b});
    EXPECT_EQ(dynamic_cast<const qvSpectralChartData*>(labOut.Get()), nullptr);

    // The first chart's header, the comment line, the data.
    const std::string text =
        "CGATS.17\nORIGINATOR\t\"first sheet\"\nNUMBER_OF_FIELDS 8\nBEGIN_DATA_FORMAT\n"
        "SAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K LAB_L LAB_A LAB_B\nEND_DATA_FORMAT\nNUMBER_OF_SETS 2\nBEGIN_DATA\n"
        "1 0 0 0 0 95 0 0\n2 100 0 0 0 55 -37 -50\nEND_DATA\n";
    qvCGATSReader reader;
    const qvCountedPointer<qvChartData> first = reader.ReadChartDataFromString(text);
    // A copy of the text, not a reference, so that a header changed in the input would show at the
    // end.
    const std::string before = *first->GetChartText();
    StatedFilter written(qvCountedPointer<qvForwardModel>(
        new StatedModel(first->GetDeviceCoords(), first->GetLabValues())));
    const std::string& out2 = *written.Filter({first, first})->GetChartText();
    const size_t originator = out2.find("ORIGINATOR");
    const size_t comment = out2.find(
        "\n#This chart generated from averaging and filtering several files.  This header extracted from the first "
        "file\n");
    const size_t format = out2.find("BEGIN_DATA_FORMAT");
    EXPECT_LT(originator, comment);
    EXPECT_LT(comment, format);
    // Needed because npos is the largest size_t: without a format section the comparison above
    // would hold all the same.
    EXPECT_NE(format, std::string::npos);
    EXPECT_EQ(*first->GetChartText(), before);
}

TEST(qvSmartChartFilter, RefusedInput) {
    const std::vector<qvDeviceCoord> coords = {Cmyk(0, 0, 0, 0), Cmyk(1, 0, 0, 0)};
    const std::vector<qvLabTriple> labs = {{95, 0, 0}, {55, -37, -50}};
    const qvCountedPointer<qvChartData> chart = Chart(coords, labs);
    qvCountedPointer<qvSpectralChartData> spectral(new qvSpectralChartData(1));
    ASSERT_TRUE(spectral->SetSpectralData(qvDeviceSpace::CMYKSpace, coords,
                                          {qvStdSpectrum(0.9), qvStdSpectrum(0.3)}));
    const qvCountedPointer<qvChartData> shorter = Chart({coords[0]}, {labs[0]});
    const qvCountedPointer<qvChartData> empty(new qvChartData());
    // Code 19 covers a null entry and a colorimetric chart after a spectral one; the opposite
    // order is accepted, as the test above shows. The last row is valid input whose averages
    // cannot be stored, which needs the refusing chart.
    const struct {
        const char* what;
        std::vector<qvCountedPointer<qvChartData>> charts;
        bool refuse;
        int32_t code;
    } rows[] = {
        {"null entry", {chart, qvCountedPointer<qvChartData>()}, false, 19},
        {"spectral, then colorimetric", {spectral, chart}, false, 19},
        {"fewer patches than the first", {chart, shorter}, false, 29},
        {"no patches", {empty}, false, 27},
        {"averages refused by the result", {chart, chart}, true, 24},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        StatedFilter filter(qvCountedPointer<qvForwardModel>(new StatedModel(coords, labs)), r.refuse);
        const auto [code, message] = Failure([&] { filter.Filter(r.charts); });
        EXPECT_EQ(code, r.code) << message;
        if (r.code == 27) {
            EXPECT_EQ(message, "Invalid charts - must contain colorimetric data with correct number of inks");
        }
    }
    EXPECT_EQ(chart->GetLabValues()[1].L, 55.0);
}

// ---------------------------------------------------------------------------
// Three seeded noisy sheets of FOGRA39L through the ASCF model.

const char* const kFogra = "/usr/share/color/icc/FOGRA39L.ti3";

// Only the presence of the variable counts, so even a value of 0 selects the full chart.
bool FullSize() { return std::getenv("QV_ASCF_FIT_FULL") != nullptr; }

// The sheets are made and filtered once for the suite, and the tests only read the static results.
// Patch i means the same patch in clean, in every sheet and in filtered. Without the installed
// data file the suite set-up returns early and SetUp skips each test.
class qvSmartChartFilterFogra : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!std::filesystem::exists(kFogra)) return;
        qvCGATSReader reader;
        const qvCountedPointer<qvChartData> fogra = reader.ReadChartData(qvPath(kFogra));
        // The reduced chart: paper, solids and single-ink tints, and every
        // sixth other row.
        std::vector<qvDeviceCoord> coords;
        for (uint32_t i = 0; i < fogra->GetPatchCount(); ++i) {
            const qvDeviceCoord& d = fogra->GetDeviceCoords()[i];
            uint32_t inked = 0;
            bool corner = true;
            for (uint32_t c = 0; c < 4; ++c) {
                inked += d[c] > 0.0 ? 1 : 0;
                corner = corner && (d[c] == 0.0 || d[c] == 1.0);
            }
            // These two tints carry the faults later and must be in the reduced chart whatever
            // their row number is.
            const bool faulty = d == Cmyk(0.4, 0.7, 0.1, 0) || d == Cmyk(0.1, 0.4, 0.7, 0);
            if (FullSize() || corner || inked <= 1 || faulty || i % 6 == 0) {
                coords.push_back(d);
                clean.push_back(fogra->GetLabValues()[i]);
            }
        }
        // The cyan solid's replicates, a tint for each fault.
        uint32_t paper = 0;
        // Indices refer to the chosen patches, not to rows of the file. A fault index left at 0
        // means that its tint was not found, which FaultsRejected checks before it uses the index.
        for (uint32_t i = 0; i < coords.size(); ++i) {
            if (coords[i] == Cmyk(0, 0, 0, 0)) paper = i;
            if (coords[i] == Cmyk(1, 0, 0, 0)) cyan.push_back(i);
            if (coords[i] == Cmyk(0.4, 0.7, 0.1, 0)) fault25 = i;
            if (coords[i] == Cmyk(0.1, 0.4, 0.7, 0)) fault45 = i;
        }
        // The fixed seed gives the same noise on every run with one standard library. The C++
        // standard does not fix the algorithm of normal_distribution, so another library may give
        // other sheets.
        std::mt19937 random(48);
        std::normal_distribution<double> noise(0.0, 0.15);
        for (int s = 0; s < 3; ++s) {
            std::vector<qvLabTriple> labs = clean;
            for (qvLabTriple& lab : labs) lab = {lab.L + noise(random), lab.a + noise(random), lab.b + noise(random)};
            sheets.push_back(Chart(coords, labs));
        }
        // Sheet 2 printed one cyan replicate without ink; sheet 0 and sheet 1
        // carry one fault each.
        std::vector<qvLabTriple> labs = sheets[2]->GetLabValues();
        // Bare paper is lighter and less chromatic than cyan, the kind of replicate that the
        // cleaning rejects for a single solid.
        if (!cyan.empty()) labs[cyan[0]] = clean[paper];
        sheets[2] = Chart(coords, labs);
        labs = sheets[0]->GetLabValues();
        // One sheet in three is wrong by 25, so a plain mean moves by about 8.3; the 45 below
        // moves it by 15. One shift stays under the starting threshold of 10 and the other goes
        // over it.
        labs[fault25].b += 25.0;
        sheets[0] = Chart(coords, labs);
        labs = sheets[1]->GetLabValues();
        labs[fault45].a += 45.0;
        sheets[1] = Chart(coords, labs);
        const std::clock_t start = std::clock();
        qvSmartChartFilter filter;
        filtered = filter.Filter(sheets);
        seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    }
    static void TearDownTestSuite() {
        sheets.clear();
        filtered.Reset();
    }
    void SetUp() override {
        if (!std::filesystem::exists(kFogra)) GTEST_SKIP() << "FOGRA39L.ti3 not installed";
    }
    static std::vector<qvLabTriple> clean;
    static std::vector<qvCountedPointer<qvChartData>> sheets;
    static qvCountedPointer<qvChartData> filtered;
    static std::vector<uint32_t> cyan;
    static uint32_t fault25, fault45;
    static double seconds;
};

std::vector<qvLabTriple> qvSmartChartFilterFogra::clean;
std::vector<qvCountedPointer<qvChartData>> qvSmartChartFilterFogra::sheets;
qvCountedPointer<qvChartData> qvSmartChartFilterFogra::filtered;
std::vector<uint32_t> qvSmartChartFilterFogra::cyan;
uint32_t qvSmartChartFilterFogra::fault25 = 0;
uint32_t qvSmartChartFilterFogra::fault45 = 0;
double qvSmartChartFilterFogra::seconds = 0.0;

TEST_F(qvSmartChartFilterFogra, FaultsRejected) {
    ASSERT_FALSE(filtered.IsEmpty());
    // The chart must hold the cyan solid twice; with a single one there would be no second
    // replicate to set against the faulty one.
    ASSERT_EQ(cyan.size(), 2u);
    ASSERT_GT(fault25, 0u);
    ASSERT_GT(fault45, 0u);
    const std::vector<qvLabTriple>& out = filtered->GetLabValues();
    ASSERT_EQ(out.size(), clean.size());
    const double e25 = DeltaE(out[fault25], clean[fault25]);
    const double e45 = DeltaE(out[fault45], clean[fault45]);
    std::printf("%zu patches, filtered in %.1f s CPU: cyan solid %.3f %.3f, 25 fault %.3f, 45 fault %.3f\n",
                clean.size(), seconds, DeltaE(out[cyan[0]], clean[cyan[0]]), DeltaE(out[cyan[1]], clean[cyan[1]]),
                e25, e45);
    for (const uint32_t i : cyan) EXPECT_LE(DeltaE(out[i], clean[i]), 0.5);
    // With a prediction near the clean value and a threshold of 10, the faulty sheet is out, but
    // the average, about 8.3 off, counts beside the two good sheets: 8.3 / 3 is about 2.8, hence
    // the wider limit. For the 45 fault the average is 15 off and drops out too, which leaves the
    // two good sheets.
    EXPECT_LE(e25, 3.5);
    EXPECT_LE(e45, 0.5);
}

TEST_F(qvSmartChartFilterFogra, CloserToCleanThanThePlainAverage) {
    ASSERT_FALSE(filtered.IsEmpty());
    const qvCountedPointer<qvChartData> plain(qvCreateAveragedChart(sheets, false));
    double filteredMean = 0.0, plainMean = 0.0, arithmeticMean = 0.0;
    for (size_t i = 0; i < clean.size(); ++i) {
        // Starts from a zero triple and adds the same patch of each sheet, giving a mean that does
        // not depend on qvCreateAveragedChart.
        qvLabTriple sum;
        for (const auto& sheet : sheets) {
            sum = {sum.L + sheet->GetLabValues()[i].L, sum.a + sheet->GetLabValues()[i].a,
                   sum.b + sheet->GetLabValues()[i].b};
        }
        filteredMean += DeltaE(filtered->GetLabValues()[i], clean[i]) / clean.size();
        plainMean += DeltaE(plain->GetLabValues()[i], clean[i]) / clean.size();
        arithmeticMean += DeltaE({sum.L / 3, sum.a / 3, sum.b / 3}, clean[i]) / clean.size();
    }
    std::printf("mean dE76 to the clean chart: filtered %.4f, plain average %.4f, arithmetic mean %.4f\n",
                filteredMean, plainMean, arithmeticMean);
    EXPECT_LT(filteredMean, plainMean);
    // The arithmetic mean keeps a third of each fault, so the filter has to reject the faults to
    // come out lower.
    EXPECT_LT(filteredMean, arithmeticMean);
    // The inputs are unchanged.
    EXPECT_NEAR(sheets[1]->GetLabValues()[fault45].a - clean[fault45].a, 45.0, 1.0);
}

}  // namespace
