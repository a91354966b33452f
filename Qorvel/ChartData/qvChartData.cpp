/*
 * Holds the colour of each patch as both XYZ and Lab, taking one list from the caller and
 * computing the other through labConvert. The setters check first, then copy the arguments, store
 * the device data and the white, and convert last, so a refused call leaves the chart as it was.
 * The XYZ path also runs DetectEmissive before converting, because the outcome can change the Y
 * scale that the Lab values depend on.
 */
#include "ChartData/qvChartData.h"

#include <cmath>

#include "Utilities/qvUtility.h"

namespace {
constexpr uint32_t kRGBSignature = 0x52474220;  // 'RGB '
constexpr double kScaleTolerance = 0.0001;
}  // namespace

// The converter starts with D50, so a white that Reset turns down leaves D50 in force.
qvChartData::qvChartData() : labConvert(qvD50White) { Reset(qvD50White); }

qvChartData::qvChartData(const qvXYZ& white) : labConvert(qvD50White) { Reset(white); }

// The virtual base is named here because a copy constructor that omits it would default-construct
// it and lose the device data.
qvChartData::qvChartData(const qvChartData& other)
    : qvChartBase(other),
      xyzValues(other.xyzValues),
      labValues(other.labValues),
      labConvert(other.labConvert) {}

qvChartData& qvChartData::operator=(const qvChartData& other) {
    if (this == &other) return *this;
    qvChartBase::operator=(other);
    labConvert = other.labConvert;
    xyzValues = other.xyzValues;
    labValues = other.labValues;
    return *this;
}

qvChartData::~qvChartData() = default;

void qvChartData::Reset(const qvXYZ& white) {
    xyzValues.clear();
    labValues.clear();
    if (IsPositive(white)) labConvert.SetReferenceWhite(white);
}

bool qvChartData::Acceptable(const qvDeviceSpace& space, const std::vector<qvDeviceCoord>& coords,
                             size_t valueCount) {
    if (coords.empty() || coords.size() != valueCount) return false;
    return space.GetNumChannels() == coords[0].GetNumChannels();
}

bool qvChartData::SetXYZData(const qvDeviceSpace& space, const std::vector<qvDeviceCoord>& coords,
                             const std::vector<qvXYZ>& xyz) {
    const qvXYZ white = labConvert.GetReferenceWhite();
    // The qualified name bypasses virtual dispatch, so an override of the longer form in a derived
    // class is not entered from here.
    return qvChartData::SetXYZData(space, coords, xyz, white);
}

bool qvChartData::SetLabData(const qvDeviceSpace& space, const std::vector<qvDeviceCoord>& coords,
                             const std::vector<qvLabTriple>& lab) {
    const qvXYZ white = labConvert.GetReferenceWhite();
    return qvChartData::SetLabData(space, coords, lab, white);
}

bool qvChartData::SetXYZData(const qvDeviceSpace& space, const std::vector<qvDeviceCoord>& coords,
                             const std::vector<qvXYZ>& xyz, const qvXYZ& white) {
    if (!Acceptable(space, coords, xyz.size())) return false;
    // The arguments may be this chart's own lists.
    std::vector<qvXYZ> values(xyz);
    std::vector<qvDeviceCoord> deviceValues(coords);
    const qvDeviceSpace deviceSpaceCopy(space);
    SetDeviceData(deviceSpaceCopy, deviceValues);
    if (IsPositive(white)) labConvert.SetReferenceWhite(white);
    // The values must be in place before DetectEmissive, which reads xyzValues and leaves early
    // when it is empty.
    xyzValues.swap(values);
    labValues.clear();

    double luminance = 100.0;
    if (DetectEmissive(deviceSpace, deviceCoords, luminance)) {
        emissive = true;
        const double yscale = labConvert.GetYscale();
        // Only a scale still at 100 is replaced: white patches with a mean Y of 250 move it from
        // 100 to 250, while a scale already at 250 stays.
        if (std::fabs(yscale - 100.0) < kScaleTolerance &&
            std::fabs(yscale - luminance) > kScaleTolerance) {
            labConvert.SetYscale(luminance);
        }
    }
    labValues.reserve(xyzValues.size());
    for (const qvXYZ& value : xyzValues) labValues.push_back(labConvert.XYZtoLab(value));
    return true;
}

bool qvChartData::SetLabData(const qvDeviceSpace& space, const std::vector<qvDeviceCoord>& coords,
                             const std::vector<qvLabTriple>& lab, const qvXYZ& white) {
    if (!Acceptable(space, coords, lab.size())) return false;
    std::vector<qvLabTriple> values(lab);
    std::vector<qvDeviceCoord> deviceValues(coords);
    const qvDeviceSpace deviceSpaceCopy(space);
    SetDeviceData(deviceSpaceCopy, deviceValues);
    // The white has to be set before the loop below, or the XYZ values would belong to the
    // previous white.
    if (IsPositive(white)) labConvert.SetReferenceWhite(white);
    labValues.swap(values);
    xyzValues.clear();
    xyzValues.reserve(labValues.size());
    for (const qvLabTriple& value : labValues) xyzValues.push_back(labConvert.LabtoXYZ(value));
    return true;
}

// The lists may overlap: in RGB, 1,1,1 is both white and bright, 0.9,0,0 is bright only, and
// 0.8,0,0 is in none, as the limit itself does not count.
void qvChartData::ClassifyPatches(const std::vector<qvDeviceCoord>& coords, size_t count,
                                  std::vector<size_t>& black, std::vector<size_t>& bright,
                                  std::vector<size_t>& white) {
    if (coords.empty()) return;
    const uint32_t channels = coords[0].GetNumChannels();
    qvDeviceCoord zeros(channels);
    qvDeviceCoord ones(channels);
    for (uint32_t c = 0; c < channels; ++c) ones[c] = 1.0;
    const size_t n = std::min(count, coords.size());
    for (size_t i = 0; i < n; ++i) {
        const qvDeviceCoord& coord = coords[i];
        if (coord == zeros) black.push_back(i);
        if (coord == ones) white.push_back(i);
        bool isBright = false;
        for (uint32_t c = 0; c < coord.GetNumChannels(); ++c) {
            if (coord[c] > 0.8) isBright = true;
        }
        if (isBright) bright.push_back(i);
    }
}

bool qvChartData::DetectEmissive(const qvDeviceSpace& space,
                                 const std::vector<qvDeviceCoord>& coords, double& luminance) {
    bool result = false;
    if (emissive) {
        luminance = labConvert.GetYscale();
        result = true;
    }
    // Without XYZ values or outside RGB the answer is just the existing flag, so a chart once
    // marked emissive is not unmarked here.
    if (xyzValues.empty() || space.GetICCDeviceSpace() != kRGBSignature) return result;

    std::vector<size_t> black, bright, white;
    ClassifyPatches(coords, xyzValues.size(), black, bright, white);
    bool found = false;
    double foundLuminance = 0.0;
    if (!black.empty() && !bright.empty()) {
        std::vector<qvXYZ> group;
        for (size_t i : bright) group.push_back(xyzValues[i]);
        const double brightY = qvAverage(group).y;
        group.clear();
        for (size_t i : black) group.push_back(xyzValues[i]);
        const double blackY = qvAverage(group).y;
        // With a black mean Y of 0.5, a bright mean of 80 and a white mean of 120, the result is
        // true and a luminance of 100 becomes 120. Without white patches the result is still true
        // but the luminance stays.
        if (brightY > blackY) {
            result = true;
            if (!white.empty()) {
                group.clear();
                for (size_t i : white) group.push_back(xyzValues[i]);
                foundLuminance = qvAverage(group).y;
                found = true;
            }
        }
    }
    if (found && std::fabs(luminance - 100.0) < kScaleTolerance) luminance = foundLuminance;
    return result;
}

void qvChartData::RemovePatch(const uint32_t& index) {
    const uint32_t at = index;
    if (at < xyzValues.size()) xyzValues.erase(xyzValues.begin() + at);
    if (at < labValues.size()) labValues.erase(labValues.begin() + at);
    // The base is virtual, so a class sharing it may already have removed the patch there. With 10
    // patches, labValues now has 9 and a patchCount of 10 means the base still has to erase; a
    // patchCount of 9 means it has done so, and a second call would drop another patch.
    if (patchCount != labValues.size()) qvChartBase::RemovePatch(at);
}
