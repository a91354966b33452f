// The press the ASCF builder tests fit to: paper and solids of the built-in
// test model, and a builder set to train on device values as a known model
// predicts them.
#pragma once

#include <vector>

#include <gtest/gtest.h>

#include "AscfModel/qvAscfModelBuilder.h"
#include "ForwardModels/qvTestModel.h"

// The built-in paper and C, M, Y, K solids, repeated over n channels.
inline qvCountedPointer<qvSpectralReflectanceModel> AscfTestPress(uint32_t n) {
    static const qvColorant kInks[4] = {qvColorantCyan, qvColorantMagenta, qvColorantYellow, qvColorantBlack};
    qvCountedPointer<qvSpectralReflectanceModel> press(new qvSpectralReflectanceModel(qvDeviceSpace(n)));
    std::vector<qvStdSpectrum> solids(n);
    for (uint32_t c = 0; c < n; ++c) qvTestModel::SolidSpectrum(kInks[c % 4], solids[c]);
    press->SetPrimarySpectra(qvTestModel::PaperSpectrum(), solids);
    return press;
}

// The builder trains on `rows` as `truth` predicts them, with no selection
// limits; its model is left as it is.
inline void AscfTestTrain(qvAscfModelBuilder& builder, qvAscfModel& truth, std::vector<qvDeviceCoord> rows) {
    const uint32_t n = truth.GetNumSeps();
    builder.m_NumChannels = n;
    builder.m_MaxNonZeroChannels = n;
    builder.m_NumCombinations = truth.GetNumPermutations();
    builder.m_TrainingPatches = std::move(rows);
    builder.m_TrainingLabs.clear();
    for (const qvDeviceCoord& d : builder.m_TrainingPatches) {
        qvLabTriple lab;
        EXPECT_TRUE(truth.Evaluate(d, lab));
        builder.m_TrainingLabs.push_back(lab);
    }
    builder.m_NumTrainingPatches = static_cast<uint32_t>(builder.m_TrainingPatches.size());
    for (qvDeviceCoord* limits : {&builder.m_SelectExcludeLow, &builder.m_SelectExcludeHigh, &builder.m_SelectMin,
                                  &builder.m_SelectMax}) {
        *limits = qvDeviceCoord(n);
    }
}
