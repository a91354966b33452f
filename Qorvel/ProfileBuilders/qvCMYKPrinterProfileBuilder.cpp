/*
 * Prepares a CMYK forward model and its ink limits for the printer tables that the base class
 * writes, then adds the private tags. SetParameters and SetCurves come first, because Initialize
 * reads the limits they leave behind. Initialize may swap the caller's model for a sampled table
 * model, then makes the device bounds and, where a BToA table is wanted, the separator that works
 * within them. Build writes the profile from that state, and Finish restores the caller's models,
 * so it has to follow Initialize even though the build itself is over.
 */
#include "ProfileBuilders/qvCMYKPrinterProfileBuilder.h"

#include <algorithm>

#include "Connectors/qvAbsoluteToRelativeConnector.h"
#include "ForwardModels/qvConnectedForwardModel.h"
#include "ForwardModels/qvLutAtoBForwardModel.h"
#include "PointInversion/qv1DContinuation.h"
#include "Separators/qvCMYKSeparator.h"
#include "Separators/qvColorimetricGCRSelection.h"
#include "Utilities/qvException.h"

qvCMYKPrinterProfileBuilder::qvCMYKPrinterProfileBuilder() { m_SmoothB2ATables = true; }

qvCMYKPrinterProfileBuilder::~qvCMYKPrinterProfileBuilder() = default;

void qvCMYKPrinterProfileBuilder::SetForwardModel(const qvForwardModelPtr& model) {
    if (!model.IsEmpty() && model->m_DeviceSpace.GetICCDeviceSpace() != qvICCSignature("CMYK"))
        throw qvArgumentInvalidException("Must be a CMYK forward model", QV_HERE);
    qvPrinterProfileBuilder::SetForwardModel(model);
}

void qvCMYKPrinterProfileBuilder::SetParameters(const qvDictionary& options) {
    qvPrinterProfileBuilder::SetParameters(options);
    double& tac = m_ColorantSelectionSettings.TAC;
    if (tac < 0.0) tac = 0.0;
    else if (tac > 4.0) tac = 4.0;
    // Zero and negative limits end at 0.5 too, since the floor is applied after the clamp: -1
    // becomes 0 and then 0.5, while 4.6 becomes 4.0.
    if (tac < 0.5) tac = 0.5;
}

void qvCMYKPrinterProfileBuilder::SetCurves(const qvCurveList& curves) {
    qvProfileBuilder::SetCurves(curves);
    PrepareInkSpaceCurves(false);
}

void qvCMYKPrinterProfileBuilder::Initialize(const qvProgressFunctionPtr& progress) {
    // Both pointers are kept before the forward model can be replaced below, as Finish has nothing
    // else to restore them from.
    m_OriginalForwardModel = m_ForwardModel;
    m_OriginalSeparationModel = m_SeparationModel;
    if (m_ForwardModel.IsEmpty()) throw qvArgumentNullException("Forward model not specified", QV_HERE);
    if (dynamic_cast<const qvLutAtoBForwardModel*>(m_ForwardModel.Get()) == nullptr) {
        qvProgressFunction& p = *progress;
        p.Update(p.m_RangeStart + (p.m_RangeEnd - p.m_RangeStart) / 100.0);
        // The sampled model goes through this class's own SetForwardModel, so it must pass the
        // CMYK check as well.
        SetForwardModel(SampleAsTableModel(m_ForwardModel));
    }
    qvPrinterProfileBuilder::Initialize(progress);

    const uint32_t n = m_SeparationModel->GetNumChannels();
    std::vector<double> minimum(n, 0.0), maximum(n, 1.0);
    const std::vector<double>& limits = m_ColorantSelectionSettings.ChannelLimits;
    // Channels beyond the end of a short limit list keep their full range of 1.0.
    for (uint32_t i = 0; i < n && i < limits.size(); ++i) maximum[i] = limits[i];
    uint32_t black = 3;
    if (!m_SeparationModel->m_DeviceSpace.FindColorant(qvColorantBlack, black)) black = 3;
    if (black < n) {
        double& k = maximum[black];
        // The tighter of the channel limit and BlackMax wins: a channel limit of 0.95 with a
        // BlackMax of 0.9 gives 0.9.
        k = k < 0.0 ? 0.0 : std::min(k, m_ColorantSelectionSettings.BlackMax);
    }
    double& tac = m_ColorantSelectionSettings.TAC;
    // The limit cannot exceed one full ink per channel, so four channels cap it at 4.0. It is
    // written back to the settings, which the selection below copies.
    tac = tac < 0.0 ? 0.0 : std::min(tac, static_cast<double>(n));
    if (tac < 0.5) tac = 0.5;
    else if (tac > 7.0) tac = 7.0;
    qvCountedPointer<qvPolytopeBounds> bounds(new qvPolytopeBounds(minimum, maximum, n, tac));
    if (m_ColorantSelectionSettings.BendPosition > 0.0) bounds->blackBendFlags = 1;

    if (m_BuildPerceptualB2A || m_BuildColorimetricB2A || m_BuildSaturationB2A) {
        // The separation works in media-relative colorimetry.
        const qvCountedPointer<qvConnector> toRelative(new qvAbsoluteToRelativeConnector(
            m_SeparationModel->m_ConvertXYZLab.GetReferenceWhite(), m_SeparationModel->m_MediaWhite));
        const qvForwardModelPtr relative(new qvConnectedForwardModel(m_SeparationModel, toRelative));
        qvCountedPointer<qvCMYKSeparator> separator(new qvCMYKSeparator());
        separator->markBlackAdjustment = true;
        qvCountedPointer<qv1DContinuation> continuation(new qv1DContinuation());
        continuation->SetForwardModel(relative);
        separator->SetContinuationMethod(continuation);
        qvCountedPointer<qvColorimetricGCRSelection> gcr(new qvColorimetricGCRSelection());
        gcr->SetForwardModel(relative, bounds);
        qvColorantSelectionSettings settings = m_ColorantSelectionSettings;
        // Only the selection's copy loses the neutral pure-black rule; the builder's own settings
        // keep it.
        settings.PureBlackNeutral = 0;
        gcr->settings = settings;
        gcr->gamutMappingSettings = m_GamutMappingSettings;
        gcr->Initialize();
        separator->SetColorantSelection(qvCountedPointer<qv1DColorantSelection>(gcr));
        m_Separator = qvCountedPointer<qvSeparator>(separator);
    }
    m_DeviceBounds = bounds;
    qvReportProgress(progress, 100.0);
}

void qvCMYKPrinterProfileBuilder::Build(const qvICCProfilePtr& profile, const qvProgressFunctionPtr& progress) {
    qvPrinterProfileBuilder::Build(profile, progress);
    qvDictionary build;
    WriteBuildSettings(build);
    // The ink-space tag and its flag go together, and only when there is one forward curve per
    // channel of the model.
    if (!m_ForwardCurves.empty() && m_ForwardCurves.size() == m_ForwardModel->GetNumChannels()) {
        AddInkSpaceCurvesTag(profile);
        build.AddSInt32("InkSpaceTAC", 1);
    }
    SetDictionaryTag(profile, kBuildInfoTag, build);
    SetMachineInfoTag(profile);
}

void qvCMYKPrinterProfileBuilder::Finish(const qvProgressFunctionPtr& progress) {
    FinishWithCallerModels(progress, m_OriginalForwardModel, m_OriginalSeparationModel);
}
