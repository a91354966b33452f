// The interface of an algorithm that computes the solution manifold of a
// target colour for a forward model.
#pragma once

#include "ColorSpaces/qvLab.h"
#include "ForwardModels/qvForwardModel.h"
#include "PointInversion/qvSolutionManifold.h"
#include "System/qvCountedPointer.h"

class qvContinuationMethod {
public:
    qvContinuationMethod();
    qvContinuationMethod(const qvContinuationMethod&) = delete;
    qvContinuationMethod& operator=(const qvContinuationMethod&) = delete;
    virtual ~qvContinuationMethod();

    virtual void SetForwardModel(const qvCountedPointer<qvForwardModel>& model);
    // Computes the solution manifold of the target.
    virtual void Solve(const qvLabTriple& target) = 0;
    virtual qvCountedPointer<qvSolutionManifold>& GetSolutionManifold() { return solutionManifold; }
    const qvCountedPointer<qvForwardModel>& GetForwardModel() const { return forwardModel; }

protected:
    qvCountedPointer<qvSolutionManifold> solutionManifold;
    qvCountedPointer<qvForwardModel> forwardModel;
};
