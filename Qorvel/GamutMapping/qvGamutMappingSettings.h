// The gamut-mapping option block: which mapping the gamut-mapping builder
// makes, the colour-difference measure that goes with it and the soft-shell
// kernel fraction. Copied by value wherever it is used; every copy owns its
// own measure object.
#pragma once

#include <cstdint>
#include <vector>

#include "ColorSpaces/qvDistanceMeasure.h"
#include "System/qvCountedPointer.h"

class qvDictionary;

class qvGamutMappingSettings {
public:
    // Mapping methods and the numbers of the "GamutMapping" option that stand
    // for them: 0 potential-field gamut-object mapping (0), 1 smoothed
    // minimum-distance (1), 2 gamut-object mapping (2), 3 minimum-distance
    // gamut-object mapping (5), 4 potential well (4), 5 soft shell (3).
    enum : uint32_t {
        kPotentialFieldMapping = 0,
        kSmoothedMinDistanceMapping = 1,
        kGamutObjectMapping = 2,
        kMinDistanceMapping = 3,
        kPotentialWellMapping = 4,
        kSoftShellMapping = 5,
    };
    // Distance-measure types: 0 Euclidean, 1 CIE 1994, 2 CIEDE2000, 3 CMC,
    // 4 weighted LCh.
    enum : uint32_t {
        kEuclideanDistance = 0,
        kDeltaE1994 = 1,
        kDeltaE2000 = 2,
        kDeltaECMC = 3,
        kWeightedLCh = 4,
    };

    // Method 0, a new Euclidean measure, no weights, kernel fraction 1.0.
    qvGamutMappingSettings();
    // The method and kernel fraction, and a new measure of the source's type
    // and weights.
    qvGamutMappingSettings(const qvGamutMappingSettings& other);
    qvGamutMappingSettings& operator=(const qvGamutMappingSettings& other);
    virtual ~qvGamutMappingSettings();

    // Stores the type and a new measure for it; for the weighted LCh measure
    // exactly three weights are taken, any other count gives 2.0, 1.0, 1.5.
    // Any type other than 1 to 4 is stored as 0 (Euclidean).
    void SetDistanceMeasure(uint32_t type, const std::vector<double>& weights);
    // SetDistanceMeasure with no weights.
    void SetDistanceMeasureType(uint32_t type);

    // Reads "GamutMapping", "DistanceMeasureType" with "DistanceMeasureWeights"
    // and, for the soft-shell method, "KernelFraction"; missing keys and items
    // of another kind leave their fields. Never throws for bad values.
    void Read(const qvDictionary& dictionary);
    // Adds "GamutMapping" and the keys the method needs.
    void Write(qvDictionary& dictionary) const;

    uint32_t mappingMethod = kPotentialFieldMapping;
    uint32_t distanceMeasureType = kEuclideanDistance;
    qvCountedPointer<qvDistanceMeasure> distanceMeasure;
    // The weighted LCh weights (lightness, chroma, hue).
    std::vector<double> distanceMeasureWeights;
    double kernelFraction = 1.0;
};
