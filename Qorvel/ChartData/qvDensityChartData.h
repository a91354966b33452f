// A chart whose patches carry the four filter densities, measured under one
// density standard; also the density part of every spectral chart.
#pragma once

#include <cstdint>
#include <vector>

#include "ChartData/qvChartBase.h"
#include "ColorSpaces/qvDensity.h"
#include "ColorSpaces/qvLab.h"
#include "ColorSpaces/qvXYZ.h"

class qvDensityChartData : public virtual qvChartBase {
public:
    explicit qvDensityChartData(uint32_t densityStandard);
    qvDensityChartData(const qvDensityChartData& other);
    qvDensityChartData& operator=(const qvDensityChartData& other);
    ~qvDensityChartData() override;

    // False, changing nothing, when the coordinates are empty, differ in
    // number from the densities, or the first one's channel count differs
    // from the space's. Keeps the density standard.
    virtual bool SetDensityData(const qvDeviceSpace& space,
                                const std::vector<qvDeviceCoord>& coords,
                                const std::vector<qvDensity>& densities);
    // The same, and takes the standard on success.
    bool SetDensityData(const qvDeviceSpace& space, const std::vector<qvDeviceCoord>& coords,
                        const std::vector<qvDensity>& densities, uint32_t densityStandard);
    // Converts every value to densities first (the converter's linear
    // combination of XYZ), then stores as above.
    virtual bool SetXYZData(const qvDeviceSpace& space, const std::vector<qvDeviceCoord>& coords,
                            const std::vector<qvXYZ>& xyz);
    // Lab goes to XYZ through a default Lab conversion first.
    virtual bool SetLabData(const qvDeviceSpace& space, const std::vector<qvDeviceCoord>& coords,
                            const std::vector<qvLabTriple>& lab);

    void RemovePatch(const uint32_t& index) override;

    // Sets the standard only; the densities are not recomputed.
    void SetDensityStandard(uint32_t densityStandard) { m_uDensityStandard = densityStandard; }
    uint32_t GetDensityStandard() const { return m_uDensityStandard; }
    const std::vector<qvDensity>& GetDensities() const { return m_vDensities; }

protected:
    // Densities and standard only, for derived classes that copy the base
    // part themselves.
    void CopyDensityPart(const qvDensityChartData& other);

    std::vector<qvDensity> m_vDensities;
    uint32_t m_uDensityStandard;
};
