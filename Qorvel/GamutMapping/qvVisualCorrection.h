// Visual corrections: reversible maps from CIELab onto a corrected Lab space.
// The base class is the identity correction.
#pragma once

#include <cstdint>

#include "ColorSpaces/qvLab.h"
#include "System/qvCountedPointer.h"

class qvDictionary;

class qvVisualCorrection {
public:
    // Type codes of the corrections, four characters from the most significant byte.
    static constexpr uint32_t kIdentityCode = 0x76632020;    // "vc  "
    static constexpr uint32_t kVarnRGBCode = 0x76636572;     // "vcer"
    static constexpr uint32_t kHungBernsCode = 0x76636862;   // "vchb"
    static constexpr uint32_t kIPTCode = 0x76636970;         // "vcip"
    static constexpr uint32_t kVersion = 1;

    qvVisualCorrection() = default;
    qvVisualCorrection(const qvVisualCorrection&) = default;
    // The identity correction, validated through Read.
    explicit qvVisualCorrection(const qvDictionary& dictionary);
    virtual ~qvVisualCorrection();

    // A new object of the same class with the same settings.
    virtual qvCountedPointer<qvVisualCorrection> Clone() const;
    // Builds what a derived correction computes from its fixed data.
    virtual bool Initialize();
    // CIELab to the corrected space.
    virtual qvLabTriple Correct(const qvLabTriple& lab);
    // The corrected space back to CIELab.
    virtual qvLabTriple InverseCorrect(const qvLabTriple& lab);
    // Accepts only "id" "vc  " with "version" 1.
    virtual void Read(const qvDictionary& dictionary);
    // Adds "id" and "version".
    virtual void Write(qvDictionary& dictionary) const;
};

typedef qvCountedPointer<qvVisualCorrection> qvVisualCorrectionPtr;
