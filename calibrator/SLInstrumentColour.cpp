/*
 * Converts spectra to XYZ or density and XYZ to Lab by copying the caller's vectors into the
 * engine's types, running a converter built for that one call and copying the numbers back out.
 * This code keeps no state between calls, so they can come in any order. The client pointer is
 * only tested for null, and a refused call leaves its output vector as it was.
 */
#include "SLInstrumentColour.h"

#include "ColorSpaces/qvCIELabConvert.h"
#include "ColorSpaces/qvDensity.h"
#include "ColorSpaces/qvEmissiveSpectralConvert.h"
#include "ColorSpaces/qvSpectralConvert.h"
#include "ColorSpaces/qvStdSpectrum.h"

namespace {
// Fits a vector of any length to the fixed sample count: missing samples become 0 and extra ones
// are dropped.
qvStdSpectrum SLInstrumentColourSpectrum(const std::vector<double>& v) {
    qvStdSpectrum s;
    for (uint32_t i = 0; i < SLInstrumentColour::kSpectralSamples; ++i) s[i] = i < v.size() ? v[i] : 0.0;
    return s;
}
}  // namespace

namespace SLInstrumentColour {

// Answers without looking at the client, so null gives 36 too.
uint32_t GetNumberOfSpectralSamples(NewZUCalls*) { return kSpectralSamples; }

void GetD50WhiteXYZ(std::vector<double>& white) { white = {96.4202880859375, 100.0, 82.49053955078125}; }

bool EmissiveSpectrumToXYZ(NewZUCalls* calls, const std::vector<double>& spectrum, std::vector<double>& xyz) {
    if (!calls) return false;
    qvEmissiveSpectralConvert convert;
    const qvXYZ& r = convert.SpectralToXYZ(SLInstrumentColourSpectrum(spectrum));
    xyz = {r.x, r.y, r.z};
    return true;
}

bool ReflectiveSpectrumToXYZ(NewZUCalls* calls, const std::vector<double>& spectrum, std::vector<double>& xyz) {
    if (!calls) return false;
    qvSpectralConvert convert;
    const qvXYZ& r = convert.SpectralToXYZ(SLInstrumentColourSpectrum(spectrum));
    xyz = {r.x, r.y, r.z};
    return true;
}

bool XYZToLab(NewZUCalls* calls, const std::vector<double>& xyz, std::vector<double>& lab,
              const std::vector<double>& white) {
    if (!calls || xyz.size() < 3) return false;
    qvCIELabConvert convert;
    // Only the white's Y is used, and 100 stands in unless there are exactly three values.
    convert.SetYscale(white.size() == 3 ? white[1] : 100.0);
    const qvLabTriple& r = convert.XYZtoLab(qvXYZ(xyz[0], xyz[1], xyz[2]));
    lab = {r.L, r.a, r.b};
    return true;
}

bool SpectrumToDensity(NewZUCalls* calls, const std::vector<double>& spectrum, uint32_t densityType,
                       std::vector<double>& densities) {
    // The range is checked before the cast, so the converter is built only for types 1 to 6.
    if (!calls || densityType < 1 || densityType > 6) return false;
    qvDensityConvert convert(static_cast<qvDensityType>(densityType));
    qvDensity d = convert.SpectralToDensity(SLInstrumentColourSpectrum(spectrum));
    densities = {d[0], d[1], d[2], d[3]};
    return true;
}

}  // namespace SLInstrumentColour
