// The calibration profile and the template model.
#include "Connectors/qvSLLightCorrectionConnector.h"
#include "ForwardModels/qvConnectedForwardModel.h"
#include "ICC/qvICCProfile.h"
#include "ICC/qvICCSimpleTags.h"
#include "ICC/qvICCTextTags.h"
#include "ICC/qvICCXYZConverter.h"
#include "ModelBuilders/qvSLModelBuilder.h"
#include "ProfileBuilders/qvSLDisplayProfileBuilder.h"
#include "SLCalibrator/qvSLCalibrate.h"
#include "Utilities/qvException.h"

qvCountedPointer<qvICCProfile> qvSLCalibrate::CreateCalibrationProfile(const std::string& description) {
    qvCountedPointer<qvICCProfile> result;
    qvSLModelBuilder builder;
    builder.SetScaleToMediaWhite(false);
    if (m_CalibratedModel.IsEmpty()) return result;
    // The connector is set up again with its scaling switched off, as the
    // profile's tables need it.
    const qvXYZ mediaWhite = m_CalibratedModel->m_MediaWhite;
    if (!builder.SetModelWhite(m_CalibratedModel, mediaWhite)) return result;

    qvCountedPointer<qvSLDisplayProfileBuilder> profileBuilder(new qvSLDisplayProfileBuilder());
    profileBuilder->SetForwardModel(m_CalibratedModel);
    profileBuilder->SetVersion(0x02100000u);
    profileBuilder->m_Description = description;
    const qvProgressFunctionPtr silent(new qvProgressFunction(0.0, 100.0));
    result = qvRunProfileBuilder(profileBuilder.Get(), silent);

    // The media white is D50 whatever white the calibrated model has.
    result->RemoveTag(qvICCSignature("wtpt"));
    qvICCXYZArrayTagPtr white = qvICCXYZArrayTag::Create();
    qvICCXYZConverter converter;
    white->AddXYZ(converter.ToFixedXYZ(qvD50White));
    result->SetTag(qvICCSignature("wtpt"), white);

    // The characterisation target: the chart of the last initialisation.
    // A template model carries no chart text and gets no 'targ'.
    if (result->HasTag(qvICCSignature("targ"))) result->RemoveTag(qvICCSignature("targ"));
    const qvCountedPointer<std::string> text = m_CalibratedModel->GetChartData();
    if (!text.IsEmpty() && !text->empty()) result->SetTag(qvICCSignature("targ"), qvICCTextTag::Create(text->c_str()));
    return result;
}

void qvSLCalibrate::SLCreateTemplateProfile(const std::vector<double>& gammas) {
    if (gammas.size() < 3) {
        throw qvArgumentInvalidException("Three target gammas are required", QV_HERE);
    }
    // The default matrix/TRC model of the base builder with the gammas; there
    // is no display, so the light correction is the neutral one.
    qvSLModelBuilder builder;
    const qvCountedPointer<qvMatrixTRCForwardModel> none;
    const qvCountedPointer<qvMatrixTRCForwardModel> model = builder.qvMatrixTRCModelBuilder::CreateModelWithGammas(
        none, std::vector<double>(gammas.begin(), gammas.begin() + 3));
    const qvCountedPointer<qvConnector> neutral(new qvSLLightCorrectionConnector(0));
    m_CalibratedModel = qvCountedPointer<qvForwardModel>(
        new qvConnectedForwardModel(qvCountedPointer<qvForwardModel>(model), neutral));
}
