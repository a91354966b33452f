/*
 * Keeps a list of densities in step with the device values held in the shared chart base. Input
 * flows one way, from Lab to XYZ to densities, and ends in the four-argument SetDensityData, which
 * validates and stores. Derived classes reuse these steps through qualified calls and
 * CopyDensityPart.
 */
#include "ChartData/qvDensityChartData.h"

#include "ColorSpaces/qvCIELabConvert.h"

namespace {
// The empty test must come first, because coords[0] is read below.
bool Acceptable(const qvDeviceSpace& space, const std::vector<qvDeviceCoord>& coords,
                size_t valueCount) {
    if (coords.empty() || coords.size() != valueCount) return false;
    return space.GetNumChannels() == coords[0].GetNumChannels();
}
}  // namespace

qvDensityChartData::qvDensityChartData(uint32_t densityStandard)
    : m_uDensityStandard(densityStandard) {}

// When a derived chart is being built, the language skips this qvChartBase initializer; the most
// derived class initializes the virtual base.
qvDensityChartData::qvDensityChartData(const qvDensityChartData& other)
    : qvChartBase(other),
      m_vDensities(other.m_vDensities),
      m_uDensityStandard(other.m_uDensityStandard) {}

qvDensityChartData& qvDensityChartData::operator=(const qvDensityChartData& other) {
    if (this == &other) return *this;
    qvChartBase::operator=(other);
    CopyDensityPart(other);
    return *this;
}

qvDensityChartData::~qvDensityChartData() = default;

// Leaves the qvChartBase state alone, so the caller has to copy the device values itself.
void qvDensityChartData::CopyDensityPart(const qvDensityChartData& other) {
    m_vDensities = other.m_vDensities;
    m_uDensityStandard = other.m_uDensityStandard;
}

bool qvDensityChartData::SetDensityData(const qvDeviceSpace& space,
                                        const std::vector<qvDeviceCoord>& coords,
                                        const std::vector<qvDensity>& densities) {
    return qvDensityChartData::SetDensityData(space, coords, densities, m_uDensityStandard);
}

bool qvDensityChartData::SetDensityData(const qvDeviceSpace& space,
                                        const std::vector<qvDeviceCoord>& coords,
                                        const std::vector<qvDensity>& densities,
                                        uint32_t densityStandard) {
    if (!Acceptable(space, coords, densities.size())) return false;
    // Copies are taken before any member changes, since the arguments may refer to this chart's
    // own lists.
    std::vector<qvDensity> values(densities);
    std::vector<qvDeviceCoord> deviceValues(coords);
    const qvDeviceSpace deviceSpaceCopy(space);
    SetDeviceData(deviceSpaceCopy, deviceValues);
    m_vDensities.swap(values);
    m_uDensityStandard = densityStandard;
    return true;
}

bool qvDensityChartData::SetXYZData(const qvDeviceSpace& space,
                                    const std::vector<qvDeviceCoord>& coords,
                                    const std::vector<qvXYZ>& xyz) {
    const qvDensityConvert convert(static_cast<qvDensityType>(m_uDensityStandard));
    std::vector<qvDensity> densities;
    densities.reserve(xyz.size());
    for (const qvXYZ& value : xyz) densities.push_back(convert.XYZToDensity(value));
    // The qualified name bypasses virtual dispatch; a spectral chart's override would just return
    // false. A length mismatch also surfaces here, as one density was made per XYZ value.
    return qvDensityChartData::SetDensityData(space, coords, densities);
}

bool qvDensityChartData::SetLabData(const qvDeviceSpace& space,
                                    const std::vector<qvDeviceCoord>& coords,
                                    const std::vector<qvLabTriple>& lab) {
    qvCIELabConvert labConvert;
    std::vector<qvXYZ> xyz;
    xyz.reserve(lab.size());
    for (const qvLabTriple& value : lab) xyz.push_back(labConvert.LabtoXYZ(value));
    return qvDensityChartData::SetXYZData(space, coords, xyz);
}

void qvDensityChartData::RemovePatch(const uint32_t& index) {
    const uint32_t at = index;
    if (at < m_vDensities.size()) m_vDensities.erase(m_vDensities.begin() + at);
    // Guards against removing a shared row twice. With 10 patches the list drops to 9 while
    // patchCount is 10, so the base removes its row; if patchCount is already 9, the base is left
    // alone.
    if (patchCount != m_vDensities.size()) qvChartBase::RemovePatch(at);
}
