// A spectral chart: one spectrum per patch, from which XYZ, Lab and the four
// densities of each patch are derived. One chart base is shared by the
// colorimetric and the density part.
#pragma once

#include <cstdint>
#include <vector>

#include "ChartData/qvChartData.h"
#include "ChartData/qvDensityChartData.h"
#include "ColorSpaces/qvDensity.h"
#include "ColorSpaces/qvEmissiveSpectralConvert.h"
#include "ColorSpaces/qvSpectralConvert.h"
#include "ColorSpaces/qvStdSpectrum.h"

class qvSpectralChartData : public qvChartData, public qvDensityChartData {
public:
    // D50 and the CIE 1931 2 degree observer.
    explicit qvSpectralChartData(uint32_t densityStandard);
    qvSpectralChartData(const qvStdSpectrum& illuminant, const qvObserverFunction& observer,
                        uint32_t densityStandard);
    qvSpectralChartData(const qvSpectralChartData& other);
    qvSpectralChartData& operator=(const qvSpectralChartData& other);
    ~qvSpectralChartData() override;

    // False, changing nothing, when the coordinates are empty, differ in
    // number from the spectra, or the first one's channel count differs from
    // the space's; otherwise derives colorimetry and densities.
    bool SetSpectralData(const qvDeviceSpace& space, const std::vector<qvDeviceCoord>& coords,
                         const std::vector<qvStdSpectrum>& spectra);

    // A spectral chart takes data only as spectra: these return false.
    bool SetXYZData(const qvDeviceSpace& space, const std::vector<qvDeviceCoord>& coords,
                    const std::vector<qvXYZ>& xyz) override;
    bool SetLabData(const qvDeviceSpace& space, const std::vector<qvDeviceCoord>& coords,
                    const std::vector<qvLabTriple>& lab) override;
    bool SetXYZData(const qvDeviceSpace& space, const std::vector<qvDeviceCoord>& coords,
                    const std::vector<qvXYZ>& xyz, const qvXYZ& white) override;
    bool SetLabData(const qvDeviceSpace& space, const std::vector<qvDeviceCoord>& coords,
                    const std::vector<qvLabTriple>& lab, const qvXYZ& white) override;
    bool SetDensityData(const qvDeviceSpace& space, const std::vector<qvDeviceCoord>& coords,
                        const std::vector<qvDensity>& densities) override;

    // Recomputes every density under the new standard; XYZ, Lab and spectra
    // stay.
    void SetDensityStandard(uint32_t densityStandard);

    void RemovePatch(const uint32_t& index) override;

    bool ComputeColorimetry(const qvDeviceSpace& space, const std::vector<qvDeviceCoord>& coords);
    bool ComputeDensities(const qvDeviceSpace& space, const std::vector<qvDeviceCoord>& coords);

    // The spectral form of the emissive detection: brightness is the mean
    // spectral sample; the luminance is the emissive Y of the mean white
    // spectrum.
    bool DetectEmissive(const qvDeviceSpace& space, const std::vector<qvDeviceCoord>& coords,
                        double& luminance);

    const std::vector<qvStdSpectrum>& GetSpectra() const { return spectra; }
    const qvSpectralConvert& GetReflectiveConvert() const { return reflectiveConvert; }
    const qvEmissiveSpectralConvert& GetEmissiveConvert() const { return emissiveConvert; }

private:
    std::vector<qvStdSpectrum> spectra;
    qvSpectralConvert reflectiveConvert;
    qvEmissiveSpectralConvert emissiveConvert;
    qvDensityConvert densityConvert;
};
