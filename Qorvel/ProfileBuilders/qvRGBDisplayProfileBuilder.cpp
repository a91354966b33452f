/*
 * Writes the tags that describe an RGB display as three tone curves followed by a 3x3 matrix.
 * SetForwardModel has to supply the matrix/TRC model first, because Initialize refuses to go on
 * without it and Build reads matrix and curves from it. Build lets the device builder write its
 * tags, then adds colorants, curves and the video-card tag.
 */
#include "ProfileBuilders/qvRGBDisplayProfileBuilder.h"

#include "ICC/qvVideoCardGammaTag.h"
#include "ICCSupport/qvICCCurveFactory.h"
#include "Utilities/qvException.h"

qvRGBDisplayProfileBuilder::qvRGBDisplayProfileBuilder() {
    m_Description = "display.icc";
    m_Header.SetVersion(0x02100000u);
    m_Header.SetDeviceClass(qvICCSignature("mntr"));
    m_Header.SetRenderingIntent(0);
}

qvRGBDisplayProfileBuilder::~qvRGBDisplayProfileBuilder() = default;

void qvRGBDisplayProfileBuilder::SetParameters(const qvDictionary& options) {
    qvDeviceProfileBuilder::SetParameters(options);
}

void qvRGBDisplayProfileBuilder::SetForwardModel(const qvForwardModelPtr& model) {
    // The member is overwritten before the check, so a refused model also drops an earlier
    // matrix/TRC model, and Initialize raises until an accepted one is set.
    m_MatrixTRCModel = qvCountedPointerCast<qvMatrixTRCForwardModel>(model);
    if (m_MatrixTRCModel.IsEmpty())
        throw qvArgumentInvalidException("Must be a Matrix/TRC forward model", QV_HERE);
    qvDeviceProfileBuilder::SetForwardModel(model);
}

void qvRGBDisplayProfileBuilder::Initialize(const qvProgressFunctionPtr& progress) {
    qvDeviceProfileBuilder::Initialize(progress);
    m_Header.SetPCS(qvICCSignature("XYZ "));
    if (m_MatrixTRCModel.IsEmpty())
        throw qvArgumentInvalidException("Must have a Matrix/TRC forward model specified", QV_HERE);
}

void qvRGBDisplayProfileBuilder::SetColorantTags(const qvICCProfilePtr& profile,
                                                 const std::vector<double>& matrix) {
    if (matrix.size() != 9) throw qvArgumentInvalidException("Incorrect matrix size", QV_HERE);
    const uint32_t signatures[3] = {qvICCSignature("rXYZ"), qvICCSignature("gXYZ"),
                                    qvICCSignature("bXYZ")};
    for (int c = 0; c < 3; ++c) {
        // Steps down one matrix column: for c = 1 the elements 1, 4 and 7 become X, Y and Z of
        // 'gXYZ'.
        profile->SetTag(signatures[c], CreateXYZTag(matrix[c], matrix[3 + c], matrix[6 + c]));
    }
}

void qvRGBDisplayProfileBuilder::Build(const qvICCProfilePtr& profile,
                                       const qvProgressFunctionPtr& progress) {
    qvReportProgress(progress, 0.0);
    qvDeviceProfileBuilder::Build(profile, progress);
    SetColorantTags(profile, m_MatrixTRCModel->matrix);
    qvReportProgress(progress, 50.0);
    const uint32_t trc[3] = {qvICCSignature("rTRC"), qvICCSignature("gTRC"), qvICCSignature("bTRC")};
    // Guards the indexing of three curves below. By now the device builder's tags and the
    // colorants are already in the profile, so a raise leaves it partly filled.
    if (m_MatrixTRCModel->curves.size() < 3)
        throw qvArgumentInvalidException("Must have a Matrix/TRC forward model specified", QV_HERE);
    for (int c = 0; c < 3; ++c)
        profile->SetTag(trc[c], qvICCCurveFactory::CreateTag(*m_MatrixTRCModel->curves[c], 256));
    profile->SetTag(qvICCSignature("vcgt"), qvVideoCardGammaTag::Create());
    qvReportProgress(progress, 100.0);
}

void qvRGBDisplayProfileBuilder::Finish(const qvProgressFunctionPtr& progress) {
    qvDeviceProfileBuilder::Finish(progress);
}
