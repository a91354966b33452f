// The engine client's colour conversions that the instrument classes use:
// spectrum to XYZ (emission or reflectance), XYZ to L*a*b* against a white,
// densities, the D50 white and the number of spectral samples. They are
// computed with the engine's own converters, exactly as the engine client
// computes them; each needs an engine client to be set (a null client
// converts nothing).
#pragma once

#include <cstdint>
#include <vector>

class NewZUCalls;

namespace SLInstrumentColour {

constexpr uint32_t kSpectralSamples = 36;

uint32_t GetNumberOfSpectralSamples(NewZUCalls* calls);
void GetD50WhiteXYZ(std::vector<double>& white);
// Only the first 36 values are used; an empty spectrum counts as zeros.
// False (xyz untouched) without an engine client.
bool EmissiveSpectrumToXYZ(NewZUCalls* calls, const std::vector<double>& spectrum, std::vector<double>& xyz);
bool ReflectiveSpectrumToXYZ(NewZUCalls* calls, const std::vector<double>& spectrum, std::vector<double>& xyz);
// Emission-mode Lab: the XYZ scaled so that the white's Y is 100, against
// D50; a white without three values counts as the D50 white.
bool XYZToLab(NewZUCalls* calls, const std::vector<double>& xyz, std::vector<double>& lab,
              const std::vector<double>& white);
// The four densities of a reflectance spectrum for the density standard.
bool SpectrumToDensity(NewZUCalls* calls, const std::vector<double>& spectrum, uint32_t densityType,
                       std::vector<double>& densities);

}  // namespace SLInstrumentColour
