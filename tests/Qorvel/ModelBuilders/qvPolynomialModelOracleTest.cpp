// Independent checks of the polynomial model builder on published data:
// FOGRA39L (CMYK) and an sRGB grid through LittleCMS, with every patch whose
// SAMPLE_ID is a multiple of 10 held out, against Eigen's least squares of
// the same basis; and the Lab fit against Eigen's SVD of the same system.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "ChartConditioning/qvMeasurementDataCheck.h"
#include "ChartReaders/qvCGATSReader.h"
#include "ColorSpaces/qvDistanceMeasure.h"
#include "ForwardModels/qvCellularForwardModel.h"
#include "ForwardModels/qvForwardModelFactory.h"
#include "ModelBuilders/qvPolynomialModelBuilder.h"
#include "ModelBuilders/qvModelBuilderChartTests.h"
#include "System/qvProgressFunction.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvPath.h"
#include "qvTestSupport.h"
#include "Qorvel/ModelBuilders/qvFogra39CellularModel.h"

namespace {

// Tests that need one of these two files look for it first and skip when it is absent, so a
// machine without the colour profiles reports a skip and not a failure.
const char* const kPolyOracleFogra = "/usr/share/color/icc/FOGRA39L.ti3";
const char* const kPolyOracleSRGB = "/usr/share/color/icc/sRGB.icc";

// One chart cut in two: fit goes to the model builders, and the held lists keep the patches no fit
// has seen. heldCoords[i] and heldLabs[i] belong to the same patch, so both must grow together.
struct PolyOracleSplit {
    qvCountedPointer<qvChartData> whole;
    qvCountedPointer<qvChartData> fit;
    std::vector<qvDeviceCoord> heldCoords;
    std::vector<qvLabTriple> heldLabs;
};

// Makes a new chart that takes only the reference white and the device space from like. The three
// lists are parallel: entry i of each describes the same patch.
qvCountedPointer<qvChartData> PolyOracleChart(const qvChartData& like,
                                              const std::vector<qvDeviceCoord>& coords,
                                              const std::vector<qvLabTriple>& labs,
                                              const std::vector<std::string>& ids) {
    qvCountedPointer<qvChartData> chart(new qvChartData(like.GetReferenceWhite()));
    chart->SetLabData(like.GetDeviceSpace(), coords, labs);
    chart->SetSampleIds(ids);
    return chart;
}

// Holds out every patch whose id is a multiple of 10 and copies the rest, in order, into a new
// chart. The choice depends on the ids alone, so each run gives the same split.
PolyOracleSplit PolyOracleSplitChart(const qvCountedPointer<qvChartData>& chart) {
    PolyOracleSplit split;
    split.whole = chart;
    std::vector<qvDeviceCoord> coords;
    std::vector<qvLabTriple> labs;
    std::vector<std::string> ids;
    for (uint32_t p = 0; p < chart->GetPatchCount(); ++p) {
        // std::stoi throws on an id that does not begin with a number, so charts passed here need
        // numeric sample ids.
        const int id = std::stoi(chart->GetSampleId(p));
        if (id % 10 == 0) {
            split.heldCoords.push_back(chart->GetDeviceCoords()[p]);
            split.heldLabs.push_back(chart->GetLabValues()[p]);
        } else {
            coords.push_back(chart->GetDeviceCoords()[p]);
            labs.push_back(chart->GetLabValues()[p]);
            ids.push_back(chart->GetSampleId(p));
        }
    }
    split.fit = PolyOracleChart(*chart, coords, labs, ids);
    return split;
}

struct PolyOracleFigures {
    double mean = 0.0;
    double max = 0.0;
};

// Runs predict over the coordinates and collects the mean and the largest CIEDE2000 difference
// from the measured Lab. Predict is anything callable with a device coordinate that returns a Lab
// triple: the tests pass a lambda around a model as well as the Eigen fit object. Empty input
// gives 0 for both figures.
template <class Predict>
PolyOracleFigures PolyOracleDeltaE00(const std::vector<qvDeviceCoord>& coords,
                                     const std::vector<qvLabTriple>& labs, Predict predict) {
    qvDeltaE2000Distance de;
    PolyOracleFigures f;
    for (size_t i = 0; i < coords.size(); ++i) {
        const double d = de.Distance(predict(coords[i]), labs[i]);
        f.mean += d;
        f.max = std::max(f.max, d);
    }
    // Until here mean holds the sum. The guard keeps an empty list from dividing 0 by 0, which
    // would give NaN.
    if (!coords.empty()) f.mean /= coords.size();
    return f;
}

// Unweighted least squares of every term of the (3, 4) basis, constant included.
struct PolyOracleEigenFit {
    std::vector<qvPolynomial::Tuple> tuples;
    Eigen::MatrixXd coefficients;

    // Gives one value per tuple, the product of the channels raised to that tuple's exponents. For
    // example, exponents (1, 2, 0, 0) at (0.5, 0.5, 0, 1) give 0.5 * 0.25 * 1 * 1 = 0.125.
    // std::pow(0, 0) is 1, so a channel at zero leaves alone the terms that do not use it, and the
    // all-zero tuple gives the constant 1.
    std::vector<double> Basis(const qvDeviceCoord& x) const {
        std::vector<double> row(tuples.size());
        for (size_t t = 0; t < tuples.size(); ++t) {
            double v = 1.0;
            for (uint32_t c = 0; c < x.GetNumChannels(); ++c) v *= std::pow(x[c], tuples[t][c]);
            row[t] = v;
        }
        return row;
    }
    // The builder serves here only to list the exponent tuples, which keeps the basis the same on
    // both sides. The solve is Eigen's own. Each patch is one row of a, and the columns of y are
    // L, a and b.
    PolyOracleEigenFit(const qvChartData& chart) {
        qvPolynomialModelBuilder b;
        b.m_NumChannels = chart.GetDeviceSpace().GetNumChannels();
        // The tuple list has to be filled before the matrix is sized and before Basis is called,
        // since both read tuples.
        b.GenerateExponentTuples(4, 4, tuples);
        const uint32_t n = chart.GetPatchCount();
        Eigen::MatrixXd a(n, tuples.size());
        Eigen::MatrixXd y(n, 3);
        for (uint32_t p = 0; p < n; ++p) {
            const std::vector<double> row = Basis(chart.GetDeviceCoords()[p]);
            for (size_t t = 0; t < row.size(); ++t) a(p, t) = row[t];
            const qvLabTriple& lab = chart.GetLabValues()[p];
            y(p, 0) = lab.L;
            y(p, 1) = lab.a;
            y(p, 2) = lab.b;
        }
        // One factorisation solves all three Lab columns at once. Column pivoting keeps the solve
        // stable when some terms are nearly dependent on the chart's patches.
        coefficients = a.colPivHouseholderQr().solve(y);
    }
    // The call operator lets the fit be passed directly as the Predict argument of the difference
    // measurement.
    qvLabTriple operator()(const qvDeviceCoord& x) const {
        const std::vector<double> row = Basis(x);
        qvLabTriple lab{0, 0, 0};
        for (size_t t = 0; t < row.size(); ++t) {
            lab.L += row[t] * coefficients(t, 0);
            lab.a += row[t] * coefficients(t, 1);
            lab.b += row[t] * coefficients(t, 2);
        }
        return lab;
    }
};

// The FOGRA39L split and the factory's model of its 90 % chart, made once.
struct PolyOracleFogra {
    PolyOracleSplit split;
    qvCountedPointer<qvForwardModel> model;
    double seconds = 0.0;

    // Builds the split and the model on the first call and hands the same object to every later
    // caller, so the tests here pay for the slow build once. A missing chart file gives nullptr,
    // which is kept as well, and callers skip on it. The object is never deleted and lives until
    // the process ends.
    static const PolyOracleFogra* Get() {
        static const PolyOracleFogra* made = [] () -> const PolyOracleFogra* {
            if (!std::filesystem::exists(kPolyOracleFogra)) return nullptr;
            auto* f = new PolyOracleFogra();
            qvCGATSReader reader;
            f->split = PolyOracleSplitChart(reader.ReadChartData(qvPath(kPolyOracleFogra)));
            qvProgressFunction progress(0.0, 100.0);
            f->model = qvForwardModelFactory::CreateFromChart(*f->split.fit, progress);
            return f;
        }();
        return made;
    }
};

TEST(qvPolynomialModelOracle, Fogra39HoldOut) {
    const PolyOracleFogra* f = PolyOracleFogra::Get();
    if (f == nullptr) GTEST_SKIP() << "FOGRA39L.ti3 not installed";
    ASSERT_FALSE(f->model.IsEmpty());
    // The test works on a clone, so the model shared through Get is not the one being evaluated.
    auto model = f->model->Clone();
    auto predict = [&](const qvDeviceCoord& x) {
        qvLabTriple lab;
        model->Evaluate(x, lab);
        return lab;
    };
    const qvChartData& fit = *f->split.fit;
    const PolyOracleFigures fitted = PolyOracleDeltaE00(fit.GetDeviceCoords(), fit.GetLabValues(), predict);
    const PolyOracleFigures held = PolyOracleDeltaE00(f->split.heldCoords, f->split.heldLabs, predict);
    // Eigen is fitted to the same reduced chart, so both models are judged on patches that neither
    // has seen.
    const PolyOracleEigenFit eigen(fit);
    const PolyOracleFigures eigenHeld = PolyOracleDeltaE00(f->split.heldCoords, f->split.heldLabs, eigen);
    std::printf("FOGRA39L: %zu fitted, %zu held out; fit dE00 mean %.4f max %.4f; hold-out mean "
                "%.4f max %.4f; Eigen LS hold-out mean %.4f max %.4f; ratio %.4f\n",
                fit.GetDeviceCoords().size(), f->split.heldCoords.size(), fitted.mean, fitted.max,
                held.mean, held.max, eigenHeld.mean, eigenHeld.max, held.mean / eigenHeld.mean);
    // The first three limits are absolute, in CIEDE2000 units. The last one is relative: the
    // builder may be at most 15 % worse on average than plain least squares, so an Eigen mean of
    // 0.30 would allow 0.345.
    EXPECT_LE(held.mean, 0.35);
    EXPECT_LE(held.max, 2.5);
    EXPECT_LE(fitted.mean, 0.35);
    EXPECT_LE(held.mean, 1.15 * eigenHeld.mean);
}

TEST(qvPolynomialModelOracle, FactoryChoosesByTheCellularTest) {
    const PolyOracleFogra* f = PolyOracleFogra::Get();
    if (f == nullptr) GTEST_SKIP() << "FOGRA39L.ti3 not installed";
    // Taking out a tenth of the patches must leave a chart that passes neither of the two tests,
    // while the complete chart still counts as cellular.
    EXPECT_FALSE(qvIsCellularChart(*f->split.fit) || qvIsP2PChart(*f->split.fit));
    EXPECT_TRUE(qvIsCellularChart(*f->split.whole));
    // The factory's model of the whole chart, made once for this case and the
    // cellular builder's fit case.
    const qvFogra39CellularModel* whole = qvFogra39CellularModel::Get();
    // The chart file is known to exist at this point, so a null result is a failure and no reason
    // to skip.
    ASSERT_NE(whole, nullptr);
    const qvCountedPointer<qvForwardModel>& cellular = whole->model;
    ASSERT_FALSE(cellular.IsEmpty());
    EXPECT_NE(dynamic_cast<qvCellularForwardModel*>(cellular.Get()), nullptr);
}

// Calls the builder's steps by hand, builds the same weighted ridge system for Eigen, and compares
// coefficients and predictions. It fills the members the steps read itself, so their order
// matters.
TEST(qvPolynomialModelOracle, LabFitMatchesEigenSVD) {
    const PolyOracleFogra* f = PolyOracleFogra::Get();
    if (f == nullptr) GTEST_SKIP() << "FOGRA39L.ti3 not installed";
    const qvChartData& chart = *f->split.fit;
    qvPolynomialModelBuilder b;
    b.m_NumChannels = 4;
    b.m_SampleDeviceCoords = chart.GetDeviceCoords();
    b.m_SampleLabs = chart.GetLabValues();
    // Must come after the samples are set and before the loops below, which read the white patches
    // and the white Lab.
    ASSERT_TRUE(b.FindPaperWhite());
    std::vector<qvPolynomial::Tuple> tuples;
    b.GenerateExponentTuples(4, 4, tuples);
    // Four variables have 70 monomials of total degree 4 or less. Without the four pure fourth
    // powers 66 remain, the constant among them.
    ASSERT_EQ(tuples.size(), 66u);
    std::vector<qvDeviceCoord> d;
    std::vector<qvLabTriple> y;
    for (size_t i = 0; i < b.m_SampleDeviceCoords.size(); ++i) {
        // White patches get no row. White enters as a fixed constant instead: it is subtracted
        // from the right-hand side and expected back as coefficient 0.
        if (b.m_PaperWhitePatches.count(static_cast<uint32_t>(i))) continue;
        d.push_back(b.m_SampleDeviceCoords[i]);
        y.push_back(b.m_SampleLabs[i]);
    }
    // The weights are computed from the filtered list, so w[i], d[i] and y[i] refer to the same
    // patch.
    const std::vector<double> w = ComputePatchWeights(d);
    const uint32_t rows = static_cast<uint32_t>(d.size());
    // The constant term has no column, which leaves 65. Column j therefore stands for tuple j + 1,
    // and that shift returns wherever coefficients or basis values are matched below.
    const uint32_t cols = static_cast<uint32_t>(tuples.size() - 1);
    qvMatrix x(rows, cols, 0.0);
    std::vector<double> row;
    // Eigen's augmented system: [X; sqrt(lambda) I'] c = [y; 0].
    Eigen::MatrixXd a = Eigen::MatrixXd::Zero(rows + cols - 1, cols);
    Eigen::MatrixXd rhs = Eigen::MatrixXd::Zero(rows + cols - 1, 3);
    for (uint32_t i = 0; i < rows; ++i) {
        b.EvaluateBasis(d[i], tuples, 4, row);
        for (uint32_t j = 0; j < cols; ++j) {
            // The weight goes into the matrix and the right-hand side alike, so a patch's squared
            // error counts with w squared. Eigen's matrix takes its entries from x before the
            // builder is given x.
            x(i, j) = w[i] * row[j + 1];
            a(i, j) = x(i, j);
        }
        rhs(i, 0) = w[i] * (y[i].L - b.m_PaperWhiteLab.L);
        rhs(i, 1) = w[i] * (y[i].a - b.m_PaperWhiteLab.a);
        rhs(i, 2) = w[i] * (y[i].b - b.m_PaperWhiteLab.b);
    }
    // Each extra row adds lambda times one squared coefficient to the sum being minimised, hence
    // the square root. The loop starts at 1, so column 0 carries no penalty and 64 rows suffice
    // for 65 columns.
    for (uint32_t j = 1; j < cols; ++j) a(rows + j - 1, j) = std::sqrt(b.m_RidgeWeight);
    std::vector<qvPolynomial> lab(3);
    // x already carries the weights and has no constant column, whereas y is passed as measured,
    // with white still in it.
    ASSERT_TRUE(b.FitLabPolynomials(lab, y, w, tuples, x, rows));
    EXPECT_FALSE(b.m_FitIllConditioned);
    // The thin U and V are enough for a least squares solve and must be requested, because solve
    // uses both.
    const Eigen::MatrixXd solved =
        a.jacobiSvd(Eigen::ComputeThinU | Eigen::ComputeThinV).solve(rhs);
    double largest = 0.0;
    for (uint32_t j = 0; j < cols; ++j) {
        for (int c = 0; c < 3; ++c) largest = std::max(largest, std::fabs(solved(j, c)));
    }
    double worst = 0.0;
    for (int c = 0; c < 3; ++c) {
        const double white[3] = {b.m_PaperWhiteLab.L, b.m_PaperWhiteLab.a, b.m_PaperWhiteLab.b};
        // The comparison is exact on purpose: the constant is to be the white value itself, not a
        // fitted number near it.
        EXPECT_EQ(lab[c].GetCoefficients()[0], white[c]);
        for (uint32_t j = 0; j < cols; ++j) {
            worst = std::max(worst, std::fabs(lab[c].GetCoefficients()[j + 1] - solved(j, c)));
        }
    }
    // Coefficients of nearly dependent terms can differ and still describe the same surface, so
    // the predictions are compared too, without weights and at the fitted patches.
    double worstPrediction = 0.0;
    for (uint32_t i = 0; i < rows; ++i) {
        b.EvaluateBasis(d[i], tuples, 4, row);
        for (int c = 0; c < 3; ++c) {
            double eigen = c == 0 ? b.m_PaperWhiteLab.L : c == 1 ? b.m_PaperWhiteLab.a : b.m_PaperWhiteLab.b;
            for (uint32_t j = 0; j < cols; ++j) eigen += row[j + 1] * solved(j, c);
            worstPrediction = std::max(worstPrediction, std::fabs(lab[c].Evaluate(d[i].GetCoords()) - eigen));
        }
    }
    std::printf("FitLabPolynomials vs Eigen SVD: largest coefficient %.6g, worst coefficient "
                "difference %.3g (%.3g of the largest), worst prediction difference %.3g\n",
                largest, worst, worst / largest, worstPrediction);
    // The coefficient limit scales with the largest coefficient, while the prediction limit is
    // absolute, in Lab units.
    EXPECT_LE(worst, 1e-7 * largest);
    EXPECT_LE(worstPrediction, 1e-6);
}

// The measurement check's physical-model pass on FOGRA39L, and on a copy
// whose a* of a three-ink overprint that occurs once is raised by 25.
TEST(qvPolynomialModelOracle, PhysicalModelCheck) {
    const PolyOracleFogra* f = PolyOracleFogra::Get();
    if (f == nullptr) GTEST_SKIP() << "FOGRA39L.ti3 not installed";
    const qvChartData& chart = *f->split.whole;
    qvDictionary options;
    options.AddSInt32("PhysicalModel", 1);
    // 99 is neither of the two results expected below, so the first check passes only if the call
    // writes the status.
    uint32_t status = 99;
    bool standard = false;
    std::vector<bool> flags = qvMeasurementDataCheck(chart, status, &options, standard);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(std::count(flags.begin(), flags.end(), false), 0);

    const auto& coords = chart.GetDeviceCoords();
    // The patch count stands for "none found". The loop ends at the first match, and the assertion
    // after it keeps the index valid for labs[chosen].
    size_t chosen = coords.size();
    for (size_t p = 0; p < coords.size() && chosen == coords.size(); ++p) {
        int inked = 0;
        for (uint32_t c = 0; c < 4; ++c) inked += coords[p][c] > 0.0 ? 1 : 0;
        // The patch must have exactly three inks above zero and no second patch with the same
        // coordinates, so no repeat reading exists beside the changed one. The ink test comes
        // first and spares most patches the full count.
        if (inked == 3 && std::count(coords.begin(), coords.end(), coords[p]) == 1) chosen = p;
    }
    ASSERT_LT(chosen, coords.size());
    std::vector<qvLabTriple> labs = chart.GetLabValues();
    labs[chosen].a += 25.0;
    const qvCountedPointer<qvChartData> changed =
        PolyOracleChart(chart, coords, labs, chart.GetSampleIds());
    flags = qvMeasurementDataCheck(*changed, status, &options, standard);
    EXPECT_EQ(status, 3u);
    // A flag is true for a patch that passes, so exactly the changed patch must be false.
    for (size_t p = 0; p < flags.size(); ++p) EXPECT_EQ(flags[p], p != chosen) << p;
    std::printf("Physical model: FOGRA39L passes; patch %s (%g %g %g %g) with a* + 25 alone fails\n",
                chart.GetSampleId(static_cast<uint32_t>(chosen)).c_str(), coords[chosen][0],
                coords[chosen][1], coords[chosen][2], coords[chosen][3]);
}

// A 9 x 9 x 9 RGB grid through sRGB.icc (relative colorimetric, Lab D50).
TEST(qvPolynomialModelOracle, SRGBGridHoldOut) {
    if (!std::filesystem::exists(kPolyOracleSRGB)) GTEST_SKIP() << "sRGB.icc not installed";
    cmsHPROFILE rgb = cmsOpenProfileFromFile(kPolyOracleSRGB, "r");
    ASSERT_NE(rgb, nullptr);
    cmsHPROFILE lab = cmsCreateLab4Profile(cmsD50_xyY());
    // The double formats take device values from 0 to 1 and give plain Lab numbers. The flag stops
    // LittleCMS from replacing the pipeline with a faster approximation, which would put its own
    // error into the reference data.
    cmsHTRANSFORM t = cmsCreateTransform(rgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL,
                                         INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
    ASSERT_NE(t, nullptr);
    std::vector<qvDeviceCoord> coords;
    std::vector<qvLabTriple> labs;
    std::vector<std::string> ids;
    // Blue runs fastest, so id = 81r + 9g + b + 1 and the ids go from 1 to 729. The split then
    // holds out 72 patches and fits 657; the first one held is id 10, at r = 0, g = 1, b = 0.
    int id = 1;
    for (int r = 0; r < 9; ++r) {
        for (int g = 0; g < 9; ++g) {
            for (int b = 0; b < 9; ++b) {
                const double in[3] = {r / 8.0, g / 8.0, b / 8.0};
                cmsCIELab out;
                cmsDoTransform(t, in, &out, 1);
                qvDeviceCoord d(3);
                d[0] = in[0];
                d[1] = in[1];
                d[2] = in[2];
                coords.push_back(d);
                labs.push_back({out.L, out.a, out.b});
                ids.push_back(std::to_string(id++));
            }
        }
    }
    // All colours have been copied into labs, so the handles are no longer needed.
    cmsDeleteTransform(t);
    cmsCloseProfile(lab);
    cmsCloseProfile(rgb);
    // This chart only lends its reference white and the RGB device space to the chart made with
    // ids on the next lines.
    qvChartData like;
    like.SetLabData(qvDeviceSpace::RGBSpace, coords, labs);
    const PolyOracleSplit split = PolyOracleSplitChart(PolyOracleChart(like, coords, labs, ids));
    qvProgressFunction progress(0.0, 100.0);
    qvCountedPointer<qvForwardModel> model = qvForwardModelFactory::CreateFromChart(*split.fit, progress);
    ASSERT_FALSE(model.IsEmpty());
    auto predict = [&](const qvDeviceCoord& x) {
        qvLabTriple l;
        model->Evaluate(x, l);
        return l;
    };
    const PolyOracleFigures held = PolyOracleDeltaE00(split.heldCoords, split.heldLabs, predict);
    const PolyOracleEigenFit eigen(*split.fit);
    const PolyOracleFigures eigenHeld = PolyOracleDeltaE00(split.heldCoords, split.heldLabs, eigen);
    std::printf("sRGB 9^3: %zu held out; hold-out dE00 mean %.4f max %.4f; Eigen LS mean %.4f max "
                "%.4f; ratio %.4f\n",
                split.heldCoords.size(), held.mean, held.max, eigenHeld.mean, eigenHeld.max,
                held.mean / eigenHeld.mean);
    // The absolute limits are wider than for FOGRA39L, but the allowed ratio to Eigen's result is
    // the same 1.15.
    EXPECT_LE(held.mean, 1.2);
    EXPECT_LE(held.max, 5.0);
    EXPECT_LE(held.mean, 1.15 * eigenHeld.mean);
}

}  // namespace
