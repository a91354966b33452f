/*
 * Shares one forward model, by counted pointer, with the solvers derived from this base.
 */
#include "PointInversion/qvContinuationMethod.h"

qvContinuationMethod::qvContinuationMethod() : solutionManifold(), forwardModel() {}

qvContinuationMethod::~qvContinuationMethod() {}

void qvContinuationMethod::SetForwardModel(const qvCountedPointer<qvForwardModel>& model) {
    if (model.Get() == forwardModel.Get()) return;
    forwardModel = model;
}
