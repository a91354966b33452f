// The synthetic presses of the calibration tests, on the CMYK test model.
// The source prints with the model's own tone exponent 1.75; press A has the
// same inks and paper with the exponent 2.1 (the exact transfer curve is
// x^(1.75/2.1) on every channel); press B has a cyan shifted 4 nm to the
// red, a weaker magenta (solid paper^0.1 * magenta^0.9) and the exponent
// 1.95.
#pragma once

#include <cmath>
#include <vector>

#include "ForwardModels/qvTestModel.h"

inline qvCountedPointer<qvTestModel> qvCalibrationPress(double gamma, bool pressB) {
    qvCountedPointer<qvTestModel> model(
        new qvTestModel({qvColorantCyan, qvColorantMagenta, qvColorantYellow, qvColorantBlack}));
    model->m_Gamma = gamma;
    if (pressB) {
        const qvStdSpectrum& paper = qvTestModel::PaperSpectrum();
        std::vector<qvStdSpectrum> solids(4);
        for (uint32_t c = 0; c < 4; ++c) qvTestModel::SolidSpectrum(qvColorantCyan + static_cast<qvColorant>(c), solids[c]);
        // Cyan 4 nm to the red: each sample takes the value 4 nm below it.
        const qvStdSpectrum cyan = solids[0];
        for (uint32_t i = 1; i < 36; ++i) solids[0][i] = cyan[i] - 0.4 * (cyan[i] - cyan[i - 1]);
        for (uint32_t i = 0; i < 36; ++i) solids[1][i] = std::pow(paper[i], 0.1) * std::pow(solids[1][i], 0.9);
        model->SetSpectra(paper, solids, 0.04, 0.6);
    }
    return model;
}
