#include "ProfileBuilders/qvNColorPrinterProfileBuilder.h"

#include <algorithm>

#include "ForwardModels/qvLutAtoBForwardModel.h"
#include "ProfileBuilders/qvPrinterProfileBuildingFactory.h"
#include "Separators/qvNColorSeparator.h"
#include "Utilities/qvException.h"

namespace {

const bool qvNColorPrinterProfileBuilderRegistered = [] {
    qvRegisterPrinterProfileBuilder(qvPrinterBuilderKind::NColor, []() {
        return qvCountedPointer<qvDeviceProfileBuilder>(new qvNColorPrinterProfileBuilder());
    });
    return true;
}();

// Options this builder never passes on.
const char* const kNColorIgnoredOptions[] = {"YellowGreenBalance", "RedYellowBalance", "CyanMagentaBalance",
                                             "RestrictedGamutSurface", "BendPosition"};

}  // namespace

// The BToA grid clean-up stays off: it replaces every node at which one
// channel peaks by the mean of its neighbours, and with the extra inks
// switching on and off between neighbouring nodes that moves in-gamut
// colours by up to several dE00.
qvNColorPrinterProfileBuilder::qvNColorPrinterProfileBuilder() = default;

qvNColorPrinterProfileBuilder::~qvNColorPrinterProfileBuilder() = default;

void qvNColorPrinterProfileBuilder::SetForwardModel(const qvForwardModelPtr& model) {
    if (!model.IsEmpty()) {
        const uint32_t space = model->m_DeviceSpace.GetICCDeviceSpace();
        if (space != qvICCSignature("5CLR") && space != qvICCSignature("6CLR") && space != qvICCSignature("7CLR"))
            throw qvArgumentInvalidException("Forward model color space incompatible with N-color profile builder",
                                             QV_HERE);
    }
    qvPrinterProfileBuilder::SetForwardModel(model);
}

void qvNColorPrinterProfileBuilder::SetParameters(const qvDictionary& options) {
    qvDictionary copy(options);
    for (const char* key : kNColorIgnoredOptions) copy.RemoveItem(key);
    copy.RemoveItem("BuildSaturationA2B");
    copy.RemoveItem("BuildSaturationB2A");
    copy.AddSInt32("BuildSaturationA2B", 0);
    copy.AddSInt32("BuildSaturationB2A", 0);
    qvPrinterProfileBuilder::SetParameters(copy);
    double& tac = m_ColorantSelectionSettings.TAC;
    tac = std::clamp(tac, 0.5, 7.0);
}

void qvNColorPrinterProfileBuilder::SetCurves(const qvCurveList& curves) {
    qvProfileBuilder::SetCurves(curves);
    PrepareInkSpaceCurves(false);
}

void qvNColorPrinterProfileBuilder::Initialize(const qvProgressFunctionPtr& progress) {
    // A build that failed after the swap left the table model in place: the
    // caller's models come back before they are saved again.
    if (m_Building) {
        SetForwardModel(m_OriginalForwardModel);
        SetGamutDefinitionModel(m_OriginalSeparationModel);
    }
    m_OriginalForwardModel = m_ForwardModel;
    m_OriginalSeparationModel = m_SeparationModel;
    m_Building = true;
    if (m_ForwardModel.IsEmpty()) throw qvArgumentNullException("Forward model not specified", QV_HERE);
    if (dynamic_cast<const qvLutAtoBForwardModel*>(m_ForwardModel.Get()) == nullptr) {
        qvReportProgress(progress, 1.0);
        SetForwardModel(SampleAsTableModel(m_ForwardModel));
    }
    qvPrinterProfileBuilder::Initialize(progress);

    const uint32_t n = m_SeparationModel->GetNumChannels();
    std::vector<double> minimum(n, 0.0), maximum(n, 1.0);
    uint32_t black = 3;
    if (!m_SeparationModel->m_DeviceSpace.FindColorant(qvColorantBlack, black)) black = 3;
    if (black < n) maximum[black] = m_ColorantSelectionSettings.BlackMax;
    double& tac = m_ColorantSelectionSettings.TAC;
    tac = std::clamp(tac < 0.0 ? 0.0 : std::min(tac, static_cast<double>(n)), 0.5, 7.0);
    const qvCountedPointer<qvPolytopeBounds> bounds(new qvPolytopeBounds(minimum, maximum, n, tac));

    if (m_BuildPerceptualB2A || m_BuildColorimetricB2A || m_BuildSaturationB2A) {
        qvCountedPointer<qvNColorSeparator> separator(new qvNColorSeparator(m_ForwardModel->m_DeviceSpace));
        separator->settings = m_ColorantSelectionSettings;
        separator->Initialize(m_SeparationModel);
        m_Separator = qvCountedPointer<qvSeparator>(separator);
    }
    m_DeviceBounds = bounds;
    qvReportProgress(progress, 100.0);
}

void qvNColorPrinterProfileBuilder::Build(const qvICCProfilePtr& profile, const qvProgressFunctionPtr& progress) {
    qvPrinterProfileBuilder::Build(profile, progress);
    // The printer tables link the saturation signatures to the perceptual
    // tables; this profile has no saturation tables at all.
    profile->RemoveTag(qvICCSignature("A2B2"));
    profile->RemoveTag(qvICCSignature("B2A2"));
    qvDictionary build;
    m_ColorantSelectionSettings.Write(build);
    build.RemoveItem("RestrictedGamutSurface");
    build.RemoveItem("BendPosition");
    m_PerceptualSettings.Write(build);
    build.RemoveItem("YellowGreenBalance");
    build.RemoveItem("RedYellowBalance");
    build.RemoveItem("CyanMagentaBalance");
    m_GamutMappingSettings.Write(build);
    build.AddString("Version", "Auto 1.1.0.4561");
    SetDictionaryTag(profile, kBuildInfoTag, build);
    SetMachineInfoTag(profile);
}

void qvNColorPrinterProfileBuilder::Finish(const qvProgressFunctionPtr& progress) {
    FinishWithCallerModels(progress, m_OriginalForwardModel, m_OriginalSeparationModel);
    m_Building = false;
}
