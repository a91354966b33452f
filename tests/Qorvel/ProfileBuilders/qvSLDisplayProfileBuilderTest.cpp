/*
 * Builds display profiles from matrix/TRC models and checks their tags, table values and error
 * messages, then judges a finished profile by colour difference. Small helpers make the models and
 * read single table nodes and curves. For the last test a simulated display is measured and
 * modelled, its video tables are filled so that it answers like a gamma 2.2 model, and the profile
 * is built from that model. LittleCMS then runs colours through the profile in both directions,
 * and the results are compared with what the display shows.
 */
#include "ProfileBuilders/qvSLDisplayProfileBuilder.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "ChartData/qvChartData.h"
#include "ColorSpaces/qvRGB.h"
#include "CoordinateTransforms/qvDeviceCoordTransformation.h"
#include "ForwardModels/qvConnectedForwardModel.h"
#include "ICC/qvICCTextTags.h"
#include "ICC/qvICCXYZConverter.h"
#include "ICC/qvVideoCardGammaTag.h"
#include "Interpolation/qv1DLinearInterpolator.h"
#include "Interpolation/qv1DParametricCurve.h"
#include "ModelBuilders/qvSLModelBuilder.h"
#include "Connectors/qvAbsoluteToRelativeConnector.h"
#include "ForwardModels/qvTestModel.h"
#include "System/qvMemoryStream.h"
#include "qvAllocationCounter.h"
#include "qvTestSupport.h"

namespace {

qvDeviceCoord DPRGB(double r, double g, double b) {
    qvDeviceCoord d(3);
    d[0] = r;
    d[1] = g;
    d[2] = b;
    return d;
}

// A display in the test: known primaries, a native white near 7200 K, gammas
// 2.35, 2.25 and 2.15 with a small bump, a bluish black of 0.15 %,
// secondaries 1 % short of their primaries' sum, and a 16-bit video table of
// 256 entries per channel, interpolated between entries.
class DPSimulatedDisplay {
public:
    DPSimulatedDisplay() {
        // Turns the white's chromaticity x 0.3065, y 0.3190 into XYZ with Y = 100: X is 100 x / y
        // and Z is 100 (1 - x - y) / y.
        space_.SetWhite(qvXYZ(100.0 * 0.3065 / 0.3190, 100.0, 100.0 * (1 - 0.3065 - 0.3190) / 0.3190));
        space_.SetPrimaries({0.655, 0.335, 0.295, 0.615, 0.150, 0.065});
        for (auto& t : table_) {
            t.resize(256);
            // Starts with an identity table, entry i being i * 257, so the display is measured in
            // its native state until a calibration overwrites the entries.
            for (int i = 0; i < 256; ++i) t[i] = static_cast<uint16_t>(std::lround(i * 65535.0 / 255.0));
        }
    }

    // Follows a colour through the display: video table, 16-bit rounding, tone curve per channel,
    // primaries, loss in mixtures, and last the black light. The black is added after the loss, so
    // it is present in full for any colour.
    qvXYZ Measure(const qvDeviceCoord& rgb) const {
        static const double gamma[3] = {2.35, 2.25, 2.15};
        std::vector<double> linear(3);
        double loaded[3];
        for (int c = 0; c < 3; ++c) {
            const double p = std::clamp(rgb[c], 0.0, 1.0) * 255.0;
            // Stopping at 254 keeps entry i + 1 inside the table. An input of 1 then gives i = 254
            // and f = 1, which reads entry 255 exactly.
            const int i = std::min(254, static_cast<int>(p));
            const double f = p - i;
            const double v = (table_[c][i] * (1 - f) + table_[c][i + 1] * f) / 65535.0;
            loaded[c] = std::round(v * 65535.0) / 65535.0;
            // The bump contains sin(pi v) and v squared, so it vanishes at 0 and practically at 1.
            // It bends the curve between the ends, which a pure gamma cannot reproduce, and leaves
            // black and full primaries alone.
            linear[c] = std::pow(loaded[c], gamma[c]) + 0.015 * std::sin(3.14159265358979 * loaded[c]) * loaded[c] * loaded[c];
        }
        const qvXYZ xyz = space_.RGBtoXYZ(linear);
        double sorted[3] = {loaded[0], loaded[1], loaded[2]};
        std::sort(sorted, sorted + 3);
        // The middle one of the three sorted values is 0 for a single primary and 1 for a full
        // secondary or white, so k runs from 1 down to 0.99. A primary on its own is not dimmed.
        const double k = 1.0 - 0.01 * sorted[1];
        return qvXYZ(xyz.x * k + 0.14, xyz.y * k + 0.15, xyz.z * k + 0.19);
    }

    // Open to the outside because the calibration writes the computed video curves straight into
    // these entries, which changes what Measure returns from then on.
    std::vector<uint16_t> table_[3];

private:
    qvRGB space_;
};

std::vector<qvDeviceCoord> DPChartCoords() {
    std::vector<qvDeviceCoord> coords{DPRGB(0, 0, 0), DPRGB(1, 1, 1), DPRGB(1, 0, 0), DPRGB(0, 1, 0),
                                      DPRGB(0, 0, 1), DPRGB(1, 1, 0), DPRGB(0, 1, 1), DPRGB(1, 0, 1)};
    // Black and white are already among the first eight patches, so the grey steps leave out both
    // ends.
    for (int i = 1; i < 8; ++i) coords.push_back(DPRGB(i / 8.0, i / 8.0, i / 8.0));
    for (int i = 1; i < 16; i += 2) {
        const double v = i / 16.0;
        coords.push_back(DPRGB(v, 0, 0));
        coords.push_back(DPRGB(0, v, 0));
        coords.push_back(DPRGB(0, 0, v));
    }
    // The lists above make 8 + 7 + 24 = 39 patches. The cut to 33 drops the last two steps of the
    // three ramps, 13/16 and 15/16, so the ramps stop at 11/16. The count must agree with
    // NUMBER_OF_SETS in the chart text.
    coords.resize(33);
    return coords;
}

std::vector<uint8_t> DPBytes(const qvICCProfilePtr& profile) {
    qvMemoryStreamPtr stream = qvMemoryStream::Create();
    profile->Save(stream);
    std::vector<uint8_t> bytes(stream->GetLength());
    // Saving leaves the stream at its end, so it is set back before the bytes are read.
    stream->SetPosition(0);
    stream->Read(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return bytes;
}

// Kept at namespace scope because the LittleCMS handler is a plain function and cannot capture a
// local list. The test that installs the handler clears it first.
std::vector<std::string> dpLittleCMSMessages;
void DPLittleCMSError(cmsContext, cmsUInt32Number, const char* text) { dpLittleCMSMessages.push_back(text); }

cmsCIELab DPLab(const qvXYZ& relative) {
    // The models count Y up to 100 and LittleCMS up to 1. The argument must already be relative to
    // D50, the white used for the Lab conversion.
    const cmsCIEXYZ xyz{relative.x / 100.0, relative.y / 100.0, relative.z / 100.0};
    cmsCIELab lab;
    cmsXYZ2Lab(cmsD50_XYZ(), &lab, &xyz);
    return lab;
}

// The calibration of the simulated display, done in the test: the 33-patch
// display model, the calibrated model of gamma 2.2 with its chart text, and
// the video curves that make the display answer like the calibrated model.
struct DPCalibration {
    DPSimulatedDisplay display;
    qvForwardModelPtr displayModel;
    qvForwardModelPtr calibrated;
    std::string chartText;
};

// The display has to be measured while its tables are still identities, since the model must
// describe the uncalibrated state. The tables are filled only after both models exist. The checks
// use EXPECT because ASSERT cannot be used in a function that returns a value.
DPCalibration DPCalibrate() {
    DPCalibration cal;
    const std::vector<qvDeviceCoord> coords = DPChartCoords();
    std::vector<qvXYZ> xyz;
    for (const qvDeviceCoord& d : coords) xyz.push_back(cal.display.Measure(d));
    qvChartData chart;
    EXPECT_TRUE(chart.SetXYZData(qvDeviceSpace::RGBSpace, coords, xyz));
    qvSLModelBuilder builder;
    cal.displayModel = builder.Build(chart);
    EXPECT_FALSE(cal.displayModel.IsEmpty());
    cal.calibrated = builder.CreateModelWithGammas(cal.displayModel, {2.2, 2.2, 2.2});
    cal.chartText = "CGATS.17\nORIGINATOR\t\"display test\"\nNUMBER_OF_SETS\t33\n";
    // The text travels with the model, and the profile builder later writes it as the 'targ' tag,
    // where the last test looks for it.
    cal.calibrated->SetChartData(qvCountedPointer<std::string>(new std::string(cal.chartText)));

    // Video curves: the calibrated tone oB + (1 - oB) t^gB reached through
    // the display model's tone o + (1 - o) d^g and its correction curves.
    std::vector<double> gA, oA, gB, oB;
    qvDeviceCoordTransformationPtr curves, inverse, none, noneInverse;
    qvCountedPointer<qvSLLightCorrectionConnector> connector;
    EXPECT_TRUE(builder.GetModelParameters(cal.displayModel, gA, oA, curves, inverse, connector));
    // none and noneInverse take the calibrated model's curves, so that curves and inverse keep
    // those of the display model, whose inverse is needed in the loop.
    EXPECT_TRUE(builder.GetModelParameters(cal.calibrated, gB, oB, none, noneInverse, connector));
    for (int i = 0; i < 256; ++i) {
        const double t = i / 255.0;
        qvDeviceCoord linear(3), device(3);
        for (int c = 0; c < 3; ++c) {
            // target is the light the calibrated model asks for at input t, and the next line
            // finds the linear drive at which the display model gives it. If both tones had the
            // same gamma and offset, the drive would be t itself. For offset 0.01 and gamma 2.2, t
            // = 0.5 gives a target of 0.2255.
            const double target = oB[c] + (1 - oB[c]) * std::pow(t, gB[c]);
            // A target below the display's own offset cannot be reached. Without the lower limit
            // the base would be negative, and pow with a fractional exponent would return NaN.
            linear[c] = std::pow(std::max(0.0, (target - oA[c]) / (1 - oA[c])), 1.0 / gA[c]);
        }
        // Undoes the display model's correction curves, going from the linear drive to the device
        // value that is loaded in the table.
        EXPECT_TRUE(inverse->DeviceToDevice(linear, device));
        for (int c = 0; c < 3; ++c)
            cal.display.table_[c][i] = static_cast<uint16_t>(std::lround(std::clamp(device[c], 0.0, 1.0) * 65535.0));
    }
    // As the calibration's profile step does: the connector unscaled, the white kept.
    qvSLModelBuilder white;
    white.SetScaleToMediaWhite(false);
    EXPECT_TRUE(white.SetModelWhite(cal.calibrated, cal.calibrated->m_MediaWhite));
    return cal;
}


// A display matrix/TRC model of gamma g and offset c per channel, white D50.
qvCountedPointer<qvMatrixTRCForwardModel> DPMatrixModel(double g = 2.2, double c = 0.01,
                                                        bool parametric = true) {
    qvCountedPointer<qvMatrixTRCForwardModel> model(new qvMatrixTRCForwardModel());
    // Called once per channel, so the three channels do not share one curve object.
    auto curve = [&]() -> qvCountedPointer<qv1DFunction> {
        // The parametric form is (a x + b)^g + c with b = 0 and a = (1 - c)^(1/g), so it starts at
        // c and ends at (1 - c) + c = 1. The other branch samples the same tone at 256 knots, for
        // the test that needs curves which are not parametric.
        if (parametric)
            return qvCountedPointer<qv1DFunction>(new qv1DParametricCurve(2, {g, std::pow(1 - c, 1 / g), 0.0, c}));
        auto* knots = new qv1DLinearInterpolator();
        std::vector<double> x, y;
        for (int i = 0; i <= 255; ++i) {
            x.push_back(i / 255.0);
            y.push_back(c + (1 - c) * std::pow(i / 255.0, g));
        }
        knots->SetKnots(x, y);
        return qvCountedPointer<qv1DFunction>(knots);
    };
    // The three colorants add up to about D50: X 43.6 + 38.5 + 14.3 = 96.4, Y 22.2 + 71.7 + 6.1 =
    // 100 and Z 1.4 + 9.7 + 71.4 = 82.5. Full drive is therefore the profile white, which the node
    // checks rely on.
    model->SetColorants(qvD50White, qvD50White, qvXYZ(43.6, 22.2, 1.4), curve(), qvXYZ(38.5, 71.7, 9.7),
                        curve(), qvXYZ(14.3, 6.1, 71.4), curve(), false);
    return model;
}

qvForwardModelPtr DPConnected(const qvForwardModelPtr& model, int32_t index = 1) {
    return qvForwardModelPtr(new qvConnectedForwardModel(
        model, qvCountedPointer<qvConnector>(new qvSLLightCorrectionConnector(index))));
}

qvProgressFunctionPtr DPSilent() { return qvProgressFunctionPtr(new qvProgressFunction()); }

// The values of one node of a 3-input table.
std::vector<double> DPNode(const qvICCLut16Tag& tag, uint32_t i0, uint32_t i1, uint32_t i2) {
    std::vector<double> values;
    tag.GetCLUT()->GetValues(values);
    const uint32_t g = tag.GetGridPoints();
    const size_t at = 3 * ((size_t(i0) * g + i1) * g + i2);
    return {values[at], values[at + 1], values[at + 2]};
}

// Interpolates linearly between the curve's points. x has to lie in 0 to 1 and the curve needs two
// points or more. Limiting i to the last but one point lets x = 1 read the final entry without
// going past it.
double DPCurveAt(const qvICCLut16Tag& tag, bool output, uint32_t channel, double x) {
    const auto curve = qvCountedPointerCast<const qvICCCurveTag>(output ? tag.GetOutputCurve(channel)
                                                                        : tag.GetInputCurve(channel));
    const std::vector<double>& p = curve->GetPoints();
    const double at = x * (p.size() - 1);
    const size_t i = std::min(p.size() - 2, static_cast<size_t>(at));
    return p[i] + (at - i) * (p[i + 1] - p[i]);
}

TEST(qvRGBDisplayProfileBuilder, MatrixTRCProfile) {
    qvRGBDisplayProfileBuilder builder;
    EXPECT_EQ(builder.m_Description, "display.icc");
    EXPECT_EQ(builder.m_Header.GetVersion(), 0x02100000u);
    EXPECT_EQ(builder.m_Header.GetDeviceClass(), qvICCSignature("mntr"));
    EXPECT_EQ(builder.m_Header.GetRenderingIntent(), 0u);
    // Only a plain matrix/TRC model is taken; a refused one leaves the model.
    const qvCountedPointer<qvMatrixTRCForwardModel> model = DPMatrixModel();
    builder.SetForwardModel(model);
    EXPECT_EQ(builder.m_MatrixTRCModel.Get(), model.Get());
    EXPECT_EQ(builder.m_A2BGridPoints, 33u);
    // The connected model is refused even though it contains a valid matrix/TRC model. Afterwards
    // m_ForwardModel is still the earlier one, yet Initialize raises, so an accepted model has to
    // be set again before the build.
    EXPECT_EQ(Failure([&] { builder.SetForwardModel(DPConnected(model)); }),
              std::make_pair(27, std::string("Must be a Matrix/TRC forward model")));
    EXPECT_EQ(builder.m_ForwardModel.Get(), model.Get());
    EXPECT_EQ(Failure([&] { builder.Initialize(DPSilent()); }),
              std::make_pair(27, std::string("Must have a Matrix/TRC forward model specified")));
    builder.SetForwardModel(model);

    const qvICCProfilePtr profile = qvRunProfileBuilder(&builder, DPSilent());
    const qvICCProfile& p = *profile;
    EXPECT_EQ(p.GetHeader().GetPCS(), qvICCSignature("XYZ "));
    std::vector<uint32_t> signatures;
    p.GetTagSignatures(signatures);
    EXPECT_EQ(signatures.size(), 10u);
    EXPECT_FALSE(p.HasTag(qvICCSignature("A2B0")));
    EXPECT_EQ(p.GetTag(qvICCSignature("rTRC"))->GetTypeSignature(), qvICCSignature("para"));
    const auto r = qvCountedPointerCast<const qvICCXYZArrayTag>(p.GetTag(qvICCSignature("rXYZ")));
    const auto b = qvCountedPointerCast<const qvICCXYZArrayTag>(p.GetTag(qvICCSignature("bXYZ")));
    qvICCXYZConverter converter;
    // The matrix is stored row by row, so a colorant is a column: red is at 0, 3 and 6, blue at 2,
    // 5 and 8.
    EXPECT_EQ(r->GetXYZ(0), converter.ToFixedXYZ(model->matrix[0], model->matrix[3], model->matrix[6]));
    EXPECT_EQ(b->GetXYZ(0), converter.ToFixedXYZ(model->matrix[2], model->matrix[5], model->matrix[8]));
    const auto vcgt = qvCountedPointerCast<const qvVideoCardGammaTag>(p.GetTag(qvICCSignature("vcgt")));
    // Until a calibration supplies real video curves, the tag is a formula of gamma 1 that changes
    // nothing.
    EXPECT_EQ(vcgt->GetGammaType(), qvVideoCardGammaTag::kFormulaType);
    EXPECT_EQ(vcgt->GetGamma(0), 1.0);
}

TEST(qvSLDisplayProfileBuilder, TableNodesAndEncodingCurves) {
    const qvCountedPointer<qvMatrixTRCForwardModel> model = DPMatrixModel();
    qvSLDisplayProfileBuilder builder;
    builder.SetForwardModel(model);
    const qvICCProfilePtr profile = qvRunProfileBuilder(&builder, DPSilent());
    const qvICCProfile& p = *profile;
    const auto a2b = qvCountedPointerCast<const qvICCLut16Tag>(p.GetTag(qvICCSignature("A2B1")));
    const auto b2a = qvCountedPointerCast<const qvICCLut16Tag>(p.GetTag(qvICCSignature("B2A1")));
    ASSERT_FALSE(a2b.IsEmpty());
    ASSERT_FALSE(b2a.IsEmpty());
    EXPECT_EQ(a2b->GetGridPoints(), 33u);
    EXPECT_EQ(b2a->GetGridPoints(), 65u);
    EXPECT_EQ(a2b->GetInputEntries(), 4096u);
    EXPECT_EQ(b2a->GetOutputEntries(), 4096u);
    EXPECT_FALSE(p.HasTag(qvICCSignature("targ")));
    for (const char* linked : {"A2B0", "A2B2"}) {
        const uint32_t sig = (uint32_t(uint8_t(linked[0])) << 24) | (uint32_t(uint8_t(linked[1])) << 16) |
                             (uint32_t(uint8_t(linked[2])) << 8) | uint32_t(uint8_t(linked[3]));
        // Compares addresses: the other intents must refer to the very tag object of A2B1 and not
        // to an equal copy.
        EXPECT_EQ(p.GetTag(sig).Get(), p.GetTag(qvICCSignature("A2B1")).Get());
    }

    // A2B: node (1, 1, 1) is the matrix's white over 200, node (0, 0, 0) is 0.
    const std::vector<double>& m = model->matrix;
    // Index 32 is the last of 33 points. The table stores XYZ divided by 200, so a white of Y =
    // 100 is stored as 0.5.
    const std::vector<double> top = DPNode(*a2b, 32, 32, 32);
    EXPECT_NEAR(top[0], (m[0] + m[1] + m[2]) / 200, 1.0 / 65535);
    EXPECT_NEAR(top[1], 0.5, 1.0 / 65535);
    EXPECT_NEAR(top[2], (m[6] + m[7] + m[8]) / 200, 1.0 / 65535);
    // The grid itself is purely linear and holds no black offset. The offset is in the input
    // curves, which is why the first entry checked below is 0.01 and not 0.
    EXPECT_EQ(DPNode(*a2b, 0, 0, 0), std::vector<double>(3, 0.0));
    // Input curves are the 4096-entry tone curves; the output ramp ends at 1.
    const auto in0 = qvCountedPointerCast<const qvICCCurveTag>(a2b->GetInputCurve(0));
    EXPECT_NEAR(in0->GetPoints().front(), 0.01, 1.0 / 65535);
    EXPECT_NEAR(in0->GetPoints().back(), 1.0, 1e-12);
    for (uint8_t c = 0; c < 3; ++c) {
        const auto out = qvCountedPointerCast<const qvICCCurveTag>(a2b->GetOutputCurve(c));
        EXPECT_EQ(out->GetPoints().back(), 1.0);
        EXPECT_NEAR(out->GetPoints()[2048], 2048.0 / 4095, 1.0 / 65535);
    }

    // B2A: white-relative input curves; node (0, 0, 0) decodes to device 0
    // and node (1, 1, 1) (the D50 white) to device 1.
    std::array<std::vector<double>, 3> ramp, white;
    qvSLDisplayProfileBuilder::CreatePCSEncodingCurves(ramp, white);
    EXPECT_EQ(ramp[1].back(), 1.0);
    // The white curves double the PCS code, since Y = 100 is stored as 0.5, divide by the white
    // and stop at 1. Entry 2048 of 4095 would be 1.0002 and is cut to 1, while entry 2047 is
    // 0.9998 and stays just below.
    EXPECT_EQ(white[1][2048], 1.0);
    EXPECT_LT(white[1][2047], 1.0);
    EXPECT_NEAR(white[0][1000], 2 * 1000.0 / 4095 / (qvD50White.x / 100), 1e-12);
    EXPECT_EQ(white[2].back(), 1.0);
    for (uint8_t c = 0; c < 3; ++c) {
        EXPECT_EQ(DPCurveAt(*b2a, true, c, DPNode(*b2a, 0, 0, 0)[c]), 0.0);
        EXPECT_NEAR(DPCurveAt(*b2a, true, c, DPNode(*b2a, 64, 64, 64)[c]), 1.0, 1e-3);
    }
    // Linear values below 0 keep their sign in the grid: the node of X 0,
    // Y 0.25, Z 0 (a green beyond the primaries) is stored below the code of 0.
    const double zero = qvSLDisplayProfileBuilder::kBToAHeadroom / (1 + 2 * qvSLDisplayProfileBuilder::kBToAHeadroom);
    // The grid stores a linear value v as (v + h) / (1 + 2h), h being the headroom, so 0 has a
    // code well above the bottom of the range. Index 16 of 64 is a quarter of white. With no X or
    // Z beside it, the red component comes out negative, and storing it below zero's code lets
    // interpolation continue past the gamut edge.
    EXPECT_LT(DPNode(*b2a, 0, 16, 0)[0], zero - 1e-3);
    // The inverse tone curve: 0 up to the offset, 1 at the top of the range.
    EXPECT_EQ(DPCurveAt(*b2a, true, 1, zero + 0.009 / 1.5), 0.0);
    // The literals go with a headroom of 0.25: linear 1 is stored as (1 + 0.25) / 1.5 = 0.8333 and
    // must give device 1. Codes above that are beyond full drive and stay at 1, as the next check
    // shows.
    EXPECT_NEAR(DPCurveAt(*b2a, true, 1, 1.25 / 1.5), 1.0, 1e-4);
    EXPECT_EQ(DPCurveAt(*b2a, true, 1, 1.0), 1.0);

    const std::vector<double> inverse = qvSLDisplayProfileBuilder::InvertMatrix(m);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double sum = 0;
            // Row i of the matrix times column j of the inverse, both stored by rows, must give
            // the unit matrix.
            for (int k = 0; k < 3; ++k) sum += m[3 * i + k] * inverse[3 * k + j];
            EXPECT_NEAR(sum, i == j ? 1.0 : 0.0, 1e-12);
        }
}

TEST(qvSLDisplayProfileBuilder, LightCorrectionGoesIntoBothTables) {
    const qvCountedPointer<qvMatrixTRCForwardModel> model = DPMatrixModel();
    const qvForwardModelPtr connected = DPConnected(model);
    const auto callers = qvCountedPointerCast<qvSLLightCorrectionConnector>(
        qvCountedPointerCast<qvConnectedForwardModel>(connected)->connector);
    // The flag is set to the direction that the tables do not use. The builder has to switch it on
    // a connector of its own, and the check after the build shows that the caller's still has this
    // value.
    callers->m_DirectionIsForward = true;
    qvSLDisplayProfileBuilder builder;
    builder.SetForwardModel(connected);
    EXPECT_NE(builder.m_DisplayLightCorrection.Get(), callers.Get());
    EXPECT_NE(builder.m_DisplayMatrixTRCModel.Get(), model.Get());
    EXPECT_EQ(builder.m_ForwardModel.Get(), connected.Get());
    qvDictionary options;
    // Quality 0 lowers the A2B grid from 33 to 21 points. The B2A grid does not depend on it and
    // stays at 65.
    options.AddSInt32("Quality", 0);
    builder.SetParameters(options);
    const qvICCProfilePtr profile = qvRunProfileBuilder(&builder, DPSilent());
    EXPECT_TRUE(callers->m_DirectionIsForward);
    const qvICCProfile& p = *profile;
    const auto a2b = qvCountedPointerCast<const qvICCLut16Tag>(p.GetTag(qvICCSignature("A2B1")));
    EXPECT_EQ(a2b->GetGridPoints(), 21u);
    EXPECT_EQ(qvCountedPointerCast<const qvICCLut16Tag>(p.GetTag(qvICCSignature("B2A1")))->GetGridPoints(), 65u);
    // Node (10, 4, 15) of the 21-point grid: the matrix image, corrected.
    const std::vector<double>& m = model->matrix;
    // On 21 points the nodes are 1/20 apart, so 10, 4 and 15 are 0.5, 0.2 and 0.75. These are
    // linear values, as the tone curves are applied ahead of the grid.
    const double u[3] = {0.5, 0.2, 0.75};
    qvXYZ xyz(m[0] * u[0] + m[1] * u[1] + m[2] * u[2], m[3] * u[0] + m[4] * u[1] + m[5] * u[2],
              m[6] * u[0] + m[7] * u[1] + m[8] * u[2]);
    qvSLLightCorrectionConnector inverse(1);
    // The A2B table needs the correction in its inverse direction, so the expected value is
    // computed that way with a separate connector.
    inverse.m_DirectionIsForward = false;
    qvXYZ corrected;
    inverse.ConvertXYZ(qvDeviceCoord(0), xyz, corrected);
    // Makes sure the correction really moves this colour. Otherwise the node checks would also
    // pass for a table without any correction.
    EXPECT_GT(std::fabs(corrected.x - xyz.x) + std::fabs(corrected.z - xyz.z), 0.1);
    const std::vector<double> node = DPNode(*a2b, 10, 4, 15);
    EXPECT_NEAR(node[0], corrected.x / 200, 1.0 / 65535);
    EXPECT_NEAR(node[1], corrected.y / 200, 1.0 / 65535);
    EXPECT_NEAR(node[2], corrected.z / 200, 1.0 / 65535);
}

TEST(qvSLDisplayProfileBuilder, SetForwardModelChangesNothingWhenItRaises) {
    const qvCountedPointer<qvMatrixTRCForwardModel> model = DPMatrixModel();
    qvSLDisplayProfileBuilder builder;
    const qvForwardModelPtr connected = DPConnected(model);
    builder.SetForwardModel(connected);
    // Bare addresses, used only for comparison. If a refused call had replaced either copy, the
    // address would differ.
    const qvMatrixTRCForwardModel* copy = builder.m_DisplayMatrixTRCModel.Get();
    const qvSLLightCorrectionConnector* correction = builder.m_DisplayLightCorrection.Get();
    struct Case {
        qvForwardModelPtr model;
        const char* message;
    };
    const qvForwardModelPtr cmyk(new qvTestModel({qvColorantCyan, qvColorantMagenta, qvColorantYellow}));
    // Each row has one unsuitable half: first a wrong model with the right connector, then the
    // right model with a wrong connector. The checks therefore have to finish before the builder
    // stores anything.
    const Case cases[] = {
        {qvForwardModelPtr(new qvConnectedForwardModel(
             cmyk, qvCountedPointer<qvConnector>(new qvSLLightCorrectionConnector(0)))),
         "Must contain a Matrix/TRC forward model"},
        {qvForwardModelPtr(new qvConnectedForwardModel(
             model, qvCountedPointer<qvConnector>(new qvAbsoluteToRelativeConnector(qvD50White, qvD50White)))),
         "Must contain an SLLightCorrectionConnector"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Failure([&] { builder.SetForwardModel(c.model); }), std::make_pair(27, std::string(c.message)));
        EXPECT_EQ(builder.m_DisplayMatrixTRCModel.Get(), copy);
        EXPECT_EQ(builder.m_DisplayLightCorrection.Get(), correction);
        EXPECT_EQ(builder.m_ForwardModel.Get(), connected.Get());
    }
    // A plain matrix/TRC model drops the light correction.
    builder.SetForwardModel(model);
    EXPECT_TRUE(builder.m_DisplayLightCorrection.IsEmpty());
    EXPECT_FALSE(builder.m_DisplayMatrixTRCModel.IsEmpty());
    // A model of neither kind empties both copies, so no profile is built
    // from an earlier model's tables.
    builder.SetForwardModel(connected);
    // Unlike a connected model of the wrong kind, this one is accepted without an error and
    // becomes m_ForwardModel. The refusal comes later, when a build finds no matrix/TRC model.
    builder.SetForwardModel(cmyk);
    EXPECT_TRUE(builder.m_DisplayMatrixTRCModel.IsEmpty());
    EXPECT_TRUE(builder.m_DisplayLightCorrection.IsEmpty());
    EXPECT_EQ(builder.m_ForwardModel.Get(), cmyk.Get());
    EXPECT_EQ(Failure([&] { qvRunProfileBuilder(&builder, DPSilent()); }),
              std::make_pair(27, std::string("Must have a Matrix/TRC forward model specified")));
}

TEST(qvSLDisplayProfileBuilder, TableFailures) {
    // Version 4: the A2B table refuses; a Lab PCS too; an even grid fails
    // only the A2B table; a singular matrix fails the B2A table after the A2B.
    {
        qvSLDisplayProfileBuilder builder;
        builder.SetForwardModel(DPMatrixModel());
        qvDictionary options;
        options.AddSInt32("ICCversion", 4);
        builder.SetParameters(options);
        EXPECT_EQ(Failure([&] { qvRunProfileBuilder(&builder, DPSilent()); }),
                  std::make_pair(27, std::string("SLForwardModel profile creation only supports v2 profile")));
    }
    qvSLDisplayProfileBuilder builder;
    builder.SetForwardModel(DPMatrixModel());
    builder.Initialize(DPSilent());
    qvICCProfilePtr profile = qvICCProfile::Create();
    // A complete build comes first, so that the table functions called directly below find the
    // builder prepared. They are static and take their settings from the builder, which lets the
    // test change one field at a time.
    builder.Build(profile, DPSilent());
    builder.m_Header.SetPCS(qvICCSignature("Lab "));
    EXPECT_EQ(Failure([&] { qvSLDisplayProfileBuilder::BuildBToATable(builder, qvProgressFunctionPtr()); }),
              std::make_pair(27, std::string("SLForwardModel profile creation only supports XYZ PCS")));
    // The PCS goes back to XYZ, so the following calls fail for the reason under test and not for
    // the Lab space.
    builder.m_Header.SetPCS(qvICCSignature("XYZ "));
    builder.m_A2BGridPoints = 32;
    EXPECT_EQ(Failure([&] { qvSLDisplayProfileBuilder::BuildAToBTable(builder, qvProgressFunctionPtr()); }),
              std::make_pair(27, std::string("A2B must have an odd number of grid points")));
    EXPECT_EQ(qvSLDisplayProfileBuilder::BuildBToATable(builder, qvProgressFunctionPtr())->GetGridPoints(), 65u);
    builder.m_A2BGridPoints = 5;
    // The second row is twice the first, so the determinant is 0. The A2B table only multiplies by
    // the matrix and still succeeds, while the B2A table needs its inverse.
    builder.m_DisplayMatrixTRCModel->matrix = {1, 2, 3, 2, 4, 6, 1, 0, 1};
    EXPECT_FALSE(qvSLDisplayProfileBuilder::BuildAToBTable(builder, qvProgressFunctionPtr()).IsEmpty());
    EXPECT_EQ(Failure([&] { qvSLDisplayProfileBuilder::BuildBToATable(builder, qvProgressFunctionPtr()); }),
              std::make_pair(31, std::string("Singular matrix")));
    EXPECT_EQ(Failure([&] { qvSLDisplayProfileBuilder::InvertMatrix({1, 2, 3}); }),
              std::make_pair(27, std::string("Incorrect matrix size")));

    // Tone curves that are not parametric fail after wtpt and the colorants.
    qvSLDisplayProfileBuilder knots;
    knots.SetForwardModel(DPMatrixModel(2.2, 0.01, false));
    knots.Initialize(DPSilent());
    profile = qvICCProfile::Create();
    // A failing build does not clear the profile: the white and the three colorants written before
    // the error remain in it, without tone curves.
    EXPECT_EQ(Failure([&] { knots.Build(profile, DPSilent()); }),
              std::make_pair(27, std::string("TRC must be parametric uCurveID = 2")));
    std::vector<uint32_t> signatures;
    profile->GetTagSignatures(signatures);
    EXPECT_EQ(signatures.size(), 4u);
    EXPECT_TRUE(profile->HasTag(qvICCSignature("bXYZ")));
    EXPECT_FALSE(profile->HasTag(qvICCSignature("rTRC")));
}

TEST(qvSLDisplayProfileBuilder, TableFillsAllocateNothingPerNode) {
    if (!qvAllocationCountingAvailable()) GTEST_SKIP() << "allocation counting unavailable";
    qvSLDisplayProfileBuilder builder;
    builder.SetForwardModel(DPConnected(DPMatrixModel()));
    builder.Initialize(DPSilent());
    qvICCProfilePtr profile = qvICCProfile::Create();
    builder.Build(profile, DPSilent());
    // Created outside the counted call, so that its own allocation does not enter the count.
    const qvProgressFunctionPtr silent = DPSilent();
    auto a2b = [&](uint32_t points) {
        builder.m_A2BGridPoints = points;
        return qvAllocationsOf([&] { qvSLDisplayProfileBuilder::BuildAToBTable(builder, silent); });
    };
    // 5 points make 125 nodes and 33 points make 35937. A single allocation per node would set the
    // two counts 35812 apart, so equal counts mean the number does not grow with the grid.
    EXPECT_EQ(a2b(5), a2b(33));
}

TEST(qvSLDisplayProfileBuilder, TableProgress) {
    class Recorder : public qvProgressFunction {
    public:
        void Update(const double& percent) override { reports.push_back(percent); }
        std::vector<double> reports;
    };
    qvSLDisplayProfileBuilder builder;
    builder.SetForwardModel(DPMatrixModel());
    builder.Initialize(DPSilent());
    qvICCProfilePtr profile = qvICCProfile::Create();
    builder.Build(profile, DPSilent());
    qvCountedPointer<Recorder> recorder(new Recorder());
    // The reports are mapped to this part of a longer job. The range is 40 wide, so half a per
    // cent of the table moves the report by 0.2, from 20.0 to 20.2.
    recorder->m_RangeStart = 20;
    recorder->m_RangeEnd = 60;
    qvSLDisplayProfileBuilder::BuildAToBTable(builder, recorder);
    // 35937 nodes, a report every 179th node, half a per cent each, then 100.
    ASSERT_EQ(recorder->reports.size(), 35937u / 179 + 1 + 1);
    EXPECT_EQ(recorder->reports[0], 20.0);
    EXPECT_EQ(recorder->reports[1], 20.2);
    EXPECT_EQ(recorder->reports.back(), 60.0);
}

TEST(qvSLDisplayProfileBuilder, CalibratedDisplayProfileAgreesWithLittleCMSAndTheDisplay) {
    DPCalibration cal = DPCalibrate();
    qvSLDisplayProfileBuilder builder;
    builder.SetForwardModel(cal.calibrated);
    builder.SetVersion(0x02100000u);
    builder.m_Description = "Simulated display";
    const qvICCProfilePtr profile = qvRunProfileBuilder(&builder, qvProgressFunctionPtr(new qvProgressFunction()));

    const qvICCProfile& p = *profile;
    EXPECT_EQ(p.GetHeader().GetVersion(), 0x02100000u);
    EXPECT_EQ(p.GetHeader().GetDeviceClass(), qvICCSignature("mntr"));
    EXPECT_EQ(p.GetHeader().GetColorSpace(), qvICCSignature("RGB "));
    EXPECT_EQ(p.GetHeader().GetPCS(), qvICCSignature("XYZ "));
    EXPECT_EQ(p.GetHeader().GetRenderingIntent(), 0u);
    std::vector<uint32_t> signatures;
    p.GetTagSignatures(signatures);
    std::vector<uint32_t> expected;
    for (const char* s : {"cprt", "desc", "wtpt", "rXYZ", "gXYZ", "bXYZ", "rTRC", "gTRC", "bTRC",
                          "A2B1", "B2A1", "A2B0", "B2A0", "A2B2", "B2A2", "vcgt", "targ"})
        expected.push_back((uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
                           (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3])));
    // Both lists are sorted because the test is about which tags exist and not about their order.
    std::sort(signatures.begin(), signatures.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(signatures, expected);
    // The builder writes the model's media white; the calibration then sets D50.
    auto wtpt = qvCountedPointerCast<const qvICCXYZArrayTag>(p.GetTag(qvICCSignature("wtpt")));
    qvICCXYZConverter converter;
    EXPECT_EQ(wtpt->GetXYZ(0), converter.ToFixedXYZ(cal.calibrated->m_MediaWhite));
    // The white is replaced in the finished profile, after the check that the builder wrote the
    // model's own. The codes below are D50 in 16.16 fixed point: 0xF6D6 / 65536 is 0.9642 and
    // 0xD32D / 65536 is 0.8249.
    profile->RemoveTag(qvICCSignature("wtpt"));
    profile->SetTag(qvICCSignature("wtpt"), qvDeviceProfileBuilder::CreateXYZTag(
                                                qvD50White.x, qvD50White.y, qvD50White.z));
    wtpt = qvCountedPointerCast<const qvICCXYZArrayTag>(p.GetTag(qvICCSignature("wtpt")));
    EXPECT_EQ(qvICCToS15Fixed16(wtpt->GetXYZ(0).GetX()), 0x0000F6D6);
    EXPECT_EQ(qvICCToS15Fixed16(wtpt->GetXYZ(0).GetY()), 0x00010000);
    EXPECT_EQ(qvICCToS15Fixed16(wtpt->GetXYZ(0).GetZ()), 0x0000D32D);
    const auto targ = qvCountedPointerCast<const qvICCTextTag>(p.GetTag(qvICCSignature("targ")));
    ASSERT_FALSE(targ.IsEmpty());
    EXPECT_EQ(targ->GetString(), cal.chartText);

    // The video curves as the calibration writes them.
    profile->SetTag(qvICCSignature("vcgt"),
                    qvVideoCardGammaTag::Create(cal.display.table_[0], cal.display.table_[1],
                                                cal.display.table_[2]));
    const std::vector<uint8_t> bytes = DPBytes(profile);

    dpLittleCMSMessages.clear();
    cmsSetLogErrorHandler(DPLittleCMSError);
    cmsHPROFILE lcms = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    ASSERT_NE(lcms, nullptr);
    const cmsInt32Number count = cmsGetTagCount(lcms);
    EXPECT_EQ(count, 17);
    // Reads each tag in full, so one that LittleCMS cannot parse shows up here by its signature
    // and not as a failed transform later.
    for (cmsInt32Number i = 0; i < count; ++i) {
        const cmsTagSignature sig = cmsGetTagSignature(lcms, static_cast<cmsUInt32Number>(i));
        EXPECT_NE(cmsReadTag(lcms, sig), nullptr) << std::hex << sig;
    }
    const auto* vcgt = static_cast<const cmsToneCurve* const*>(cmsReadTag(lcms, cmsSigVcgtTag));
    ASSERT_NE(vcgt, nullptr);
    // The input i * 257 lies exactly on entry i, since 255 * 257 is 65535. No interpolation takes
    // place, and the entries can be compared without a tolerance.
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 256; ++i)
            EXPECT_EQ(cmsEvalToneCurve16(vcgt[c], static_cast<cmsUInt16Number>(i * 257)), cal.display.table_[c][i]);

    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    // The relative colorimetric intent selects the A2B1 and B2A1 tables. Switching off
    // optimization keeps LittleCMS from replacing them with a resampled table, whose errors would
    // be mixed with the profile's.
    cmsHTRANSFORM forward = cmsCreateTransform(lcms, TYPE_RGB_DBL, lab, TYPE_Lab_DBL,
                                               INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
    cmsHTRANSFORM backward = cmsCreateTransform(lab, TYPE_Lab_DBL, lcms, TYPE_RGB_DBL,
                                                INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
    ASSERT_NE(forward, nullptr);
    ASSERT_NE(backward, nullptr);

    std::vector<qvDeviceCoord> values = DPChartCoords();
    // The seed is fixed, so repeated runs check the same 64 colours besides the 33 of the chart.
    std::mt19937 random(20261213);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int i = 0; i < 64; ++i) values.push_back(DPRGB(unit(random), unit(random), unit(random)));
    // Measured with the calibrated video tables in place, because this is the white that the
    // profile's D50 stands for. Scaling X, Y and Z separately by D50 over this white makes a
    // measurement comparable with the profile's relative values.
    const qvXYZ white = cal.display.Measure(DPRGB(1, 1, 1));
    auto relative = [&](const qvXYZ& xyz) {
        return qvXYZ(xyz.x * qvD50White.x / white.x, xyz.y * qvD50White.y / white.y,
                     xyz.z * qvD50White.z / white.z);
    };
    double sumF = 0, maxF = 0, sumB = 0, maxB = 0;
    for (const qvDeviceCoord& d : values) {
        const cmsCIELab measured = DPLab(relative(cal.display.Measure(d)));
        const double rgb[3] = {d[0], d[1], d[2]};
        cmsCIELab fromProfile;
        cmsDoTransform(forward, rgb, &fromProfile, 1);
        const double e = cmsCIE2000DeltaE(&measured, &fromProfile, 1, 1, 1);
        sumF += e;
        maxF = std::max(maxF, e);
        double back[3];
        // The way back is judged on the display. The profile turns the measured Lab into RGB, the
        // display shows that RGB, and the new measurement is compared with the first. A difference
        // in RGB alone would not tell how visible an error is.
        cmsDoTransform(backward, &measured, back, 1);
        const cmsCIELab again = DPLab(relative(cal.display.Measure(DPRGB(back[0], back[1], back[2]))));
        const double f = cmsCIE2000DeltaE(&measured, &again, 1, 1, 1);
        sumB += f;
        maxB = std::max(maxB, f);
    }
    const double n = static_cast<double>(values.size());
    RecordProperty("ForwardMeanDE00", std::to_string(sumF / n));
    RecordProperty("ForwardMaxDE00", std::to_string(maxF));
    RecordProperty("BackwardMeanDE00", std::to_string(sumB / n));
    RecordProperty("BackwardMaxDE00", std::to_string(maxB));
    std::printf("A2B1 dE00 mean %.3f max %.3f; B2A1 dE00 mean %.3f max %.3f\n", sumF / n, maxF, sumB / n, maxB);
    // The mean limits the general error, and the maximum keeps one bad colour from hiding among
    // the 97.
    EXPECT_LE(sumF / n, 0.5);
    EXPECT_LE(maxF, 1.5);
    EXPECT_LE(sumB / n, 0.5);
    EXPECT_LE(maxB, 1.5);
    cmsDeleteTransform(forward);
    cmsDeleteTransform(backward);
    cmsCloseProfile(lab);
    cmsCloseProfile(lcms);
    // Puts back the default handler, so that later tests do not add to this list.
    cmsSetLogErrorHandler(nullptr);
    // The streamed text is evaluated only if the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(dpLittleCMSMessages.empty()) << dpLittleCMSMessages.front();
}

}  // namespace
