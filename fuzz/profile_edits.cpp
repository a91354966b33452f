// Reads bytes as an ICC profile and runs one of the colour editors on it,
// picked by the input's first byte (the rest is the profile): the edit
// framework's reads (the table encodings, white and the handler at a few
// points), the black-point search, the white-point edit, one small colour
// correction of the table, the gradation curves of one side read and written
// back, or the grey balance read and edited towards what it reads; on the
// table and intent (or side) the byte gives. One edit per input keeps a run
// short: every editor builds its own table handler first. Any failure must
// be one of the engine's exceptions.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ColorEditors/qvAdjustBlackPoint.h"
#include "ColorEditors/qvAdjustGradation.h"
#include "ColorEditors/qvAdjustGrayBalance.h"
#include "ColorEditors/qvAdjustWhitePoint.h"
#include "ColorEditors/qvColorCorrection.h"
#include "ICC/qvICCProfile.h"
#include "ICC/qvICCTagRegistry.h"
#include "System/qvMemoryStream.h"
#include "Utilities/qvDictionary.h"

namespace {

qvICCProfilePtr EditFuzzProfile(const uint8_t* data, size_t size) {
    qvMemoryStreamPtr stream = qvMemoryStream::Create();
    if (size != 0) stream->Write(data, static_cast<uint32_t>(size));
    stream->SetPosition(0);
    return qvICCProfile::Create(stream, false);
}

// The reads: the table's encodings and white, and the handler at a few points.
void EditFuzzReads(const qvICCProfilePtr& profile, uint32_t table, uint32_t intent) {
    qvEditFunctions edit(profile, table, intent, InputSide);
    qvICCLookupTableTagPtr tag;
    if (qvEditFunctions::GetLutTag(intent, table, profile, tag) == 0) {
        std::vector<double> encoded(3), lab(3);
        qvEditFunctions::EncodePCS({50.0, 10.0, -20.0}, tag, qvICCSignature("Lab "), encoded);
        qvEditFunctions::DecodePCS(encoded, tag, qvICCSignature("Lab "), lab);
    }
    std::vector<double> white(3);
    edit.ComputeTableWhite(edit.GetEditedTag(), qvICCSignature("Lab "), white);
    const qvLutHandlerPtr& h = edit.GetLutHandler();
    std::vector<double> in(h->GetInputChannelCount()), out(h->GetOutputChannelCount());
    for (double v : {0.0, 0.4, 1.0}) {
        in.assign(in.size(), v);
        if (table == PCSToDeviceTable)
            h->EvaluateBtoA(in, out);
        else
            h->EvaluateAtoB(in, out);
    }
}

// One small correction around a mid colour of the table.
void EditFuzzCorrection(const qvICCProfilePtr& profile, uint32_t table, uint32_t intent) {
    qvColorCorrection edit(profile, table, intent, InputSide);
    const qvLutHandlerPtr& h = edit.GetLutHandler();
    std::vector<double> from(h->GetInputChannelCount(), 0.4), out(h->GetOutputChannelCount());
    if (table == PCSToDeviceTable) from = {0.5, 0.5, 0.5};
    std::vector<double> to = table == DeviceToPCSTable ? std::vector<double>{0.52, 0.49, 0.5} : from;
    if (table != DeviceToPCSTable && !to.empty()) to[0] += 0.02;
    qvCountedPointer<qvDictionary> options(new qvDictionary());
    options->AddDoubleList("LchMin", {0.0, 0.0, 0.0}, false);
    options->AddDoubleList("LchMax", {100.0, 150.0, 6.2}, false);
    options->AddSInt32List("IsLimited", {0, 0, 0});
    options->AddSInt32("LimitDeviceSpaceRange", 1);
    qvCountedPointer<qvDictionary> results(new qvDictionary());
    edit.EditWithOptions(profile, qvICCProfilePtr(), from, to, options, results);
}

// Both sides' curves read; a device side's curves put back unchanged.
void EditFuzzGradation(const qvICCProfilePtr& profile, uint32_t table, uint32_t side) {
    std::vector<qvCurvePtr> curves;
    qvICCLookupTableTagPtr tag;
    if (qvAdjustGradation::GetGradationCurves(side, 0, table, profile, tag, curves, true) != 0) return;
    if ((side == OutputSide && table == DeviceToPCSTable) || (side == InputSide && table == PCSToDeviceTable)) return;
    std::vector<qvCurvePtr> identity;
    for (size_t i = 0; i < curves.size(); ++i)
        identity.push_back(qvCurvePtr(new qvCurve(false, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0.0, 0.0, 0.0, 1.0)));
    qvAdjustGradation edit(profile, table, 0, side);
    edit.Edit(profile, curves, identity);
}

// The grey balance along R = G = B read, then edited towards what it read.
void EditFuzzGrayBalance(const qvICCProfilePtr& profile, uint32_t table) {
    const std::vector<double> grey = {0.0, 0.05, 0.25, 0.5, 0.75, 0.97, 1.0};
    std::vector<qvAdjustGrayBalance::CurvePtr> axis;
    for (int i = 0; i < 3; ++i)
        axis.push_back(qvAdjustGrayBalance::CurvePtr(
            new qvCurve(true, grey, grey, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0.0, 0.0, 0.0, 1.0)));
    qvAdjustGrayBalance read(profile, table, 0, 0, axis);
    const uint32_t outputs = table == DeviceToPCSTable ? 3u : read.GetLutHandler()->GetOutputChannelCount();
    std::vector<qvAdjustGrayBalance::CurvePtr> targets(outputs);
    for (uint32_t c = 0; c < outputs; ++c) read.GetGrayBalanceCurve(targets[c], {0.0, 0.25, 0.5, 0.75, 1.0}, table, c);
    qvEditRangeRecord range;
    range.rowCount = 3;
    range.rows = {{true, 20.0, 90.0}, {true, 0.0, 10.0}, {false, 0.0, 6.28}};
    range.referenceProfile = profile;
    qvAdjustGrayBalance(profile, table, 0, 0, axis).Edit(profile, targets, range);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qvICCTagRegistry::GetInstance()->Register(qvICCDefaultTagFactory::GetInstance());
    if (size < 1 || size > (1u << 20)) return 0;
    const uint32_t pick = data[0], edit = pick % 6, table = (pick / 6) % 3, intent = (pick / 18) % 4;
    qvICCProfilePtr profile;
    try {
        profile = EditFuzzProfile(data + 1, size - 1);
    } catch (const qvException&) {
        return 0;
    }
    try {
        switch (edit) {
        case 0:
            EditFuzzReads(profile, table, intent);
            break;
        case 1: {
            qvAdjustBlackPoint black(profile, table, intent, InputSide);
            std::vector<double> pcs(3), device(table == PCSToDeviceTable ? black.GetLutHandler()->GetOutputChannelCount()
                                                                         : black.GetLutHandler()->GetInputChannelCount());
            black.FindBlackPoint(profile, pcs, device);
            break;
        }
        case 2: {
            qvAdjustWhitePoint white(profile, table, intent);
            white.Edit(profile, {0.97, 0.5, 0.49});
            break;
        }
        case 3:
            EditFuzzCorrection(profile, table, 0);
            break;
        case 4:
            EditFuzzGradation(profile, table, intent % 2);
            break;
        default:
            EditFuzzGrayBalance(profile, table);
            break;
        }
    } catch (const qvException&) {
    }
    return 0;
}
