// The colour manifold of a device with black around one device value: the
// device change that keeps the colour when black moves by a small step
// (qvEditFindManifoldVector), and the device values met walking from the
// value through lightness one L* unit at a time at constant a* and b*
// (qvEditFindLstarManifoldVector). Both do their work when constructed.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "ColorSpaces/qvDeviceCoord.h"
#include "ForwardModels/qvForwardModel.h"
#include "ICC/qvICCProfile.h"
#include "Separators/qvSearchBasedSeparator.h"

class qvEditFindManifoldVector {
public:
    // A point of another length than the model's channel count raises
    // qvArgumentOutOfRangeException "Unmatched size"; a null profile, or a
    // device of fewer than four channels, finds nothing.
    qvEditFindManifoldVector(const qvICCProfilePtr& profile, const std::vector<double>& point);
    virtual ~qvEditFindManifoldVector();

    // Copies the vector into out; whether one was found.
    bool GetVector(std::vector<double>& out) const;

    // The channel held fixed: the device's black, or 3 when it has none.
    uint32_t blackChannel = 3;

private:
    std::vector<double> manifoldVector;
    std::vector<double> point;
    bool found = false;
    qvSearchBasedSeparatorPtr separator;
};

class qvEditFindLstarManifoldVector {
public:
    // As above; a point without colorant (values summing to 0) raises
    // qvArgumentInvalidException; a device without black and of fewer than
    // three channels finds nothing.
    qvEditFindLstarManifoldVector(const qvICCProfilePtr& profile, const std::vector<double>& point);
    virtual ~qvEditFindLstarManifoldVector();

    bool IsFound() const { return found; }

    // Media-relative L* (the start's, then whole units from it, and 0 and
    // 100) to the device values found there.
    std::map<double, qvDeviceCoord> lightnessMap;

private:
    // One walk from the point: direction -1 darker (adding colorant), +1 lighter.
    void Walk(int direction, const qvLabTriple& start);

    std::vector<double> point;
    bool found = false;
    uint32_t channelCount = 0;
    uint32_t blackChannel = 3;
    qvSearchBasedSeparatorPtr separator;
    qvForwardModelPtr relativeModel;
};
