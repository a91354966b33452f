// The colour range of a profile edit: lightness, chroma and hue bounds
// (range mode 1) or lightness bounds and a radius in the a*b* plane around
// the edit colour (range mode 0). Tells whether a colour lies inside and
// grows to take in further colours. A value object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ColorSpaces/qvLab.h"

class qvRangeAdjust {
public:
    qvRangeAdjust();
    qvRangeAdjust(const qvRangeAdjust& other);
    qvRangeAdjust& operator=(const qvRangeAdjust& other);
    virtual ~qvRangeAdjust();

    void SetRangeMode(uint32_t mode) { rangeMode = mode; }
    void SetRadius(const double& value) { radius = value; }
    // Note the order: low, centre, high. limited holds the lightness, chroma
    // and hue flags (else qvArgumentInvalidException).
    void SetRange(const qvLCh& lowValue, const qvLCh& centreValue, const qvLCh& highValue,
                  const std::vector<bool>& limitedRows);
    void ExtendRange(const qvLCh& colour);
    void ExtendRange(const double lab[3]);
    // A colour on a lightness or chroma bound or at the radius is outside; on
    // a hue bound inside.
    bool IsInRange(const qvLCh& colour) const;
    bool IsInRange(const double lab[3]) const;

    uint32_t GetRangeMode() const { return rangeMode; }
    double GetRadius() const { return radius; }
    const qvLCh& GetLow() const { return low; }
    const qvLCh& GetHigh() const { return high; }
    const qvLCh& GetCentre() const { return centre; }
    const std::vector<bool>& GetLimited() const { return limited; }

    bool neutralIncluded = false;
    bool lightnessUpperConstant = false;
    bool lightnessLowerConstant = false;
    bool chromaUpperConstant = false;
    bool chromaLowerConstant = false;
    bool abPlaneConstant = false;

private:
    bool HueInside(double hue) const;
    bool Limited(size_t row) const { return row < limited.size() && limited[row]; }

    uint32_t rangeMode = 1;
    std::vector<bool> limited;
    double radius = 0.0;
    qvLCh low, high, centre;
};
