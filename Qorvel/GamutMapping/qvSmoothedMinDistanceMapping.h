// Minimum-distance gamut mapping smoothed over many rays: an outside colour
// goes where the inverse-square-weighted mean of the rays that reach the
// surface (within the half-space facing the neutral centre) meets it.
#pragma once

#include <mutex>
#include <vector>

#include "GamutGeometry/qvLabGeometry.h"
#include "GamutMapping/qvGamutObjectMapping.h"

class qvSmoothedMinDistanceMapping : public qvGamutObjectMapping {
public:
    qvSmoothedMinDistanceMapping();
    ~qvSmoothedMinDistanceMapping() override;

    // True for an inside colour (unchanged, no device values); false when
    // mapped, with the device values of the surface point. Prepares itself on
    // the first call (once, also when several threads share the mapping).
    bool ConvertWithDeviceCoord(const qvLabTriple& in, qvLabTriple& out,
                                qvDeviceCoord& device) override;

    // The spiral direction set of n unit vectors, first (-1, 0, 0), last (1, 0, 0).
    static void BuildDirectionSet(uint32_t n, std::vector<qvLabTriple>& set);

    bool preparationPending = true;
    qvLabTriple neutralCentre;
    std::vector<std::vector<qvLabTriple>> directionSets;
    qvLabBox gamutBox;
    std::vector<double> distanceRadii;

private:
    void Prepare();
    void BuildDirectionSets();
    void ComputeGamutBox();
    std::once_flag prepared;
};
