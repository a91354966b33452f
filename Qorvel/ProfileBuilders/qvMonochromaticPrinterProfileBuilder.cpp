/*
 * Builds printer profiles for a single ink on top of the general printer builder. Initialize needs
 * a forward model; it fixes the ink range and, if a BToA table is wanted, creates the separator
 * that Build's tables rely on. Build lets the base class write the tables and then adds its own
 * tags, and Finish drops what Initialize made, so a further build starts from Initialize again.
 */
#include "ProfileBuilders/qvMonochromaticPrinterProfileBuilder.h"

#include <algorithm>

#include "Connectors/qvAbsoluteToRelativeConnector.h"
#include "ForwardModels/qvConnectedForwardModel.h"
#include "ICC/qvICCCurveTags.h"
#include "Separators/qvMonochromaticSeparator.h"
#include "Utilities/qvException.h"

namespace {

constexpr uint32_t kMonoTRCEntries = 256;

// TAC within 0.5..1.0: above 1 is 1, below 0 is 0, then at least 0.5.
void MonoLimitTAC(double& tac) {
    // A second pass changes nothing, so both SetParameters and Initialize can apply it: 1.3
    // becomes 1.0, and -0.2 becomes 0 and then 0.5.
    if (tac > 1.0) tac = 1.0;
    else if (tac < 0.0) tac = 0.0;
    if (tac < 0.5) tac = 0.5;
}

}  // namespace

qvMonochromaticPrinterProfileBuilder::qvMonochromaticPrinterProfileBuilder() { m_SmoothB2ATables = true; }

qvMonochromaticPrinterProfileBuilder::~qvMonochromaticPrinterProfileBuilder() = default;

// The model must not be empty: its reference white and media white define the conversion, so
// lightness is measured relative to the paper.
qvForwardModelPtr qvMonochromaticPrinterProfileBuilder::RelativeModel(const qvForwardModelPtr& model) {
    const qvCountedPointer<qvConnector> toRelative(
        new qvAbsoluteToRelativeConnector(model->m_ConvertXYZLab.GetReferenceWhite(), model->m_MediaWhite));
    return qvForwardModelPtr(new qvConnectedForwardModel(model, toRelative));
}

void qvMonochromaticPrinterProfileBuilder::SetForwardModel(const qvForwardModelPtr& model) {
    if (!model.IsEmpty()) {
        const uint32_t space = model->m_DeviceSpace.GetICCDeviceSpace();
        if (space != qvICCSignature("GRAY") && space != qvICCSignature("1CLR"))
            throw qvArgumentInvalidException("Must be a single channel forward model", QV_HERE);
    }
    qvPrinterProfileBuilder::SetForwardModel(model);
}

void qvMonochromaticPrinterProfileBuilder::SetParameters(const qvDictionary& options) {
    // The printer builder reads the separation settings with its bases.
    qvPrinterProfileBuilder::SetParameters(options);
    MonoLimitTAC(m_ColorantSelectionSettings.TAC);
}

void qvMonochromaticPrinterProfileBuilder::Initialize(const qvProgressFunctionPtr& progress) {
    qvPrinterProfileBuilder::Initialize(progress);
    // Without a separate model for the separation, the forward model serves for both; the lines
    // below need one to be set.
    if (m_SeparationModel.IsEmpty()) SetGamutDefinitionModel(m_ForwardModel);

    const uint32_t n = m_SeparationModel->GetNumChannels();
    std::vector<double> minimum(n, 0.0), maximum(n, 1.0);
    // A reference, so the limited value replaces the one in the settings.
    double& tac = m_ColorantSelectionSettings.TAC;
    MonoLimitTAC(tac);
    const std::vector<double>& limits = m_ColorantSelectionSettings.ChannelLimits;
    // The tighter of the two limits wins: a TAC of 0.8 with a first channel limit of 0.6 gives
    // 0.6, and with no channel limits 0.8.
    if (n > 0) maximum[0] = std::min(tac, limits.empty() ? 1.0 : limits[0]);
    qvCountedPointer<qvPolytopeBounds> bounds(new qvPolytopeBounds(minimum, maximum, n, tac));

    if (m_BuildPerceptualB2A || m_BuildColorimetricB2A || m_BuildSaturationB2A) {
        qvCountedPointer<qvMonochromaticSeparator> separator(new qvMonochromaticSeparator());
        // The separator gets the same tint range as the device bounds, so both agree on the most
        // ink allowed.
        separator->SetForwardModel(RelativeModel(m_SeparationModel), minimum.empty() ? 0.0 : minimum[0],
                                   maximum.empty() ? 1.0 : maximum[0]);
        m_Separator = qvCountedPointer<qvSeparator>(separator);
    }
    m_DeviceBounds = bounds;
    qvReportProgress(progress, 100.0);
}

void qvMonochromaticPrinterProfileBuilder::Build(const qvICCProfilePtr& profile,
                                                 const qvProgressFunctionPtr& progress) {
    qvPrinterProfileBuilder::Build(profile, progress);
    qvDictionary build;
    WriteBuildSettings(build);
    SetDictionaryTag(profile, kBuildInfoTag, build);

    // The grey tone curve: media-relative L* / 100 at 256 tints.
    const qvForwardModelPtr relative = RelativeModel(m_ForwardModel);
    qvDeviceCoord device(m_ForwardModel->GetNumChannels());
    std::vector<double> entries(kMonoTRCEntries);
    // Entry 0 is bare paper and entry 255 full ink; a tint that prints at L* 50 is stored as 0.5.
    for (uint32_t i = 0; i < kMonoTRCEntries; ++i) {
        device[0] = i / 255.0;
        qvLabTriple lab{0.0, 0.0, 0.0};
        relative->Evaluate(device, lab);
        entries[i] = lab.L * 0.01;
    }
    profile->SetTag(qvICCSignature("kTRC"), qvICCCurveTag::Create(entries));
    SetMachineInfoTag(profile);
}

void qvMonochromaticPrinterProfileBuilder::Finish(const qvProgressFunctionPtr& progress) {
    m_Separator.Reset();
    m_DeviceBounds.Reset();
    qvPrinterProfileBuilder::Finish(progress);
    qvReportProgress(progress, 100.0);
}
