// The matrix/TRC display profile of an RGB display: class 'mntr', PCS
// 'XYZ ', media white, colorant and tone-curve tags and a video-card gamma
// tag in its default state, from a matrix/TRC forward model.
#pragma once

#include "ForwardModels/qvMatrixTRCForwardModel.h"
#include "ProfileBuilders/qvDeviceProfileBuilder.h"

class qvRGBDisplayProfileBuilder : public qvDeviceProfileBuilder {
public:
    // Description "display.icc", version 2.1.0, class 'mntr', intent 0.
    qvRGBDisplayProfileBuilder();
    ~qvRGBDisplayProfileBuilder() override;

    void SetParameters(const qvDictionary& options) override;
    // The device builder's Initialize, then PCS 'XYZ '; without a matrix/TRC
    // model raises qvArgumentInvalidException "Must have a Matrix/TRC
    // forward model specified".
    void Initialize(const qvProgressFunctionPtr& progress) override;
    // 'wtpt', 'rXYZ' 'gXYZ' 'bXYZ' (matrix columns), 'rTRC' 'gTRC' 'bTRC'
    // (curve factory, 256 samples for tables) and a default 'vcgt'.
    void Build(const qvICCProfilePtr& profile, const qvProgressFunctionPtr& progress) override;
    void Finish(const qvProgressFunctionPtr& progress) override;
    // Accepts only a matrix/TRC model (shared, not copied); anything else
    // raises qvArgumentInvalidException "Must be a Matrix/TRC forward model"
    // and leaves the device builder's model as it was.
    void SetForwardModel(const qvForwardModelPtr& model) override;

    qvCountedPointer<qvMatrixTRCForwardModel> m_MatrixTRCModel;

protected:
    // Sets 'rXYZ', 'gXYZ' and 'bXYZ' from the columns of a 3x3 row-major matrix.
    static void SetColorantTags(const qvICCProfilePtr& profile, const std::vector<double>& matrix);
};
