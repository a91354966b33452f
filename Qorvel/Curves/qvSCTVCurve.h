// The spot-colour tone value (SCTV) curve of one channel beyond the first
// four of a printing process: the colour distance from paper of a patch of
// that colorant alone, relative to the distance of its solid, as a monotonic
// Hermite fit over 92 tints from the channel's onset to 1.
#pragma once

#include <cstdint>
#include <vector>

#include "Curves/qvCurve.h"
#include "ForwardModels/qvForwardModel.h"
#include "System/qvCountedPointer.h"

// The channel must be at least 4 and below the model's channel count, and its
// solid must differ in colour from paper (qvArgumentException otherwise).
qvCountedPointer<qvCurve> qvCreateSCTVCurve(const qvCountedPointer<qvForwardModel>& model,
                                            uint32_t channel);

// The 92 samples (tint, relative distance) the curve is fitted to, the last
// exactly (1, 1), and the channel's onset base.
void qvComputeSCTVSamples(const qvCountedPointer<qvForwardModel>& model, uint32_t channel,
                          std::vector<double>& x, std::vector<double>& y, double& base);
