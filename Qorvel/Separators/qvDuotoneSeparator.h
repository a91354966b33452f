// The inverse of a two-channel forward model: a search-based separation over
// two bounded device values from the values already in the output
// coordinate, minimising the squared Lab distance. The channel-sum limit
// takes no part in the search; CheckSeparation tests it.
#pragma once

#include "GamutGeometry/qvPolytope.h"
#include "Separators/qvSearchBasedSeparator.h"

class qvDuotoneSeparator : public qvSeparator {
public:
    // Empty bounds give 0..1 per channel and a sum limit of 2; bounds of
    // fewer channels raise qvArgumentInvalidException. An empty model raises
    // qvArgumentNullException.
    qvDuotoneSeparator(const qvCountedPointer<qvForwardModel>& model, const qvCountedPointer<qvPolytopeBounds>& bounds);
    ~qvDuotoneSeparator() override;

    // device holds the start on entry (two values) and the result on return;
    // returns the remaining Euclidean Lab difference.
    double Separate(const qvLabTriple& target, qvDeviceCoord& device) override;
    // The start is not used: the search starts from device's values.
    double Separate(const qvDeviceCoord& start, const qvLabTriple& target, qvDeviceCoord& device) override;
    // Whether device lies within the bounds and the sum limit (bounds
    // included); fewer than two channels raise qvMemoryAccessException.
    bool CheckSeparation(const qvLabTriple& target, const qvDeviceCoord& start, qvDeviceCoord& device) override;

    const qvPolytopeBounds& GetBounds() const { return *bounds; }

private:
    qvCountedPointer<qvPolytopeBounds> bounds;
    qvCountedPointer<qvSearchBasedSeparator> search;
};
