// XYZ to cone responses L, M, S and back, in the cone space of the
// Hunt-Pointer-Estevez matrix (equal-energy normalisation) scaled so that the
// engine's D50 white has L = M = S. Von Kries adaptation works in this space.
#pragma once

#include <cstdint>

#include "ColorSpaces/qvXYZ.h"
#include "PointInversion/qvMatrix.h"
#include "System/qvCountedPointer.h"

class qvDictionary;

// Cone responses on the XYZ scale: the D50 white gives 100, 100, 100.
struct qvLMSTriple {
    double L = 0.0;
    double M = 0.0;
    double S = 0.0;
};

class qvLMSConvert {
public:
    static constexpr uint32_t kClassCode = 0x6C6D7343;  // "lmsC"
    static constexpr uint32_t kVersion = 1;

    qvLMSConvert();
    qvLMSConvert(const qvLMSConvert& other);
    qvLMSConvert& operator=(const qvLMSConvert& other) = default;
    virtual ~qvLMSConvert();

    virtual qvCountedPointer<qvLMSConvert> Clone() const;
    // Builds both matrices from the constants; always true.
    virtual bool Initialize();

    // Read only: an initialised object may convert on several threads at once.
    virtual qvLMSTriple XYZtoLMS(const qvXYZ& xyz) const;
    virtual qvXYZ LMStoXYZ(const qvLMSTriple& lms) const;

    // Only "id" "lmsC" and "version" 1 are stored; the matrices follow from
    // constants. Anything else throws qvFileFormatException
    // "Invalid qvLMSConvert dictionary version".
    virtual void Load(const qvDictionary& dictionary);
    virtual void Save(qvDictionary& dictionary) const;

    const qvMatrix& GetXYZToLMS() const { return xyzToLMS; }
    const qvMatrix& GetLMSToXYZ() const { return lmsToXYZ; }

    // The D50-normalised XYZ (white Y = 1) to LMS matrix and its inverse, as
    // H x (H^-1 x (D x H)) with D the diagonal of 1 / (H x white).
    static void BuildMatrices(qvMatrix& toLMS, qvMatrix& toXYZ);

private:
    qvMatrix xyzToLMS;
    qvMatrix lmsToXYZ;
};

typedef qvCountedPointer<qvLMSConvert> qvLMSConvertPtr;
