// The weights of a range-limited profile edit: how strongly a colour, and a
// device value, takes part in the edit. Built from bell functions over
// lightness, chroma and hue (range mode 1) or lightness and the a*b* distance
// from the edit colour (range mode 0), a bell over a device-space distance,
// and a bell over the scaled distance to a neighbourhood centre.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "ColorEditors/qvMathBellFunction.h"
#include "ColorSpaces/qvDeviceCoord.h"
#include "ColorSpaces/qvLab.h"

class qvRangeWeightManager {
public:
    qvRangeWeightManager();
    virtual ~qvRangeWeightManager();

    void SetRangeMode(uint32_t mode) { rangeMode = mode; }
    // The a*b* radius; in range mode 0 also its bell with the given peak.
    void SetEditRadius(const double& radius, const double& peak);
    // The device-space radius and its bell (peak: the strength when that is not 1).
    void SetDeviceRadius(const double& radius, const double& peak);
    // A bell of peak 1 over the distance to centre, each component divided
    // by its scale.
    void SetNeighbourhood(const std::vector<double>& centre, const double& radius,
                          const std::vector<double>& scales);
    // With the flag set the neighbourhood is measured on grid coordinates
    // by ApplyNeighbourhood alone: GetWeight and GetDeviceWeight leave it out.
    void SetNeighbourhoodInDeviceSpace(bool flag) { neighbourhoodInDeviceSpace = flag; }
    bool IsNeighbourhoodInDeviceSpace() const { return neighbourhoodInDeviceSpace; }
    // Raises *weight to the neighbourhood bell at the point's scaled
    // distance from the centre (over the point's values); nothing without a
    // neighbourhood. Too few centre values or scales raise
    // qvArgumentInvalidException.
    void ApplyNeighbourhood(const std::vector<double>& point, double* weight) const;
    void SetLightnessMap(const std::map<double, qvDeviceCoord>& map);
    // The neighbourhood bell's peak when there is one; otherwise the peak of
    // every limited range bell and of the a*b* and device bells.
    void SetStrength(double value);
    void SetLightnessUpperConstant();
    void SetLightnessLowerConstant();
    void SetChromaUpperConstant();
    void SetChromaLowerConstant();
    void SetAbPlaneConstant();
    // The lightness, chroma and hue bells. limited holds three flags
    // (else qvArgumentInvalidException); a shaped bell with inconsistent
    // limits raises the bell's qvArgumentOutOfRangeException.
    void SetRange(const qvLCh& low, const qvLCh& high, const qvLCh& centre,
                  const std::vector<bool>& limited, const double& peak, const bool& chromaFlatBelow);

    // The weight of a colour. Raises qvInvalidOperationException before
    // SetRange (or before SetEditRadius in range mode 0).
    void GetWeight(const qvLCh& colour, double* weight) const;
    // Lowers (or, through the neighbourhood, raises) *weight by the device
    // value's distance from the reference's device values. Lists of
    // different lengths raise qvArgumentOutOfRangeException "Unmatched size";
    // a device space of fewer than four channels without a lightness map, a
    // map entry of another length and a neighbourhood of fewer values raise
    // qvArgumentInvalidException.
    void GetDeviceWeight(const std::vector<double>& reference, const std::vector<double>& device,
                         double* weight, double lightness) const;

    uint32_t GetRangeMode() const { return rangeMode; }
    double GetEditRadius() const { return editRadius; }
    double GetDeviceRadius() const { return deviceRadius; }
    double GetStrength() const { return strength; }
    bool HueWraps() const { return hueWraps; }
    bool CentreAboveBounds() const { return centreAboveBounds; }
    double GetHueLower() const { return hueLower; }
    double GetHueUpper() const { return hueUpper; }

private:
    typedef qvCountedPointer<qvMathBellFunction> BellPtr;
    // A bell from 0 (its peak) to radius (0).
    static BellPtr RadiusBell(double radius, double peak);

    uint32_t rangeMode = 1;
    std::vector<std::unique_ptr<qvMathBellFunction>> bells;
    std::vector<bool> limited;
    int32_t limitedCount = 0;
    BellPtr abBell;
    BellPtr deviceBell;
    BellPtr neighbourhoodBell;
    std::map<double, qvDeviceCoord> lightnessMap;
    double editRadius = 0.0;
    double deviceRadius = 0.0;
    double neighbourhoodRadius = 0.0;
    std::vector<double> neighbourhoodCentre;
    std::vector<double> neighbourhoodScales;
    bool neighbourhoodInDeviceSpace = false;
    double strength = 1.0;
    qvLCh low, high, centre;
    bool hueWraps = false;
    bool centreAboveBounds = false;
    double hueUpper = 0.0;
    double hueLower = 0.0;
    bool lightnessUpperConstant = false;
    bool lightnessLowerConstant = false;
    bool chromaUpperConstant = false;
    bool chromaLowerConstant = false;
    bool abPlaneConstant = false;
};
