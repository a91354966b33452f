/*
 * Computes optical densities from reflectance spectra or XYZ and derives dot areas from them. The
 * converter's constructor lays the weight tables of one density type on the standard wavelength
 * grid and scales each filter to a sum of 1. A spectrum's dot product with a filter is then a
 * weighted mean reflectance, which becomes a density through a clamped negative logarithm. For dot
 * areas, the solid's densities decide which of the four filters is used, and that filter is then
 * read from paper, solid and tint alike.
 */
#include "ColorSpaces/qvDensity.h"

#include <cmath>

#include "Utilities/qvException.h"

namespace {
// A filter table: weights from the first wavelength in 10 nm steps.
struct FilterTable {
    uint32_t firstNm;
    std::vector<double> weights;
};

const FilterTable kStatusARed = {580, {-0.0004, -0.1077, -0.2997, 16.1662, 33.7973, 25.3121, 13.8622,
                                       6.5315, 2.723, 1.1853, 0.4975, 0.2006, 0.0813, 0.0314, 0.0119,
                                       0.0075}};
const FilterTable kStatusAGreen = {480, {-0.0001, -0.012, -0.2564, 2.887, 19.1351, 31.4337, 25.8404,
                                         14.1437, 5.3654, 1.2955, 0.1659, 0.0035, -0.0015, -0.0001}};
const FilterTable kStatusABlue = {400, {-0.0034, -0.3725, 2.7628, 20.8478, 32.3954, 26.6839, 13.7112,
                                        3.7233, 0.2752, -0.0217, -0.0019, -0.0001}};
const FilterTable kStatusTERed = {540, {0.0001, 0.0004, 0.0027, -0.0419, -0.3728, 11.4921, 30.713,
                                        27.2826, 17.3613, 8.0369, 3.1981, 1.5211, 0.4947, 0.1529,
                                        0.0911, 0.0479, 0.016, 0.0031, 0.0005, 0.0001}};
const FilterTable kStatusTGreen = {460, {-0.0013, -0.0096, 0.1727, 0.964, 5.4663, 12.8804, 17.5926,
                                         18.9941, 16.7862, 12.5972, 8.0105, 4.2078, 1.7152, 0.4815,
                                         0.1252, 0.0163, 0.0009, 0.0001}};
const FilterTable kStatusTBlue = {380, {0.0385, 0.21, 0.8323, 2.4537, 5.5297, 8.5297, 11.4476, 13.2614,
                                        14.0388, 13.6479, 11.9318, 9.1433, 5.602, 2.5683, 0.7408,
                                        0.0055, 0.0001, 0.0013, 0.0003, 0.0001}};
const FilterTable kStatusEGreen = {470, {-0.0095, 0.1724, 0.964, 5.4663, 12.8802, 17.5928, 18.9941,
                                         16.7862, 12.5972, 8.0105, 4.2078, 1.7152, 0.4815, 0.1252,
                                         0.0163, 0.0009, 0.0001}};
const FilterTable kStatusEBlue = {380, {0.0388, 0.5632, 2.4215, 5.837, 11.1997, 15.7929, 18.7024,
                                        17.4636, 14.3432, 8.8859, 3.5169, 1.1061, 0.1589, -0.0013,
                                        0.0008, 0.0004, 0.0001}};
const FilterTable kStatusIRed = {620, {1.0}};
const FilterTable kStatusIGreen = {530, {1.0}};
const FilterTable kStatusIBlue = {430, {1.0}};
const FilterTable kVisual = {380, {0.0002, 0.0004, 0.0009, 0.0019, 0.0078, 0.0265, 0.061, 0.1165,
                                   0.2091, 0.3618, 0.6195, 1.0386, 1.7923, 3.0873, 4.7537, 6.3209,
                                   7.5982, 8.569, 9.2196, 9.4564, 9.2194, 8.5471, 7.5447, 6.3584,
                                   5.0773, 3.7164, 2.5589, 1.6395, 0.9723, 0.5336, 0.2898, 0.1466,
                                   0.0748, 0.0395, 0.0204, 0.0103}};

// Copies a table to its place on the grid and drops weights past the last sample. A table starting
// at 580 nm goes to sample (580 - 380) / 10 = 20. Samples the table does not cover are left
// untouched.
void Fill(qvStdSpectrum& filter, const FilterTable& table) {
    const uint32_t first = (table.firstNm - qvStdSpectrum::kFirstWavelength) / qvStdSpectrum::kWavelengthStep;
    for (size_t k = 0; k < table.weights.size() && first + k < qvStdSpectrum::kNumSamples; ++k) {
        filter[static_cast<uint32_t>(first + k)] = table.weights[k];
    }
}

// -log10 of the reflectance clamped to [low, 1].
inline double ClampedDensity(double r, double low) {
    // Filters with negative weights can give a result of 0 or below, for which the logarithm is
    // undefined, so the floor must be applied first. A reflectance of 0.1 gives density 1.
    if (r < low) r = low;
    else if (r > 1.0) r = 1.0;
    return -std::log10(r);
}

// The floors set the highest density that can be reported: 6 for spectra and 4 for XYZ.
constexpr double kSpectralFloor = 0.000001;
constexpr double kXYZFloor = 0.0001;
}  // namespace

// ---- qvDensity

double qvDensity::SquaredDistance(const qvDensity& other) const {
    double sum = 0.0;
    for (uint32_t i = 0; i < kNumDensities; ++i) {
        const double d = densities[i] - other.densities[i];
        sum += d * d;
    }
    return sum;
}

qvDensity operator+(const qvDensity& a, const qvDensity& b) {
    qvDensity r(a);
    for (uint32_t i = 0; i < qvDensity::kNumDensities; ++i) r[i] += b[i];
    return r;
}

qvDensity operator-(const qvDensity& a, const qvDensity& b) {
    qvDensity r(a);
    for (uint32_t i = 0; i < qvDensity::kNumDensities; ++i) r[i] -= b[i];
    return r;
}

qvDensity operator*(double s, const qvDensity& d) {
    qvDensity r(d);
    for (uint32_t i = 0; i < qvDensity::kNumDensities; ++i) r[i] = s * d[i];
    return r;
}

qvDensity operator/(const qvDensity& d, double s) {
    qvDensity r(d);
    for (uint32_t i = 0; i < qvDensity::kNumDensities; ++i) r[i] = d[i] / s;
    return r;
}

// Trusts the channel's declared colorant when it is the process ink expected at that position, and
// otherwise judges by the measured densities of this solid.
int32_t qvDensity::SelectFilterIndex(int32_t channel, const qvDeviceSpace& space) const {
    // The order matches the density indexes: cyan is read through red (0), magenta through green
    // (1), yellow through blue (2) and black through visual (3).
    static const qvColorant kProcess[4] = {qvColorantCyan, qvColorantMagenta, qvColorantYellow,
                                           qvColorantBlack};
    qvColorant colorant = qvColorantUnknown;
    if (channel >= 0) {
        // A space without channels gives no colorants, so channels 0 to 3 are then assumed to be
        // cyan, magenta, yellow and black.
        if (space.GetNumChannels() > 0) {
            colorant = space.GetColorant(static_cast<uint32_t>(channel));
        } else if (channel <= 3) {
            colorant = kProcess[channel];
        }
    }
    // Position and ink must both agree. Yellow on channel 2 returns 2, while cyan on channel 1
    // falls through to the measured densities.
    if (channel >= 0 && channel <= 3 && colorant == kProcess[channel]) return channel;
    const double r = densities[0], g = densities[1], b = densities[2], v = densities[3];
    // A nearly neutral ink is read through the visual filter even if a colour density is slightly
    // higher. With red 1.5, green 1.4, blue 1.3 and visual 1.45 the result is 3, since 1.45
    // exceeds 1.3, 1.2 and 1.1.
    if (v > r - 0.2 && v > g - 0.2 && v > b - 0.2) return 3;
    // Here visual trails some colour density by at least 0.2, so index 3 cannot win. Ties keep the
    // lower index.
    int32_t best = 0;
    for (int32_t i = 1; i < 4; ++i) {
        if (densities[i] > densities[best]) best = i;
    }
    return best;
}

// Compares the light absorbed by tint and solid, both relative to paper. Paper 0.1, solid 1.1 and
// tint 0.4 give (1 - 0.501) / (1 - 0.1) = 0.554. Solid and paper must differ or the divisor is 0.
// The result is not clamped: a tint lighter than the paper gives a negative area when the solid is
// darker than the paper.
double qvDensity::MurrayDavies(double paper, double solid, double tint) {
    return (1.0 - std::pow(10.0, paper - tint)) / (1.0 - std::pow(10.0, paper - solid));
}

std::vector<double> qvDensity::MurrayDaviesDotAreas(const qvDensity& paper, const qvDensity& solid,
                                                    const std::vector<qvDensity>& tints,
                                                    int32_t channel, const qvDeviceSpace& space) {
    // The filter is chosen once from the solid, so the areas of a whole tint ramp are comparable
    // with each other. An empty ramp gives an empty result.
    const uint32_t k = static_cast<uint32_t>(solid.SelectFilterIndex(channel, space));
    std::vector<double> areas;
    areas.reserve(tints.size());
    for (const qvDensity& tint : tints) areas.push_back(MurrayDavies(paper[k], solid[k], tint[k]));
    return areas;
}

double qvDensity::MurrayDaviesDotArea(const qvDensity& paper, const qvDensity& solid,
                                      const qvDensity& tint, int32_t channel,
                                      const qvDeviceSpace& space) {
    const uint32_t k = static_cast<uint32_t>(solid.SelectFilterIndex(channel, space));
    return MurrayDavies(paper[k], solid[k], tint[k]);
}

// ---- qvDensityConvert

qvDensityConvert::qvDensityConvert(qvDensityType type) {
    switch (type) {
        case qvDensityStatusA:
            Fill(redFilter, kStatusARed);
            Fill(greenFilter, kStatusAGreen);
            Fill(blueFilter, kStatusABlue);
            break;
        // Status E and DIN share all their filters, and both use the same red table as Status T.
        case qvDensityStatusE:
        case qvDensityDIN:
            Fill(redFilter, kStatusTERed);
            Fill(greenFilter, kStatusEGreen);
            Fill(blueFilter, kStatusEBlue);
            break;
        case qvDensityStatusT:
            Fill(redFilter, kStatusTERed);
            Fill(greenFilter, kStatusTGreen);
            Fill(blueFilter, kStatusTBlue);
            break;
        // These filters hold a single sample each, so the density is that of the reflectance at
        // 620, 530 or 430 nm.
        case qvDensityStatusI:
        case qvDensityNarrowBand:
            Fill(redFilter, kStatusIRed);
            Fill(greenFilter, kStatusIGreen);
            Fill(blueFilter, kStatusIBlue);
            break;
        default:
            throw qvArgumentOutOfRangeException("Unknown density type", QV_HERE);
    }
    Fill(visualFilter, kVisual);
    // Must follow the fills. With a sum of 1, a flat reflectance of 0.5 comes out of each filter
    // as 0.5, density 0.301, whatever the size of the table's weights.
    redFilter = redFilter / redFilter.Sum();
    greenFilter = greenFilter / greenFilter.Sum();
    blueFilter = blueFilter / blueFilter.Sum();
    visualFilter = visualFilter / visualFilter.Sum();
}

qvDensity qvDensityConvert::SpectralToDensity(const qvStdSpectrum& reflectance) const {
    return qvDensity(ClampedDensity(redFilter.Dot(reflectance), kSpectralFloor),
                     ClampedDensity(greenFilter.Dot(reflectance), kSpectralFloor),
                     ClampedDensity(blueFilter.Dot(reflectance), kSpectralFloor),
                     ClampedDensity(visualFilter.Dot(reflectance), kSpectralFloor));
}

double qvDensityConvert::SpectralToDensityAtWavelength(const qvStdSpectrum& reflectance,
                                                       uint32_t wavelength) const {
    // The division picks the sample whose 10 nm band holds the wavelength: 545 gives 16, the 540
    // nm sample, and 739 gives 35, the last. The unsigned subtraction wraps below 380, so the
    // index may be used only after both tests below.
    const uint32_t index = (wavelength - qvStdSpectrum::kFirstWavelength) / qvStdSpectrum::kWavelengthStep;
    if (wavelength < qvStdSpectrum::kFirstWavelength || index >= qvStdSpectrum::kNumSamples) {
        throw qvArgumentOutOfRangeException("Wavelength outside 380 to 739 nm", QV_HERE);
    }
    return ClampedDensity(reflectance[index], kSpectralFloor);
}

uint32_t qvDensityConvert::FindMaxDensityWavelength(const qvStdSpectrum& reference,
                                                    const qvStdSpectrum& sample) const {
    // The largest ratio is also the largest density of the sample relative to the reference, so no
    // logarithm is needed. The strict comparison keeps the shortest wavelength on a tie. Sample
    // values are divisors and should not be 0.
    uint32_t best = 0;
    for (uint32_t j = 0; j < qvStdSpectrum::kNumSamples; ++j) {
        if (reference[j] / sample[j] > reference[best] / sample[best]) best = j;
    }
    return qvStdSpectrum::kFirstWavelength + qvStdSpectrum::kWavelengthStep * best;
}

qvDensity qvDensityConvert::XYZToDensity(const qvXYZ& c) const {
    // Each line is a linear mix of X, Y and Z brought to a 0 to 1 reflectance. X = Y = Z = 10
    // gives a visual value of 0.0992, density about 1.0. Strong colours can make a mix negative,
    // and the floor then yields density 4.
    return qvDensity(
        ClampedDensity((1.865 * c.x - 0.51 * c.y - 0.242 * c.z) / 100.0, kXYZFloor),
        ClampedDensity((-0.853 * c.x + 1.814 * c.y + 0.11 * c.z) / 100.0, kXYZFloor),
        ClampedDensity((-0.022 * c.x + 0.04 * c.y + 1.183 * c.z) / 100.0, kXYZFloor),
        ClampedDensity((0.335 * c.x + 0.735 * c.y - 0.078 * c.z) / 100.0, kXYZFloor));
}
