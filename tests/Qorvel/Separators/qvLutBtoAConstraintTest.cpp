// A lookup-table separator with a pure-black constraint: the test writes,
// with LittleCMS, a CMYK printer whose B2A1 table prints greys with CMY and
// K; black-only sources must come back black-only.
#include <gtest/gtest.h>

#include <cmath>

#include "ColorantConstraints/qv1DPureBlackColorantConstraint.h"
#include "Qorvel/Separators/SeparationOracle.h"
#include "Separators/qvLutBtoASeparator.h"
#include "Utilities/qvLogger.h"
#include "qvTestSupport.h"

namespace {

// CMY for a Lab colour at black k = 0.35 (1 - L/100): a damped Gauss-Newton
// fit on the analytic printer.
int LutConstraintSampler(const cmsUInt16Number in[], cmsUInt16Number out[], void*) {
    // Decodes the 16-bit Lab table input, in which a and b have an offset of 128. An input of
    // 32896 is 32896 / 257 = 128, so a = 0.
    const double L = in[0] * 100.0 / 65535.0, a = in[1] * 255.0 / 65535.0 - 128.0,
                 b = in[2] * 255.0 / 65535.0 - 128.0;
    // Black depends on lightness alone and stays fixed during the fit: L = 50 gives 0.175 and L =
    // 0 gives 0.35. CMY start at 0.3, and only these three are solved for.
    double ink[4] = {0.3, 0.3, 0.3, std::clamp(0.35 * (1.0 - L / 100.0), 0.0, 1.0)};
    // There is no convergence test; all 25 rounds run unless the matrix becomes singular.
    for (int it = 0; it < 25; ++it) {
        const cmsCIELab p = SeparationOraclePrinter(ink);
        const double r[3] = {p.L - L, p.a - a, p.b - b};
        double J[3][3];
        for (int c = 0; c < 3; ++c) {
            // Moves one ink at a time by a small amount to get column c of the Jacobian as a
            // forward difference. Black is index 3 and is never moved.
            double moved[4] = {ink[0], ink[1], ink[2], ink[3]};
            moved[c] += 1e-5;
            const cmsCIELab q = SeparationOraclePrinter(moved);
            J[0][c] = (q.L - p.L) / 1e-5, J[1][c] = (q.a - p.a) / 1e-5, J[2][c] = (q.b - p.b) / 1e-5;
        }
        const double det = J[0][0] * (J[1][1] * J[2][2] - J[1][2] * J[2][1]) -
                           J[0][1] * (J[1][0] * J[2][2] - J[1][2] * J[2][0]) +
                           J[0][2] * (J[1][0] * J[2][1] - J[1][1] * J[2][0]);
        // Stops with the inks reached so far when the three colour changes are nearly dependent,
        // since the step below divides by det.
        if (std::fabs(det) < 1e-12) break;
        double step[3];
        for (int c = 0; c < 3; ++c) {
            // Cramer's rule: column c of the Jacobian is replaced by the residual, and the ratio
            // of the determinants is the step for ink c.
            double M[3][3];
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) M[i][j] = j == c ? r[i] : J[i][j];
            step[c] = (M[0][0] * (M[1][1] * M[2][2] - M[1][2] * M[2][1]) -
                       M[0][1] * (M[1][0] * M[2][2] - M[1][2] * M[2][0]) +
                       M[0][2] * (M[1][0] * M[2][1] - M[1][1] * M[2][0])) / det;
        }
        // The residual is printed minus wanted, so the step is subtracted. Taking 0.7 of it damps
        // the fit: a step of 0.2 from 0.3 gives 0.16. Clamping in each round keeps the inks
        // printable for colours outside the gamut.
        for (int c = 0; c < 3; ++c) ink[c] = std::clamp(ink[c] - 0.7 * step[c], 0.0, 1.0);
    }
    // Rounds to the nearest code: 0.175 * 65535 + 0.5 = 11469.125 is stored as 11469. Full ink
    // gives 65535, which still fits.
    for (int c = 0; c < 4; ++c) out[c] = cmsUInt16Number(std::floor(ink[c] * 65535.0 + 0.5));
    // A nonzero result tells LittleCMS to go on to the next node; zero would abort the sampling.
    return 1;
}

std::vector<uint8_t> LutConstraintProfile() {
    cmsHPROFILE h = cmsCreateProfilePlaceholder(nullptr);
    // From version 4 on, LittleCMS writes these pipelines as lutAToB and lutBToA types, whose Lab
    // coding is the one LutConstraintSampler decodes.
    cmsSetProfileVersion(h, 4.3);
    cmsSetDeviceClass(h, cmsSigOutputClass);
    cmsSetColorSpace(h, cmsSigCmykData);
    cmsSetPCS(h, cmsSigLabData);
    cmsWriteTag(h, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsPipeline* forward = cmsPipelineAlloc(nullptr, 4, 3);
    // LittleCMS can save a table in these types only with curve stages on both sides of it. The
    // null curve lists make identity curves, so they change no values.
    cmsPipelineInsertStage(forward, cmsAT_END, cmsStageAllocToneCurves(nullptr, 4, nullptr));
    cmsStage* clut = cmsStageAllocCLut16bit(nullptr, 17, 4, 3, nullptr);
    cmsStageSampleCLut16bit(clut, SeparationOracleSampler, nullptr, 0);
    cmsPipelineInsertStage(forward, cmsAT_END, clut);
    cmsPipelineInsertStage(forward, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    cmsWriteTag(h, cmsSigAToB1Tag, forward);
    // cmsWriteTag has stored its own duplicate, so the pipeline can be freed here. Freeing it also
    // frees the stages inserted into it.
    cmsPipelineFree(forward);
    cmsPipeline* inverse = cmsPipelineAlloc(nullptr, 3, 4);
    cmsPipelineInsertStage(inverse, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    cmsStage* back = cmsStageAllocCLut16bit(nullptr, 17, 3, 4, nullptr);
    // Runs the fit at each of the 17 * 17 * 17 = 4913 nodes, with up to 100 printer evaluations
    // per node.
    cmsStageSampleCLut16bit(back, LutConstraintSampler, nullptr, 0);
    cmsPipelineInsertStage(inverse, cmsAT_END, back);
    cmsPipelineInsertStage(inverse, cmsAT_END, cmsStageAllocToneCurves(nullptr, 4, nullptr));
    cmsWriteTag(h, cmsSigBToA1Tag, inverse);
    cmsPipelineFree(inverse);
    // The bytes must be saved while the handle is still open.
    const std::vector<uint8_t> bytes = LutOracleSave(h);
    cmsCloseProfile(h);
    return bytes;
}

}  // namespace

TEST(qvLutBtoASeparator, PureBlackConstraintKeepsBlackOnlySourcesBlack) {
    const std::vector<uint8_t> bytes = LutConstraintProfile();
    const qvICCProfilePtr profile = LutOracleRead(bytes);
    qvLutBtoASeparator separator(*profile, 1);
    // Uses the same intent as the separator, so sources and results are measured with the forward
    // table of the same profile.
    qvLutAtoBForwardModel model(*profile, 1);
    qvCountedPointer<qv1DColorantConstraint> constraint(
        new qv1DPureBlackColorantConstraint(qvDeviceSpace::CMYKSpace, qvDeviceSpace::CMYKSpace));
    separator.SetColorantConstraint(constraint);
    EXPECT_EQ(separator.GetColorantConstraint().Get(), constraint.Get());
    // worst holds the largest excess over the best possible black-only match, not the plain colour
    // difference.
    int checked = 0;
    double worst = 0.0;
    for (double k : {0.2, 0.35, 0.5, 0.65, 0.8}) {
        qvDeviceCoord source(4);
        source[3] = k;
        qvLabTriple target;
        model.Evaluate(source, target);
        qvDeviceCoord table(4), result(4);
        separator.Separate(target, table);
        // A precondition of the test: if the table already printed these greys without CMY, the
        // zeros checked below would prove nothing about the constraint.
        EXPECT_GT(table[0] + table[1] + table[2], 0.05) << "the table prints this grey with CMY";
        // The overload that takes the source coordinates is the one that applies the constraint;
        // the call above gives the plain table answer.
        separator.Separate(source, target, result);
        EXPECT_EQ(result[0], 0.0) << k;
        EXPECT_EQ(result[1], 0.0) << k;
        EXPECT_EQ(result[2], 0.0) << k;
        // Black alone reproduces the table result's colour as closely as any
        // black-only value can (a fine scan of black says how close that is).
        qvLabTriple tableLab, resultLab;
        model.Evaluate(table, tableLab);
        model.Evaluate(result, resultLab);
        const cmsCIELab x{tableLab.L, tableLab.a, tableLab.b}, y{resultLab.L, resultLab.a, resultLab.b};
        double best = 1e9;
        // Tries 20001 black values in steps of 0.00005. Black alone may not be able to hit the
        // table's colour, so this minimum is the fair reference for the result.
        for (int i = 0; i <= 20000; ++i) {
            qvDeviceCoord blackOnly(4);
            blackOnly[3] = i / 20000.0;
            qvLabTriple lab;
            model.Evaluate(blackOnly, lab);
            const cmsCIELab z{lab.L, lab.a, lab.b};
            best = std::min(best, cmsDeltaE(&x, &z));
        }
        std::printf("k %.2f: table CMY %.3f %.3f %.3f K %.3f; black alone %.4f from its colour, best possible %.4f\n", k,
                    table[0], table[1], table[2], table[3], cmsDeltaE(&x, &y), best);
        worst = std::max(worst, cmsDeltaE(&x, &y) - best);
        ++checked;
    }
    std::printf("black-only sources: at most %.4f dE76 beyond the closest black-only colour\n", worst);
    EXPECT_LT(worst, 0.05);
    EXPECT_EQ(checked, 5);
    // A chromatic source is left as the table gives it.
    qvDeviceCoord source(4), table(4), result(4);
    source[0] = 0.6, source[1] = 0.2;
    qvLabTriple target;
    model.Evaluate(source, target);
    separator.Separate(target, table);
    separator.Separate(source, target, result);
    // Exact equality, because the constraint must not touch a separation whose source prints cyan
    // and magenta.
    for (uint32_t c = 0; c < 4; ++c) EXPECT_EQ(result[c], table[c]);
    // An empty pointer removes the constraint, after which the check must accept the result.
    separator.SetColorantConstraint(qvCountedPointer<qv1DColorantConstraint>());
    EXPECT_TRUE(separator.CheckSeparation(target, source, result));
}

namespace {

// Rejects everything and fails half-way through moving the result.
class LutConstraintBroken : public qv1DColorantConstraint {
public:
    // Never satisfied, so the separator has to attempt the refinement.
    bool IsSatisfied(const qvLabTriple&, const qvDeviceCoord&, const qvDeviceCoord&) override { return false; }
    void RestrictSolutionRegion(const qvSolutionManifold&, const qvDeviceCoord&, qvDeviceCoord& candidate,
                                qv1DCompositeSolutionRegion&) override {
        // Changes the candidate before throwing, so a caller that merely swallowed the exception
        // would return 0.123 for cyan.
        candidate[0] = 0.123;
        throw qvInvalidOperationException("broken on purpose", QV_HERE);
    }
};

class LutConstraintLog : public qvLogger {
public:
    void Write(int32_t level, const std::string& line) override {
        if (line.find("refinement failed") != std::string::npos) lines.emplace_back(level, line);
    }
    // Static, so the lines can still be read after the logger object has been removed. The test
    // clears them before the run it examines.
    static std::vector<std::pair<int32_t, std::string>> lines;
};
std::vector<std::pair<int32_t, std::string>> LutConstraintLog::lines;

}  // namespace

TEST(qvLutBtoASeparator, ColorantConstraintOnlyForCMYKAndAFailedRefinementRestores) {
    const std::vector<uint8_t> bytes = LutConstraintProfile();
    qvLutBtoASeparator separator(*LutOracleRead(bytes), 1);
    separator.SetColorantConstraint(qvCountedPointer<qv1DColorantConstraint>(new LutConstraintBroken));
    const qvLabTriple grey{50, 0, 0};
    qvDeviceCoord table(4), result(4), source(4);
    separator.Separate(grey, table);
    // Level and loggers are global to the process. The level is saved here, and both are reset
    // before the checks, so an assertion that ends the test early can't leave them changed for
    // later tests.
    const int32_t level = qvLogger::GetLevel();
    qvLogger::SetLevel(2);
    qvLogger::RegisterLogger(new LutConstraintLog());
    LutConstraintLog::lines.clear();
    // Not wrapped in Failure: the exception from the constraint must be caught inside Separate,
    // reported as a log line, and the table result put back.
    separator.Separate(source, grey, result);
    qvLogger::RemoveAllLoggers();
    qvLogger::SetLevel(level);
    for (uint32_t c = 0; c < 4; ++c) EXPECT_EQ(result[c], table[c]);
    // ASSERT and not EXPECT, since the next check reads the first entry.
    ASSERT_EQ(LutConstraintLog::lines.size(), 1u);
    EXPECT_EQ(LutConstraintLog::lines[0].first, 2);
    // With three channels, even an empty constraint pointer is refused.
    separator.deviceSpace = qvDeviceSpace(3u);
    EXPECT_EQ(Failure([&] { separator.SetColorantConstraint({}); }),
              std::make_pair(27, std::string("Only valid for CMYK devices")));
}
