/*
 * Builds a CMYK lookup-table model whose grey and black scales follow the aims object. Create
 * measures paper and solids on the given model and sets the two Lab converters, which
 * CreateG7LutTag, EncodeLab and TableModel then rely on, so it has to run first. The table is made
 * relative to paper, its input curves are corrected, its nodes are resampled on a scale of even
 * darkness, and the curves are corrected once more. ApplyGrayBalanceCurves does both corrections
 * by searching for the device values that reach each aim.
 */
#include "ForwardModels/qvCreateG7ForwardModel.h"

#include <algorithm>
#include <cmath>

#include "Connectors/qvAbsoluteToRelativeConnector.h"
#include "Connectors/qvLocalLabConvert.h"
#include "ForwardModels/qvConnectedForwardModel.h"
#include "ForwardModels/qvLutAtoBForwardModel.h"
#include "ICC/qvICCCurveTags.h"
#include "ICC/qvICCLookupTable.h"
#include "Interpolation/qv1DLinearInterpolator.h"
#include "Interpolation/qvGridIndices.h"
#include "Minimization/qv1DPolynomialBuilder.h"
#include "Minimization/qvParameterVector.h"
#include "ProfileBuilders/qvDeviceProfileBuilder.h"
#include "Separators/qvSearchBasedSeparator.h"
#include "Utilities/qvException.h"

namespace {

std::vector<double> G7Ramp() {
    std::vector<double> ramp(256);
    ramp[0] = 0.0;
    for (size_t i = 1; i < 256; ++i) ramp[i] = ramp[i - 1] + 1.0 / 255.0;
    // Repeated addition drifts by rounding, so the last entry is set to exactly 1.0.
    ramp[255] = 1.0;
    return ramp;
}

std::vector<double> G7EvenlySpaced(size_t n) {
    std::vector<double> x(n);
    // A single point gets 0.0, which avoids dividing by zero.
    for (size_t i = 0; i < n; ++i) x[i] = n > 1 ? double(i) / double(n - 1) : 0.0;
    return x;
}

bool G7Positive(const qvXYZ& v) { return v.x > 0.0 && v.y > 0.0 && v.z > 0.0; }

}  // namespace

qvCreateG7ForwardModel::qvCreateG7ForwardModel() : deviceSpace(qvDeviceSpace::CMYKSpace) {}

qvCreateG7ForwardModel::~qvCreateG7ForwardModel() = default;

qvCountedPointer<qvForwardModel> qvCreateG7ForwardModel::TableModel(const qvICCLookupTableTagPtr& table) const {
    qvLutAtoBForwardModel* model = new qvLutAtoBForwardModel(qvDeviceSpace::CMYKSpace, qvConnectSpace::LabSpace);
    // The counted pointer takes the model before SetLutTag runs, so the model is released if that
    // call raises.
    qvCountedPointer<qvForwardModel> result(model);
    model->SetLutTag(modelLabConvert.GetReferenceWhite(), paperLabConvert.GetReferenceWhite(), table);
    return result;
}

qvCountedPointer<qvForwardModel> qvCreateG7ForwardModel::Create(const qvCountedPointer<qvForwardModel>& model) {
    if (model.IsEmpty()) throw qvArgumentNullException("", QV_HERE);
    if (!(model->m_DeviceSpace == deviceSpace))
        throw qvNotSupportedException("Input forward model must be CMYK", QV_HERE);
    encodedLab.assign(3, 0.0);
    const qvXYZ& white = model->m_ConvertXYZLab.GetReferenceWhite();
    // This white must be in place before the paper's Lab is turned into XYZ below.
    if (G7Positive(white)) modelLabConvert.SetReferenceWhite(white);
    model->Evaluate(aims.GetBlackCoord(0.0), paperLab);
    model->Evaluate(aims.GetCompositeGrayCoord(1.0), cmySolidLab);
    model->Evaluate(aims.GetBlackCoord(1.0), blackSolidLab);
    const qvXYZ paper = qvLocalLabtoXYZ(modelLabConvert, paperLab);
    // With the paper as its white, this converter gives the paper itself L 100, a 0, b 0.
    if (G7Positive(paper)) paperLabConvert.SetReferenceWhite(paper);
    const qvICCLookupTableTagPtr table = CreateG7LutTag(model);
    return TableModel(table);
}

qvICCLookupTableTagPtr qvCreateG7ForwardModel::CreateG7LutTag(const qvCountedPointer<qvForwardModel>& model) {
    if (model.IsEmpty()) throw qvArgumentNullException("", QV_HERE);
    const qvCountedPointer<qvForwardModel> relative(new qvConnectedForwardModel(
        model, qvCountedPointer<qvConnector>(new qvAbsoluteToRelativeConnector(
                   model->m_ConvertXYZLab.GetReferenceWhite(), model->m_MediaWhite))));
    const std::vector<double> ramp = G7Ramp();
    qvICCLookupTableTagPtr first = qvCreateAToBTagFromModel(*relative, 0x04000000u);
    // Ramp curves leave device values unchanged and are sampled curves, the one kind
    // ApplyGrayBalanceCurves can rewrite.
    for (uint32_t i = 0; i < 4; ++i) first->SetInputCurve(i, qvICCCurveTag::Create(ramp));
    ApplyGrayBalanceCurves(first);
    // New nodes are written to the clone while the corrected model goes on reading the first
    // table.
    qvICCLookupTableTagPtr result = qvCountedPointerCast<qvICCLookupTableTag>(first->Clone());
    const qvCountedPointer<qvForwardModel> corrected = TableModel(first);

    // How dark each aim is, relative to the paper-to-solid range (L* only).
    std::vector<double> dg(256), dk(256);
    const auto darkness = [&](const qvLabTriple& aim, const qvLabTriple& solid) {
        // With paper at L 95 and solid at L 20, an aim of L 57.5 gives 37.5 / 75 = 0.5. Paper and
        // solid must differ in L, or the divisor is zero.
        return std::clamp((paperLab.L - aim.L) / (paperLab.L - solid.L), 0.0, 1.0);
    };
    for (size_t j = 0; j < 256; ++j) {
        dg[j] = darkness(aims.GetCompositeAimLab(ramp[j], paperLab, cmySolidLab), cmySolidLab);
        dk[j] = darkness(aims.GetBlackAimLab(ramp[j], paperLab, blackSolidLab), blackSolidLab);
    }
    qv1DPolynomialBuilder builder(4);
    builder.m_dRegularization = 1e-5;
    const std::vector<double> fixedX = {0.0, 1.0}, fixedY = {0.0, 1.0};
    // Darkness is passed as x and the ramp as y, so the polynomial answers which nominal value
    // reaches a given darkness. The fixed points hold 0 at 0 and 1 at 1.
    qvCountedPointer<qvPolynomial> pg = builder.Build(dg, ramp, fixedX, fixedY);
    qvCountedPointer<qvPolynomial> pk = builder.Build(dk, ramp, fixedX, fixedY);

    // Device curves on the darkness scale.
    std::vector<std::vector<double>> lists(4, std::vector<double>(256));
    std::vector<double> argument(1);
    for (size_t j = 0; j < 256; ++j) {
        argument[0] = ramp[j];
        const qvDeviceCoord grey = aims.GetCompositeGrayCoord(pg->Evaluate(argument));
        const qvDeviceCoord black = aims.GetBlackCoord(pk->Evaluate(argument));
        // Entry j is the amount of each ink that gives darkness j / 255; greys supply the first
        // three channels and the black scale the fourth.
        for (uint32_t c = 0; c < 3; ++c) lists[c][j] = grey[c];
        lists[3][j] = black[3];
    }
    const std::vector<double> even = G7EvenlySpaced(256);
    std::vector<qv1DLinearInterpolator> toDevice(4);
    for (uint32_t i = 0; i < 4; ++i) {
        // The ends are pinned so that the inverted curve covers the whole range from 0 to 1.
        lists[i].front() = 0.0;
        lists[i].back() = 1.0;
        qv1DLinearInterpolator toDarkness;
        toDarkness.SetKnots(lists[i], ramp);
        std::vector<double> v(256);
        // Swapping the axes gives darkness for evenly spaced device values. This becomes the
        // table's input curve, and toDevice holds its inverse. If device 0.4 has darkness 0.5, the
        // curve sends 0.4 to 0.5 and the node at 0.5 must hold the colour of device 0.4.
        for (size_t j = 0; j < 256; ++j) v[j] = toDarkness.Evaluate(ramp[j]);
        v.front() = 0.0;
        v.back() = 1.0;
        toDarkness.SetKnots(even, v);
        toDevice[i].SetKnots(v, even);
        result->SetInputCurve(i, qvICCCurveTag::Create(v));
    }

    // The table resampled on the darkness scale.
    const qvICCLookupTablePtr clut = result->GetCLUT();
    qvGridIndices grid = clut->GetGridIndices();
    const uint64_t nodes = grid.GetNumElements();
    qvDeviceCoord device(4);
    qvLabTriple lab;
    const auto mapped = [&](const std::vector<uint32_t>& indices) {
        const std::vector<double>& coordinates = grid.GetNodeCoordinates(indices);
        // Writes the shared device coordinate, so it has to be called before device is read for a
        // node.
        for (uint32_t i = 0; i < 4; ++i) device[i] = toDevice[i].Evaluate(coordinates[i]);
    };
    for (uint64_t e = 0; e < nodes; ++e) {
        const std::vector<uint32_t> indices = grid.GetNodeIndices(e);
        mapped(indices);
        corrected->Evaluate(device, lab);
        clut->SetGridPointValues(indices, EncodeLab(lab));
    }
    // The grey axis and the black axis take their aims.
    const uint32_t cyanPoints = uint32_t(grid.GetChannelGridSpec(0).size());
    for (uint32_t n = 0; n < cyanPoints; ++n) {
        // Equal indices are greys because the input curves bring the three inks of a grey to the
        // same darkness. These loops must follow the general one, which writes every node.
        const std::vector<uint32_t> indices = {n, n, n, 0};
        if (n >= grid.GetChannelGridSpec(1).size() || n >= grid.GetChannelGridSpec(2).size()) break;
        mapped(indices);
        // The aim is looked up by the cyan value, the first channel of the mapped coordinate.
        clut->SetGridPointValues(indices, EncodeLab(aims.GetCompositeAimLab(device[0], paperLab, cmySolidLab)));
    }
    const uint32_t blackPoints = uint32_t(grid.GetChannelGridSpec(3).size());
    for (uint32_t n = 0; n < blackPoints; ++n) {
        const std::vector<uint32_t> indices = {0, 0, 0, n};
        mapped(indices);
        clut->SetGridPointValues(indices, EncodeLab(aims.GetBlackAimLab(device[3], paperLab, blackSolidLab)));
    }
    // A second pass is needed because both the curves and the nodes have been replaced since the
    // first.
    ApplyGrayBalanceCurves(result);
    return result;
}

const std::vector<double>& qvCreateG7ForwardModel::EncodeLab(const qvLabTriple& lab) {
    // The incoming Lab is read against the model's white and re-expressed against the paper.
    const qvXYZ xyz = qvLocalLabtoXYZ(modelLabConvert, lab);
    relativeLab = qvLocalXYZtoLab(paperLabConvert, xyz);
    // Clamped into the encoding's range rather than wrapped.
    pcsCoordinate.SetLab(std::clamp(relativeLab.L, 0.0, 100.0), std::clamp(relativeLab.a, -128.0, 127.0 + 255.0 / 257.0),
                         std::clamp(relativeLab.b, -128.0, 127.0 + 255.0 / 257.0));
    uint16_t v[3];
    pcsCoordinate.GetValues(v[0], v[1], v[2]);
    encodedLab.resize(3);
    for (int i = 0; i < 3; ++i) encodedLab[size_t(i)] = v[i] / 65535.0;
    // The returned reference is to a member that the next call overwrites, so it must be used or
    // copied before then.
    return encodedLab;
}

void qvCreateG7ForwardModel::ApplyGrayBalanceCurves(const qvICCLookupTableTagPtr& table) {
    if (table.IsEmpty()) throw qvArgumentNullException("", QV_HERE);
    // The searches run on the table as it stands on entry; its curves are not changed until the
    // last loop.
    const qvCountedPointer<qvForwardModel> model = TableModel(table);
    qvSearchBasedSeparator separator(model, false);
    std::vector<double> levels(254);
    for (size_t k = 1; k <= 254; ++k) levels[k - 1] = double(k) / 255.0;
    qvParameterVector parameters(4);
    // First pass: the three inks are free between 0 and 1 while black is held at 0.
    for (uint32_t i = 0; i < 3; ++i) parameters.SetParameter(i, 0.0, qvParameterBounded, 0.0, 1.0);
    parameters.SetParameter(3, 0.0, qvParameterFixed, 0.0, 0.0);
    separator.SetParameterVector(parameters);
    // One coordinate for level 0 comes first, so entry i belongs to levels[i - 1]. With 254 inner
    // levels and the full coordinate the lists reach 256 entries.
    std::vector<qvDeviceCoord> nominal(1, qvDeviceCoord(4)), found(1, qvDeviceCoord(4));
    qvDeviceCoord work(4);
    for (double t : levels) {
        nominal.push_back(aims.GetCompositeGrayCoord(t));
        separator.Separate(aims.GetCompositeAimLab(t, paperLab, cmySolidLab), work);
        found.push_back(work);
    }
    qvDeviceCoord full(4);
    for (uint32_t c = 0; c < 4; ++c) full[c] = 1.0;
    nominal.push_back(full);
    found.push_back(full);
    qvParameterVector blackOnly(4);
    // Second pass: only black is free, and its results fill channel 3 of entries 1 to 254, leaving
    // the grey results in the other channels.
    for (uint32_t i = 0; i < 3; ++i) blackOnly.SetParameter(i, 0.0, qvParameterFixed, 0.0, 0.0);
    blackOnly.SetParameter(3, 0.0, qvParameterBounded, 0.0, 1.0);
    separator.SetParameterVector(blackOnly);
    work = qvDeviceCoord(4);
    for (size_t i = 1; i <= 254; ++i) {
        separator.Separate(aims.GetBlackAimLab(levels[i - 1], paperLab, blackSolidLab), work);
        nominal[i][3] = levels[i - 1];
        found[i][3] = work[3];
    }
    for (uint32_t c = 0; c < 4; ++c) {
        std::vector<double> x(256), y(256);
        for (size_t i = 0; i < 256; ++i) x[i] = nominal[i][c], y[i] = found[i][c];
        qv1DLinearInterpolator correction;
        // Maps the nominal amount of one ink to the amount the search found for the same aim.
        correction.SetKnots(x, y);
        qvICCCurveFunctionTagPtr curveFunction = table->GetInputCurve(uint8_t(c));
        qvICCCurveTag* curve = dynamic_cast<qvICCCurveTag*>(curveFunction.Get());
        // The channels are updated one by one, so when this raises for a later channel, the
        // earlier ones already have their new curves.
        if (curve == nullptr)
            throw qvNotSupportedException("The table's input curve is not a sampled curve", QV_HERE);
        const std::vector<double> points = curve->GetPoints();
        const size_t n = points.size();
        // At least two points are needed, as the steps below divide by n - 1.
        if (n < 2) throw qvNotSupportedException("The table's input curve has too few points", QV_HERE);
        qv1DLinearInterpolator old;
        old.SetKnots(G7EvenlySpaced(n), points);
        std::vector<double> updated(n);
        // The correction is applied before the old curve. If nominal 0.5 was found to need 0.47,
        // the new curve at 0.5 returns the old value at 0.47, and the table then gives the aimed
        // colour without a change to its nodes.
        for (size_t j = 0; j < n; ++j) updated[j] = old.Evaluate(correction.Evaluate(double(j) / double(n - 1)));
        curve->SetPoints(updated);
        table->SetInputCurve(c, curveFunction);
    }
}
