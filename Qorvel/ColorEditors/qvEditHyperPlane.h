// The hyperplane in device space through a device point, orthogonal to a
// normal (the colour manifold's vector), with unit directions that lie in it
// and the points reached along them. The held channel (black) takes no part
// in the directions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class qvEditHyperPlane {
public:
    qvEditHyperPlane();
    virtual ~qvEditHyperPlane();

    // Rebuilds the plane; whether it has a direction. A point of another
    // length than the normal changes nothing. A zero normal raises
    // qvArgumentInvalidException; more than 17 channels or a held channel
    // outside them qvArgumentOutOfRangeException; the plane is then unchanged.
    bool Set(const std::vector<double>& normal, const std::vector<double>& point,
             uint32_t heldChannel);
    // point + t * direction, each channel limited to [0, 1]; a direction
    // index beyond the directions raises qvArgumentOutOfRangeException.
    std::vector<double> GetPoint(uint32_t direction, double t) const;

    size_t GetNumDirections() const { return directions.size(); }
    const std::vector<std::vector<double>>& GetDirections() const { return directions; }
    const std::vector<double>& GetUnitNormal() const { return unitNormal; }

private:
    std::vector<double> unitNormal;
    std::vector<double> point;
    std::vector<std::vector<double>> directions;
    uint32_t heldChannel = 0;
};
