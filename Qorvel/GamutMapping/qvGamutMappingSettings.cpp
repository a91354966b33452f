/*
 * Keeps the option block consistent and moves it to and from a dictionary. Copying, assignment and
 * Read all go through SetDistanceMeasure, which changes the type, the weights and the measure
 * object together. The dictionary numbers the mapping methods differently from the enum, so the
 * switch in Read and the table in Write must stay inverse to each other.
 */
#include "GamutMapping/qvGamutMappingSettings.h"

#include <cmath>

#include "Utilities/qvDictionary.h"

qvGamutMappingSettings::qvGamutMappingSettings()
    : distanceMeasure(new qvDistanceMeasure()) {}

// The measure pointer is not in the initialiser list because copying it would share one object;
// SetDistanceMeasure builds a new one instead. The source's weights come across only when its type
// is weighted LCh.
qvGamutMappingSettings::qvGamutMappingSettings(const qvGamutMappingSettings& other)
    : mappingMethod(other.mappingMethod), kernelFraction(other.kernelFraction) {
    SetDistanceMeasure(other.distanceMeasureType, other.distanceMeasureWeights);
}

qvGamutMappingSettings& qvGamutMappingSettings::operator=(const qvGamutMappingSettings& other) {
    // Without this check a self-assignment would needlessly replace the measure object.
    if (this == &other) return *this;
    mappingMethod = other.mappingMethod;
    SetDistanceMeasure(other.distanceMeasureType, other.distanceMeasureWeights);
    kernelFraction = other.kernelFraction;
    return *this;
}

qvGamutMappingSettings::~qvGamutMappingSettings() = default;

// The weights field is written only for weighted LCh; any other type leaves the earlier weights
// standing.
void qvGamutMappingSettings::SetDistanceMeasure(uint32_t type, const std::vector<double>& weights) {
    qvCountedPointer<qvDistanceMeasure> measure;
    switch (type) {
        case kDeltaE1994: measure = qvCountedPointer<qvDistanceMeasure>(new qvDeltaE1994Distance()); break;
        case kDeltaE2000: measure = qvCountedPointer<qvDistanceMeasure>(new qvDeltaE2000Distance()); break;
        case kDeltaECMC: measure = qvCountedPointer<qvDistanceMeasure>(new qvDeltaECMCDistance()); break;
        case kWeightedLCh: {
            auto* weighted = new qvWeightedLChDistance();
            measure = qvCountedPointer<qvDistanceMeasure>(weighted);
            if (weights.size() != 3)
                distanceMeasureWeights = {2.0, 1.0, 1.5};
            else if (&weights != &distanceMeasureWeights)
                distanceMeasureWeights = weights;
            // By now the member holds either the caller's three weights or the defaults, so it is
            // passed on rather than the argument.
            weighted->SetWeights(distanceMeasureWeights);
            break;
        }
        default:
            type = kEuclideanDistance;
            measure = qvCountedPointer<qvDistanceMeasure>(new qvDistanceMeasure());
            break;
    }
    distanceMeasureType = type;
    distanceMeasure = measure;
}

void qvGamutMappingSettings::SetDistanceMeasureType(uint32_t type) {
    SetDistanceMeasure(type, std::vector<double>());
}

void qvGamutMappingSettings::Read(const qvDictionary& dictionary) {
    int32_t option = 0;
    // A result of 0 means the key was read. Numbers outside 1 to 5 select the potential-field
    // method.
    if (dictionary.GetSInt32("GamutMapping", option) == 0) {
        switch (option) {
            case 1: mappingMethod = kSmoothedMinDistanceMapping; break;
            case 2: mappingMethod = kGamutObjectMapping; break;
            case 3: mappingMethod = kSoftShellMapping; break;
            case 4: mappingMethod = kPotentialWellMapping; break;
            // What Write gives for the minimum-distance mapping reads back as it.
            case 5: mappingMethod = kMinDistanceMapping; break;
            default: mappingMethod = kPotentialFieldMapping; break;
        }
    }
    if (dictionary.GetSInt32("DistanceMeasureType", option) == 0) {
        const uint32_t type = option >= 1 && option <= 4 ? static_cast<uint32_t>(option) : 0u;
        std::vector<double> weights;
        const std::vector<double>* list = nullptr;
        if (type == kWeightedLCh && dictionary.GetDoubleList("DistanceMeasureWeights", list) == 0 &&
            list != nullptr)
            weights = *list;
        // An empty list is passed on as it is, so weighted LCh without stored weights gets the
        // defaults.
        SetDistanceMeasure(type, weights);
    }
    // This must follow the "GamutMapping" step, because the method in force decides whether the
    // key is read. The value is clamped to 0.5 to 1.0: 0.3 becomes 0.5 and 1.7 becomes 1.0. NaN is
    // refused first, since it would pass both comparisons and be stored.
    double fraction = 0.0;
    if (mappingMethod == kSoftShellMapping && dictionary.GetDouble("KernelFraction", fraction) == 0 &&
        !std::isnan(fraction))
        kernelFraction = fraction < 0.5 ? 0.5 : (fraction > 1.0 ? 1.0 : fraction);
}

void qvGamutMappingSettings::Write(qvDictionary& dictionary) const {
    // Indexed by the enum: soft shell (5) is written as 3, which Read turns back into 5.
    static const int32_t kWritten[6] = {0, 1, 2, 5, 4, 3};
    dictionary.AddSInt32("GamutMapping", mappingMethod < 6 ? kWritten[mappingMethod] : 0);
    if (mappingMethod == kSoftShellMapping)
        dictionary.AddDouble("KernelFraction", kernelFraction, false);
    // Only the two minimum-distance methods store a measure, so reading back a block with another
    // method leaves the reader's measure as it was.
    if (mappingMethod == kSmoothedMinDistanceMapping || mappingMethod == kMinDistanceMapping) {
        const uint32_t type = distanceMeasureType <= 4 ? distanceMeasureType : 0u;
        dictionary.AddSInt32("DistanceMeasureType", static_cast<int32_t>(type));
        if (type == kWeightedLCh && distanceMeasureWeights.size() == 3)
            dictionary.AddDoubleList("DistanceMeasureWeights", distanceMeasureWeights, false);
    }
}
