// The calibration profile and the template model.
#include "Connectors/qvSLLightCorrectionConnector.h"
#include "ForwardModels/qvConnectedForwardModel.h"
#include "ICC/qvICCProfile.h"
#include "ModelBuilders/qvSLModelBuilder.h"
#include "SLCalibrator/qvSLCalibrate.h"
#include "Utilities/qvException.h"

qvCountedPointer<qvICCProfile> qvSLCalibrate::CreateCalibrationProfile(const std::string& description) {
    (void)description;
    if (m_CalibratedModel.IsEmpty()) return qvCountedPointer<qvICCProfile>();
    // Raised before the calibrated model is touched: the profile step sets
    // the model's white again with the connector's scaling switched off.
    throw qvNotImplementedException(
        "CreateCalibrationProfile needs the display calibration profile builder "
        "(qvSLDisplayProfileBuilder), which is not available yet",
        QV_HERE);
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
