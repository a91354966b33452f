// Optical densities through the red, green, blue and visual filters, their
// computation from spectra or XYZ, and dot areas by Murray-Davies.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "ColorSpaces/qvDeviceSpace.h"
#include "ColorSpaces/qvStdSpectrum.h"
#include "ColorSpaces/qvXYZ.h"

typedef int32_t qvDensityType;

enum : qvDensityType {
    qvDensityStatusA = 1,
    qvDensityStatusE = 2,
    qvDensityStatusT = 3,
    qvDensityDIN = 4,
    qvDensityStatusI = 5,
    qvDensityNarrowBand = 6,
};

// Four densities: 0 red (cyan ink), 1 green (magenta), 2 blue (yellow),
// 3 visual (black).
class qvDensity {
public:
    static constexpr uint32_t kNumDensities = 4;

    qvDensity() : densities{} {}
    explicit qvDensity(double value) { densities.fill(value); }
    qvDensity(double red, double green, double blue, double visual)
        : densities{red, green, blue, visual} {}
    qvDensity(const qvDensity&) = default;
    qvDensity& operator=(const qvDensity&) = default;
    virtual ~qvDensity() = default;

    uint32_t GetNumDensities() const { return kNumDensities; }
    double operator[](uint32_t i) const { return densities[i]; }
    double& operator[](uint32_t i) { return densities[i]; }

    double SquaredDistance(const qvDensity& other) const;

    // Which density (0 to 3) describes the colorant of a device channel, this
    // density being that channel's solid.
    int32_t SelectFilterIndex(int32_t channel, const qvDeviceSpace& space) const;

    // Dot area as a fraction: 0 for the paper, 1 for the solid.
    static double MurrayDavies(double paper, double solid, double tint);
    static std::vector<double> MurrayDaviesDotAreas(const qvDensity& paper, const qvDensity& solid,
                                                    const std::vector<qvDensity>& tints,
                                                    int32_t channel, const qvDeviceSpace& space);
    static double MurrayDaviesDotArea(const qvDensity& paper, const qvDensity& solid,
                                      const qvDensity& tint, int32_t channel,
                                      const qvDeviceSpace& space);

private:
    std::array<double, kNumDensities> densities;
};

qvDensity operator+(const qvDensity& a, const qvDensity& b);
qvDensity operator-(const qvDensity& a, const qvDensity& b);
qvDensity operator*(double s, const qvDensity& d);
qvDensity operator/(const qvDensity& d, double s);

// Densities of reflectance spectra through the filters of one status
// response. Read-only after construction.
class qvDensityConvert {
public:
    explicit qvDensityConvert(qvDensityType type);
    qvDensityConvert(const qvDensityConvert&) = default;
    qvDensityConvert& operator=(const qvDensityConvert&) = default;
    virtual ~qvDensityConvert() = default;

    qvDensity SpectralToDensity(const qvStdSpectrum& reflectance) const;
    // The density of the sample that holds the wavelength (380 to 739 nm);
    // any other wavelength throws qvArgumentOutOfRangeException.
    double SpectralToDensityAtWavelength(const qvStdSpectrum& reflectance, uint32_t wavelength) const;
    // The wavelength at which reference / sample is largest.
    uint32_t FindMaxDensityWavelength(const qvStdSpectrum& reference, const qvStdSpectrum& sample) const;
    // Approximate densities from XYZ on the 0 to 100 scale.
    qvDensity XYZToDensity(const qvXYZ& xyz) const;

    const qvStdSpectrum& GetRedFilter() const { return redFilter; }
    const qvStdSpectrum& GetGreenFilter() const { return greenFilter; }
    const qvStdSpectrum& GetBlueFilter() const { return blueFilter; }
    const qvStdSpectrum& GetVisualFilter() const { return visualFilter; }

private:
    qvStdSpectrum redFilter;
    qvStdSpectrum greenFilter;
    qvStdSpectrum blueFilter;
    qvStdSpectrum visualFilter;
};
