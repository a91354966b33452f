/*
 * Builds a display profile whose tables carry a light correction that matrix and tone curves alone
 * cannot express. SetForwardModel splits the model into a matrix/TRC part and an optional
 * correction connector, and Build samples the tone curves and their inverses into members that the
 * two table builders then read. Device to XYZ runs curve, matrix, correction; XYZ to device runs
 * correction, inverse matrix, inverse curve. Both directions share one connector and set its
 * direction flag before use. The order is SetForwardModel, Initialize, Build.
 */
#include "ProfileBuilders/qvSLDisplayProfileBuilder.h"

#include <algorithm>
#include <cmath>

#include "ColorSpaces/qvXYZ.h"
#include "ForwardModels/qvConnectedForwardModel.h"
#include "ICC/qvICCTextTags.h"
#include "ICC/qvVideoCardGammaTag.h"
#include "Interpolation/qv1DParametricCurve.h"
#include "Utilities/qvException.h"

namespace {

// Progress inside a table of n nodes: about 200 reports in half-per-cent steps.
class SLDisplayTableProgress {
public:
    // An empty progress pointer is replaced by a fresh function object, so the reports need no
    // null test. The step is at least 1, which keeps the modulo in Node valid for small tables and
    // for zero nodes; 65 points per axis give 274625 nodes and a step of 1373.
    SLDisplayTableProgress(const qvProgressFunctionPtr& progress, uint64_t nodes)
        : progress_(progress.IsEmpty() ? qvProgressFunctionPtr(new qvProgressFunction()) : progress),
          step_(std::max<uint64_t>(1, nodes / 200)) {}
    void Node(uint64_t index) {
        if (index % step_ != 0) return;
        // The division is rounded down, so more than 200 reports can occur: 399 nodes give a step
        // of 1 and would run to 199, hence the limit at 100.
        qvReportProgress(progress_, std::clamp(p_, 0.0, 100.0));
        p_ += 0.5;
    }
    void Report(double p) { qvReportProgress(progress_, p); }

private:
    qvProgressFunctionPtr progress_;
    uint64_t step_;
    double p_ = 0.0;
};

// Checked in both table builders and not just in Build, since they are public and static and can
// be called on a builder whose header was changed after Initialize.
void SLDisplayCheckTable(const qvSLDisplayProfileBuilder& builder) {
    if (builder.m_Header.GetVersion() >= 0x04000000u)
        throw qvArgumentInvalidException("SLForwardModel profile creation only supports v2 profile",
                                         QV_HERE);
    if (builder.m_Header.GetPCS() != qvICCSignature("XYZ "))
        throw qvArgumentInvalidException("SLForwardModel profile creation only supports XYZ PCS",
                                         QV_HERE);
}

const std::vector<double>& SLDisplayMatrix(const qvSLDisplayProfileBuilder& builder) {
    if (builder.m_DisplayMatrixTRCModel.IsEmpty())
        throw qvArgumentInvalidException("Must have a Matrix/TRC forward model specified", QV_HERE);
    // A reference into the builder's own model copy, valid only while the builder keeps that
    // model.
    const std::vector<double>& m = builder.m_DisplayMatrixTRCModel->matrix;
    if (m.size() != 9) throw qvArgumentInvalidException("Incorrect matrix size", QV_HERE);
    return m;
}

// Build fills the curve lists; a table builder called before that finds them empty and raises here
// instead of indexing past the end.
void SLDisplayCheckCurves(const std::vector<qvICCCurveTagPtr>& curves) {
    if (curves.size() != 3)
        throw qvArgumentInvalidException("Tone curves not built", QV_HERE);
}

}  // namespace

qvSLDisplayProfileBuilder::qvSLDisplayProfileBuilder() {
    m_Description = "display.icc";
    m_Header.SetVersion(0x02100000u);
    m_Header.SetDeviceClass(qvICCSignature("mntr"));
    m_Header.SetRenderingIntent(0);
}

qvSLDisplayProfileBuilder::~qvSLDisplayProfileBuilder() = default;

void qvSLDisplayProfileBuilder::SetParameters(const qvDictionary& options) {
    qvDeviceProfileBuilder::SetParameters(options);
}

void qvSLDisplayProfileBuilder::SetForwardModel(const qvForwardModelPtr& model) {
    // The copies are made first and kept only when nothing raises.
    qvCountedPointer<qvMatrixTRCForwardModel> matrixTRC;
    // Stays empty for a plain matrix/TRC model, which the table builders take to mean that no
    // correction is applied.
    qvCountedPointer<qvSLLightCorrectionConnector> correction;
    if (const auto plain = qvCountedPointerCast<qvMatrixTRCForwardModel>(model); !plain.IsEmpty()) {
        matrixTRC = qvCountedPointerCast<qvMatrixTRCForwardModel>(plain->Clone());
        if (matrixTRC.IsEmpty())
            throw qvArgumentInvalidException("Must be a Matrix/TRC forward model", QV_HERE);
    } else if (const auto connected = qvCountedPointerCast<qvConnectedForwardModel>(model);
               !connected.IsEmpty()) {
        const auto inner = qvCountedPointerCast<qvMatrixTRCForwardModel>(connected->forwardModel);
        if (inner.IsEmpty())
            throw qvArgumentInvalidException("Must contain a Matrix/TRC forward model", QV_HERE);
        matrixTRC = qvCountedPointerCast<qvMatrixTRCForwardModel>(inner->Clone());
        if (matrixTRC.IsEmpty())
            throw qvArgumentInvalidException("Must contain a Matrix/TRC forward model", QV_HERE);
        const auto connector = qvCountedPointerCast<qvSLLightCorrectionConnector>(connected->connector);
        if (connector.IsEmpty())
            throw qvArgumentInvalidException("Must contain an SLLightCorrectionConnector", QV_HERE);
        // The table builders change m_DirectionIsForward on the connector, so the builder works on
        // its own clone and not on the one inside the caller's model.
        correction = qvCountedPointerCast<qvSLLightCorrectionConnector>(connector->CloneReference());
        if (correction.IsEmpty())
            throw qvArgumentInvalidException("Must contain an SLLightCorrectionConnector", QV_HERE);
    }
    // A model of neither kind arrives here with both pointers empty. It is accepted for the
    // moment, and Initialize raises.
    m_DisplayMatrixTRCModel = matrixTRC;
    m_DisplayLightCorrection = correction;
    // The device builder gets the whole model, not the copies; Build later asks it for the chart
    // text.
    qvDeviceProfileBuilder::SetForwardModel(model);
}

void qvSLDisplayProfileBuilder::Initialize(const qvProgressFunctionPtr& progress) {
    // Goes to the device builder and skips the RGB builder, whose Initialize and Build read
    // m_MatrixTRCModel; this class fills m_DisplayMatrixTRCModel instead. Build skips it for the
    // same reason.
    qvDeviceProfileBuilder::Initialize(progress);
    m_Header.SetPCS(qvICCSignature("XYZ "));
    if (m_DisplayMatrixTRCModel.IsEmpty())
        throw qvArgumentInvalidException("Must have a Matrix/TRC forward model specified", QV_HERE);
}

void qvSLDisplayProfileBuilder::Build(const qvICCProfilePtr& profile,
                                      const qvProgressFunctionPtr& progress) {
    qvReportProgress(progress, 0.0);
    qvDeviceProfileBuilder::Build(profile, progress);
    if (m_DisplayMatrixTRCModel.IsEmpty())
        throw qvArgumentInvalidException("Must have a Matrix/TRC forward model specified", QV_HERE);
    const qvMatrixTRCForwardModel& model = *m_DisplayMatrixTRCModel;
    SetColorantTags(profile, model.matrix);
    qvReportProgress(progress, 50.0);
    if (model.curves.size() < 3)
        throw qvArgumentInvalidException("TRC must be parametric uCurveID = 2", QV_HERE);

    // A second Build would otherwise append to the lists, and the table builders accept exactly
    // three curves.
    m_TRCCurves.clear();
    m_InverseTRCCurves.clear();
    std::vector<double> samples(kCurveEntries);
    for (int c = 0; c < 3; ++c) {
        const qv1DFunction& curve = *model.curves[c];
        // Dividing by 4095 puts the last of the 4096 samples exactly at input 1.
        for (uint32_t k = 0; k < kCurveEntries; ++k) samples[k] = curve.Evaluate(k / 4095.0);
        m_TRCCurves.push_back(qvICCCurveTag::Create(samples));
    }
    double gamma[3], offset[3];
    for (int c = 0; c < 3; ++c) {
        // The inverse below is a closed formula, so the curve must be the parametric form with ID
        // 2; parameter 0 is used as the exponent and parameter 3 as the offset.
        const auto* curve = dynamic_cast<const qv1DParametricCurve*>(model.curves[c].Get());
        if (curve == nullptr || curve->GetCurveID() != 2 || curve->GetParameters().size() < 4)
            throw qvArgumentInvalidException("TRC must be parametric uCurveID = 2", QV_HERE);
        gamma[c] = curve->GetParameters()[0];
        offset[c] = curve->GetParameters()[3];
    }
    for (int c = 0; c < 3; ++c) {
        const double g = gamma[c], o = offset[c];
        for (uint32_t k = 0; k < kCurveEntries; ++k) {
            // Decodes the headroom of the 'B2A1' grid: index 0 stands for -0.25 and index 4095 for
            // 1.25. Linear 0 sits at 0.25 / 1.5 = 0.1667 of the curve and linear 1 at 0.8333, so
            // entries from 3413 on are full.
            const double x = (k / 4095.0) * (1.0 + 2.0 * kBToAHeadroom) - kBToAHeadroom;
            // Inverts x = o + (1 - o) t^g. The power is reached only for o < x < 1, so its base is
            // positive and the division cannot be by zero. With g = 2 and o = 0.1, x = 0.325 gives
            // 0.225 / 0.9 = 0.25 and so t = 0.5.
            samples[k] = x <= o ? 0.0 : (x >= 1.0 ? 1.0 : std::pow((x - o) / (1.0 - o), 1.0 / g));
        }
        m_InverseTRCCurves.push_back(qvICCCurveTag::Create(samples));
    }
    profile->SetTag(qvICCSignature("rTRC"), m_TRCCurves[0]);
    profile->SetTag(qvICCSignature("gTRC"), m_TRCCurves[1]);
    profile->SetTag(qvICCSignature("bTRC"), m_TRCCurves[2]);

    // Both calls need the curve lists filled above: the first takes m_TRCCurves as input curves,
    // the second m_InverseTRCCurves as output curves.
    profile->SetTag(qvICCSignature("A2B1"), BuildAToBTable(*this, progress));
    profile->SetTag(qvICCSignature("B2A1"), BuildBToATable(*this, progress));
    // Intents 0 and 2 are linked to the tables of intent 1, so the choice among these three does
    // not change the colours and the tables are computed once.
    profile->LinkTag(qvICCSignature("A2B0"), qvICCSignature("A2B1"));
    profile->LinkTag(qvICCSignature("B2A0"), qvICCSignature("B2A1"));
    profile->LinkTag(qvICCSignature("A2B2"), qvICCSignature("A2B1"));
    profile->LinkTag(qvICCSignature("B2A2"), qvICCSignature("B2A1"));
    profile->SetTag(qvICCSignature("vcgt"), qvVideoCardGammaTag::Create());
    const qvCountedPointer<std::string> chart = m_ForwardModel->GetChartData();
    // Neither a null pointer nor an empty text yields a 'targ' tag.
    if (!chart.IsEmpty() && !chart->empty())
        profile->SetTag(qvICCSignature("targ"), qvICCTextTag::Create(chart->c_str()));
    qvReportProgress(progress, 100.0);
}

void qvSLDisplayProfileBuilder::Finish(const qvProgressFunctionPtr& progress) {
    qvDeviceProfileBuilder::Finish(progress);
}

void qvSLDisplayProfileBuilder::CreatePCSEncodingCurves(
    std::array<std::vector<double>, 3>& ramp, std::array<std::vector<double>, 3>& whiteRelative) {
    const double w[3] = {qvD50White.x / 100.0, qvD50White.y / 100.0, qvD50White.z / 100.0};
    for (int c = 0; c < 3; ++c) {
        ramp[c].resize(kCurveEntries);
        whiteRelative[c].resize(kCurveEntries);
        for (uint32_t k = 0; k < kCurveEntries; ++k) {
            const double x = k / 4095.0;
            ramp[c][k] = x;
            // PCS values are stored as XYZ / 200, so Y = 100 arrives as 0.5 and this curve lifts
            // it to 1, the last grid node. Anything brighter than the white is held at 1, which
            // spends the whole grid on the range up to white.
            whiteRelative[c][k] = std::min(1.0, (x + x) / w[c]);
        }
    }
}

std::vector<double> qvSLDisplayProfileBuilder::InvertMatrix(const std::vector<double>& m) {
    if (m.size() != 9) throw qvArgumentInvalidException("Incorrect matrix size", QV_HERE);
    // The determinant by the rule of Sarrus; the result below is the adjugate divided by it. For a
    // diagonal of 2, 4, 5 it is 40, and the first element becomes 20 / 40 = 0.5.
    const double det = m[0] * m[4] * m[8] + m[1] * m[5] * m[6] + m[2] * m[3] * m[7] -
                       m[0] * m[5] * m[7] - m[1] * m[3] * m[8] - m[2] * m[4] * m[6];
    if (det == 0.0) throw qvDivideByZeroException("Singular matrix", QV_HERE);
    return {(m[4] * m[8] - m[5] * m[7]) / det, (m[2] * m[7] - m[1] * m[8]) / det,
            (m[1] * m[5] - m[2] * m[4]) / det, (m[5] * m[6] - m[3] * m[8]) / det,
            (m[0] * m[8] - m[2] * m[6]) / det, (m[2] * m[3] - m[0] * m[5]) / det,
            (m[3] * m[7] - m[4] * m[6]) / det, (m[1] * m[6] - m[0] * m[7]) / det,
            (m[0] * m[4] - m[1] * m[3]) / det};
}

qvICCLut16TagPtr qvSLDisplayProfileBuilder::BuildAToBTable(qvSLDisplayProfileBuilder& builder,
                                                           const qvProgressFunctionPtr& progress) {
    SLDisplayCheckTable(builder);
    const uint32_t points = builder.m_A2BGridPoints;
    // An odd count places a node at exactly one half on each axis, such as node 16 of 33. The test
    // also refuses zero points.
    if (points % 2 == 0)
        throw qvArgumentInvalidException("A2B must have an odd number of grid points", QV_HERE);
    const std::vector<double>& m = SLDisplayMatrix(builder);
    SLDisplayCheckCurves(builder.m_TRCCurves);
    const qvMatrixTRCForwardModel& model = *builder.m_DisplayMatrixTRCModel;
    const uint8_t inputs = static_cast<uint8_t>(model.GetNumChannels());
    const uint8_t outputs = static_cast<uint8_t>(model.m_ConnectSpace.GetNumChannels());
    // The point count is narrowed to eight bits below, hence the limit of 255.
    if (inputs != 3 || outputs != 3 || points > 255)
        throw qvArgumentInvalidException("Invalid display table size", QV_HERE);
    qvICCLut16TagPtr tag = qvICCLut16Tag::Create(inputs, outputs, static_cast<uint8_t>(points),
                                                 kCurveEntries, kCurveEntries);
    std::array<std::vector<double>, 3> ramp, whiteRelative;
    CreatePCSEncodingCurves(ramp, whiteRelative);
    for (uint32_t i = 0; i < 3; ++i) {
        // The tone curves come before the grid, so the nodes are spaced evenly in linear light.
        // The matrix is linear there, and interpolation between nodes adds no error of its own
        // unless a correction bends the result.
        tag->SetInputCurve(i, builder.m_TRCCurves[i]);
        tag->SetOutputCurve(i, qvICCCurveTag::Create(ramp[i]));
    }

    const uint64_t nodes = uint64_t(points) * points * points;
    SLDisplayTableProgress report(progress, nodes);
    qvSLLightCorrectionConnector* correction = builder.m_DisplayLightCorrection.Get();
    // The connector keeps its direction as state, and BuildBToATable sets the opposite one, so it
    // must be set here before the first node.
    if (correction != nullptr) correction->m_DirectionIsForward = false;
    const qvDeviceCoord none(0);
    std::vector<double> values(nodes * 3);
    const double scale = 1.0 / (points - 1);
    qvXYZ corrected;
    for (uint64_t index = 0; index < nodes; ++index) {
        // The first channel varies slowest. With 33 points, index 1122 = 1 x 1089 + 1 x 33 + 0
        // gives 1/32, 1/32 and 0.
        const double u0 = double(index / (uint64_t(points) * points)) * scale;
        const double u1 = double((index / points) % points) * scale;
        const double u2 = double(index % points) * scale;
        qvXYZ xyz(((0.0 + m[0] * u0) + m[1] * u1) + m[2] * u2,
                  ((0.0 + m[3] * u0) + m[4] * u1) + m[5] * u2,
                  ((0.0 + m[6] * u0) + m[7] * u1) + m[8] * u2);
        if (correction != nullptr) {
            // The correction acts on the XYZ from the matrix, so it comes last in this direction.
            correction->ConvertXYZ(none, xyz, corrected);
            xyz = corrected;
        }
        // Scales to the table's 0..1 range: 100 becomes 0.5, which leaves room up to 200. The
        // output ramp passes it on unchanged.
        values[3 * index] = xyz.x / 200.0;
        values[3 * index + 1] = xyz.y / 200.0;
        values[3 * index + 2] = xyz.z / 200.0;
        report.Node(index);
    }
    qvICCLookupTablePtr table = qvICCLookupTable::Create(inputs, outputs, static_cast<uint8_t>(points), 2);
    table->SetValues(values);
    tag->SetCLUT(table);
    report.Report(100.0);
    return tag;
}

qvICCLut16TagPtr qvSLDisplayProfileBuilder::BuildBToATable(qvSLDisplayProfileBuilder& builder,
                                                           const qvProgressFunctionPtr& progress) {
    SLDisplayCheckTable(builder);
    const std::vector<double>& m = SLDisplayMatrix(builder);
    SLDisplayCheckCurves(builder.m_InverseTRCCurves);
    const qvMatrixTRCForwardModel& model = *builder.m_DisplayMatrixTRCModel;
    const uint8_t inputs = static_cast<uint8_t>(model.m_ConnectSpace.GetNumChannels());
    const uint8_t outputs = static_cast<uint8_t>(model.GetNumChannels());
    if (inputs != 3 || outputs != 3)
        throw qvArgumentInvalidException("Invalid display table size", QV_HERE);
    const uint32_t points = kBToAGridPoints;
    // Created for zero nodes because it sends just the opening report; nodeReport counts the nodes
    // later.
    SLDisplayTableProgress report(progress, 0);
    report.Report(0.0);
    qvICCLut16TagPtr tag = qvICCLut16Tag::Create(inputs, outputs, static_cast<uint8_t>(points),
                                                 kCurveEntries, kCurveEntries);
    std::array<std::vector<double>, 3> ramp, whiteRelative;
    CreatePCSEncodingCurves(ramp, whiteRelative);
    for (uint32_t i = 0; i < 3; ++i) {
        tag->SetInputCurve(i, qvICCCurveTag::Create(whiteRelative[i]));
        // These curves also decode the headroom, so they belong to the node formula below;
        // changing kBToAHeadroom affects both and requires the curves to be rebuilt.
        tag->SetOutputCurve(i, builder.m_InverseTRCCurves[i]);
    }
    const std::vector<double> inv = InvertMatrix(m);

    const uint64_t nodes = uint64_t(points) * points * points;
    SLDisplayTableProgress nodeReport(progress, nodes);
    qvSLLightCorrectionConnector* correction = builder.m_DisplayLightCorrection.Get();
    if (correction != nullptr) correction->m_DirectionIsForward = true;
    const qvDeviceCoord none(0);
    std::vector<double> values(nodes * 3);
    const double scale = 1.0 / (points - 1);
    qvXYZ corrected;
    for (uint64_t index = 0; index < nodes; ++index) {
        const double u0 = double(index / (uint64_t(points) * points)) * scale;
        const double u1 = double((index / points) % points) * scale;
        const double u2 = double(index % points) * scale;
        // Undoes the white-relative input curve: the last node of each axis stands for the white's
        // X, Y or Z and node 0 for zero.
        qvXYZ xyz(u0 * 96.4202880859375, u1 * 100.0, u2 * 82.49053955078125);
        if (correction != nullptr) {
            // Here the correction precedes the matrix step, the mirror of the order in
            // BuildAToBTable, with the flag set to forward.
            correction->ConvertXYZ(none, xyz, corrected);
            xyz = corrected;
        }
        const double rgb[3] = {((0.0 + inv[0] * xyz.x) + inv[1] * xyz.y) + inv[2] * xyz.z,
                               ((0.0 + inv[3] * xyz.x) + inv[4] * xyz.y) + inv[5] * xyz.z,
                               ((0.0 + inv[6] * xyz.x) + inv[7] * xyz.y) + inv[8] * xyz.z};
        // Linear 0 is stored as 0.1667, 1 as 0.8333 and -0.1 as 0.1. Only values below -0.25 or
        // above 1.25 are cut by the limit.
        for (int c = 0; c < 3; ++c)
            values[3 * index + c] = std::clamp((rgb[c] + kBToAHeadroom) / (1.0 + 2.0 * kBToAHeadroom), 0.0, 1.0);
        nodeReport.Node(index);
    }
    qvICCLookupTablePtr table = qvICCLookupTable::Create(inputs, outputs, static_cast<uint8_t>(points), 2);
    table->SetValues(values);
    tag->SetCLUT(table);
    nodeReport.Report(100.0);
    return tag;
}
