/*
 * Keeps the settings of an ASCF model build: the minimum-dot specification, the type test on a
 * given model and the progress figure.
 */
#include "ForwardModels/qvAscfModelBuilder.h"

#include "Utilities/qvException.h"

qvAscfModelBuilder::qvAscfModelBuilder() = default;

qvAscfModelBuilder::~qvAscfModelBuilder() = default;

void qvAscfModelBuilder::SetDiscontinuousSpec(bool& discontinuous, const std::vector<double>& minDots,
                                              const std::vector<double>& minDotBumps) {
    m_Discontinuous = discontinuous;
    // Switching the option off leaves the stored dots and bumps as they are.
    if (!discontinuous) return;
    if (minDots.size() != minDotBumps.size()) {
        throw qvArgumentInvalidException("Mismatch in discontinuous spec", QV_HERE);
    }
    m_MinDots = minDots;
    m_MinDotBumps = minDotBumps;
}

const qvCountedPointer<qvForwardModel>& qvAscfModelBuilder::GetAscfModel(
    const qvCountedPointer<qvForwardModel>& model) {
    // Created once, thread-safely, and never changed.
    static const qvCountedPointer<qvForwardModel> empty;
    // The argument itself comes back by reference, so the result lives no longer than the caller's
    // pointer.
    if (model.IsEmpty() || dynamic_cast<const qvAscfModel*>(model.Get()) != nullptr) return model;
    return empty;
}

void qvAscfModelBuilder::ReportProgress(double percent) {
    m_StageProgress = percent;
    SetProgress(percent);
}
