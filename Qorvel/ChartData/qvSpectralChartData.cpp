/*
 * Treats the spectra as the chart's source data and derives XYZ values and densities from them.
 * SetSpectralData stores the spectra, then has the colorimetry and the densities computed, in that
 * order, through the setters of the two parent classes. For an RGB space it first decides whether
 * the patches are emissive, which selects the converter and the Y scale. The inherited setters
 * overridden here refuse direct input, so derived values do not drift from the spectra. Both
 * parents share one virtual base, which shapes copying and patch removal.
 */
#include "ChartData/qvSpectralChartData.h"

#include <cmath>

#include "Utilities/qvUtility.h"

namespace {
constexpr uint32_t kSpectralRGBSignature = 0x52474220;  // 'RGB '
constexpr double kSpectralScaleTolerance = 0.0001;

// An unweighted mean over the samples, used as a plain brightness measure; the spectrum must have
// at least one sample.
double MeanSample(const qvStdSpectrum& spectrum) {
    return spectrum.Sum() / static_cast<double>(spectrum.GetNumSamples());
}
}  // namespace

qvSpectralChartData::qvSpectralChartData(uint32_t densityStandard)
    : qvSpectralChartData(qvStdIlluminants[0], qvStdObservers[0], densityStandard) {}

qvSpectralChartData::qvSpectralChartData(const qvStdSpectrum& illuminant,
                                         const qvObserverFunction& observer,
                                         uint32_t densityStandard)
    : qvChartBase(),
      qvChartData(),
      qvDensityChartData(densityStandard),
      reflectiveConvert(illuminant, observer),
      emissiveConvert(illuminant, observer),
      densityConvert(static_cast<qvDensityType>(densityStandard)) {
    // Runs after the converters exist, so the chart starts with the same white that
    // ComputeColorimetry later passes on.
    Reset(reflectiveConvert.GetLabConvert().GetReferenceWhite());
}

qvSpectralChartData::qvSpectralChartData(const qvSpectralChartData& other)
    : qvChartBase(other),
      qvChartData(other),
      qvDensityChartData(other),
      spectra(other.spectra),
      reflectiveConvert(other.reflectiveConvert),
      emissiveConvert(other.emissiveConvert),
      densityConvert(other.densityConvert) {
    // Sets the scale explicitly, so the copy converts emissive spectra with the source's
    // luminance.
    emissiveConvert.GetLabConvert().SetYscale(other.emissiveConvert.GetLabConvert().GetYscale());
}

qvSpectralChartData& qvSpectralChartData::operator=(const qvSpectralChartData& other) {
    if (this == &other) return *this;
    spectra = other.spectra;
    reflectiveConvert = other.reflectiveConvert;
    emissiveConvert = other.emissiveConvert;
    emissiveConvert.GetLabConvert().SetYscale(other.emissiveConvert.GetLabConvert().GetYscale());
    qvChartData::operator=(other);
    // The full qvDensityChartData assignment would assign the shared qvChartBase as well, so just
    // the density members are copied here.
    CopyDensityPart(other);
    densityConvert = other.densityConvert;
    return *this;
}

qvSpectralChartData::~qvSpectralChartData() = default;

bool qvSpectralChartData::SetSpectralData(const qvDeviceSpace& space,
                                          const std::vector<qvDeviceCoord>& coords,
                                          const std::vector<qvStdSpectrum>& values) {
    // Refused input returns before anything has changed; the empty test protects coords[0].
    if (coords.empty() || coords.size() != values.size() ||
        space.GetNumChannels() != coords[0].GetNumChannels()) {
        return false;
    }
    // The arguments may be this chart's own lists.
    std::vector<qvStdSpectrum> spectraCopy(values);
    const std::vector<qvDeviceCoord> coordsCopy(coords);
    const qvDeviceSpace spaceCopy(space);
    // The new spectra must be in place first, because both compute steps read the member and not
    // the argument.
    spectra.swap(spectraCopy);
    if (!ComputeColorimetry(spaceCopy, coordsCopy)) return false;
    return ComputeDensities(spaceCopy, coordsCopy);
}

bool qvSpectralChartData::ComputeColorimetry(const qvDeviceSpace& space,
                                             const std::vector<qvDeviceCoord>& coords) {
    bool asEmissive = false;
    // The emissive path is open to RGB spaces alone, even if the chart is already flagged
    // emissive. In other spaces the reflective converter is used.
    if (space.GetICCDeviceSpace() == kSpectralRGBSignature) {
        double luminance = 100.0;
        if (DetectEmissive(space, coords, luminance)) {
            // The chart's own Lab conversion and the emissive converter get the same scale, so
            // that both work with one luminance.
            labConvert.SetYscale(luminance);
            emissiveConvert.GetLabConvert().SetYscale(luminance);
            emissive = true;
            asEmissive = true;
        }
    }
    std::vector<qvXYZ> xyz;
    xyz.reserve(spectra.size());
    for (const qvStdSpectrum& spectrum : spectra) {
        xyz.push_back(asEmissive ? emissiveConvert.SpectralToXYZ(spectrum)
                                 : reflectiveConvert.SpectralToXYZ(spectrum));
    }
    const qvXYZ white = reflectiveConvert.GetLabConvert().GetReferenceWhite();
    // The qualified call is required: the override in this class returns false. The white is the
    // reflective converter's in both cases.
    return qvChartData::SetXYZData(space, coords, xyz, white);
}

bool qvSpectralChartData::ComputeDensities(const qvDeviceSpace& space,
                                           const std::vector<qvDeviceCoord>& coords) {
    std::vector<qvDensity> densities;
    densities.reserve(spectra.size());
    for (const qvStdSpectrum& spectrum : spectra) {
        densities.push_back(densityConvert.SpectralToDensity(spectrum));
    }
    return qvDensityChartData::SetDensityData(space, coords, densities, m_uDensityStandard);
}

// A chart already flagged emissive stays so, with its current Y scale as the luminance; the
// patches can then supply a luminance but not undo the result. Otherwise the answer is yes when
// the bright patches have a higher mean than the black ones, which needs at least one patch in
// both groups.
bool qvSpectralChartData::DetectEmissive(const qvDeviceSpace& space,
                                         const std::vector<qvDeviceCoord>& coords,
                                         double& luminance) {
    bool result = false;
    if (emissive) {
        luminance = labConvert.GetYscale();
        result = true;
    }
    if (spectra.empty() || space.GetICCDeviceSpace() != kSpectralRGBSignature) return result;

    std::vector<size_t> black, bright, white;
    ClassifyPatches(coords, spectra.size(), black, bright, white);
    bool found = false;
    double foundLuminance = 0.0;
    if (!black.empty() && !bright.empty()) {
        double brightSum = 0.0;
        for (size_t i : bright) brightSum += MeanSample(spectra[i]);
        double blackSum = 0.0;
        for (size_t i : black) blackSum += MeanSample(spectra[i]);
        const double brightMean = brightSum / static_cast<double>(bright.size());
        const double blackMean = blackSum / static_cast<double>(black.size());
        if (brightMean > blackMean) {
            result = true;
            if (!white.empty()) {
                std::vector<qvStdSpectrum> group;
                for (size_t i : white) group.push_back(spectra[i]);
                // White spectra are averaged before conversion, so several white patches yield one
                // luminance.
                foundLuminance = emissiveConvert.SpectralToXYZ(qvAverage(group)).y;
                found = true;
            }
        }
    }
    // A luminance of 100 counts as not yet set. If the white patches give 250, then 100 becomes
    // 250, while a scale of 180 set earlier is kept.
    if (found && std::fabs(luminance - 100.0) < kSpectralScaleTolerance) luminance = foundLuminance;
    return result;
}

// This refusal and the four after it keep XYZ, Lab and densities from being stored without
// matching spectra. Code in this class reaches the parents' versions by qualified calls.
bool qvSpectralChartData::SetXYZData(const qvDeviceSpace&, const std::vector<qvDeviceCoord>&,
                                     const std::vector<qvXYZ>&) {
    return false;
}
bool qvSpectralChartData::SetLabData(const qvDeviceSpace&, const std::vector<qvDeviceCoord>&,
                                     const std::vector<qvLabTriple>&) {
    return false;
}
bool qvSpectralChartData::SetXYZData(const qvDeviceSpace&, const std::vector<qvDeviceCoord>&,
                                     const std::vector<qvXYZ>&, const qvXYZ&) {
    return false;
}
bool qvSpectralChartData::SetLabData(const qvDeviceSpace&, const std::vector<qvDeviceCoord>&,
                                     const std::vector<qvLabTriple>&, const qvXYZ&) {
    return false;
}
bool qvSpectralChartData::SetDensityData(const qvDeviceSpace&, const std::vector<qvDeviceCoord>&,
                                         const std::vector<qvDensity>&) {
    return false;
}

void qvSpectralChartData::SetDensityStandard(uint32_t densityStandard) {
    if (densityStandard == m_uDensityStandard) return;
    densityConvert = qvDensityConvert(static_cast<qvDensityType>(densityStandard));
    // Set here as well as in the setter below, because that setter refuses a chart without patches
    // and would leave the old standard in place. The converter is replaced before the loop so that
    // the densities follow the new standard.
    m_uDensityStandard = densityStandard;
    std::vector<qvDensity> densities;
    densities.reserve(spectra.size());
    for (const qvStdSpectrum& spectrum : spectra) {
        densities.push_back(densityConvert.SpectralToDensity(spectrum));
    }
    const qvDeviceSpace space(deviceSpace);
    const std::vector<qvDeviceCoord> coords(deviceCoords);
    qvDensityChartData::SetDensityData(space, coords, densities, densityStandard);
}

// The density part goes last: it compares patchCount with its own shortened list to see whether
// the shared base row is already gone. The index is copied first, since the reference might point
// into data that the removal changes.
void qvSpectralChartData::RemovePatch(const uint32_t& index) {
    const uint32_t at = index;
    if (at < spectra.size()) spectra.erase(spectra.begin() + at);
    qvChartData::RemovePatch(at);
    qvDensityChartData::RemovePatch(at);
}
