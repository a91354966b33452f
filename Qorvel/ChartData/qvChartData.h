// A colorimetric chart: one XYZ and one Lab value per patch, kept consistent
// through the chart's own Lab conversion.
#pragma once

#include <vector>

#include "ChartData/qvChartBase.h"
#include "ColorSpaces/qvCIELabConvert.h"
#include "ColorSpaces/qvLab.h"
#include "ColorSpaces/qvXYZ.h"

class qvChartData : public virtual qvChartBase {
public:
    qvChartData();
    // Takes the white only when all three components are greater than 0.
    explicit qvChartData(const qvXYZ& white);
    qvChartData(const qvChartData& other);
    qvChartData& operator=(const qvChartData& other);
    ~qvChartData() override;

    // Empties both lists; takes the white when all components are positive.
    void Reset(const qvXYZ& white);

    // False, changing nothing, when the coordinates are empty, differ in
    // number from the values, or the first one's channel count differs from
    // the space's. The XYZ form also detects emissive RGB charts and then
    // scales Lab to the white patch's luminance.
    virtual bool SetXYZData(const qvDeviceSpace& space, const std::vector<qvDeviceCoord>& coords,
                            const std::vector<qvXYZ>& xyz);
    virtual bool SetLabData(const qvDeviceSpace& space, const std::vector<qvDeviceCoord>& coords,
                            const std::vector<qvLabTriple>& lab);
    virtual bool SetXYZData(const qvDeviceSpace& space, const std::vector<qvDeviceCoord>& coords,
                            const std::vector<qvXYZ>& xyz, const qvXYZ& white);
    virtual bool SetLabData(const qvDeviceSpace& space, const std::vector<qvDeviceCoord>& coords,
                            const std::vector<qvLabTriple>& lab, const qvXYZ& white);

    // True for an RGB chart whose bright patches are brighter than its black
    // ones (or one already emissive); luminance, when it is 100 on entry,
    // becomes the mean Y of the white patches.
    bool DetectEmissive(const qvDeviceSpace& space, const std::vector<qvDeviceCoord>& coords,
                        double& luminance);

    void RemovePatch(const uint32_t& index) override;

    const std::vector<qvXYZ>& GetXYZValues() const { return xyzValues; }
    const std::vector<qvLabTriple>& GetLabValues() const { return labValues; }
    qvCIELabConvert& GetLabConvert() { return labConvert; }
    const qvCIELabConvert& GetLabConvert() const { return labConvert; }
    const qvXYZ& GetReferenceWhite() const { return labConvert.GetReferenceWhite(); }

protected:
    static bool Acceptable(const qvDeviceSpace& space, const std::vector<qvDeviceCoord>& coords,
                           size_t valueCount);
    static bool IsPositive(const qvXYZ& white) {
        return white.x > 0.0 && white.y > 0.0 && white.z > 0.0;
    }
    // Which patches of the coordinate list are black (all 0), bright (a
    // value above 0.8) and white (all 1).
    static void ClassifyPatches(const std::vector<qvDeviceCoord>& coords, size_t count,
                                std::vector<size_t>& black, std::vector<size_t>& bright,
                                std::vector<size_t>& white);

    std::vector<qvXYZ> xyzValues;
    std::vector<qvLabTriple> labValues;
    qvCIELabConvert labConvert;
};
