// XYZ to CIELab and back against a reference white, optionally through a
// visual correction. Conversions return references to buffers inside the
// converter: one converter serves one thread at a time.
#pragma once

#include "ColorSpaces/qvLab.h"
#include "ColorSpaces/qvXYZ.h"
#include "GamutMapping/qvVisualCorrection.h"

class qvDictionary;

class qvCIELabConvert {
public:
    static constexpr uint32_t kClassCode = 0x63736C62;  // "cslb"
    static constexpr uint32_t kVersion = 1;

    qvCIELabConvert();
    explicit qvCIELabConvert(const qvXYZ& white);
    // Copies the white, its inverse and Yscale; never the visual correction.
    qvCIELabConvert(const qvCIELabConvert& other);
    // Also gives this converter a clone of the source's visual correction.
    qvCIELabConvert& operator=(const qvCIELabConvert& other);

    // Takes the white only when all three components are greater than 0.
    void SetReferenceWhite(const qvXYZ& white);
    const qvXYZ& GetReferenceWhite() const { return referenceWhite; }
    const qvXYZ& GetInvReferenceWhite() const { return invReferenceWhite; }

    double GetYscale() const { return Yscale; }
    void SetYscale(double yscale) { Yscale = yscale; }

    // Stores a clone of the correction (an empty pointer removes it).
    void SetVisualCorrection(const qvVisualCorrectionPtr& correction);
    const qvVisualCorrectionPtr& GetVisualCorrection() const { return visualCorrection; }

    const qvLabTriple& XYZtoLab(const qvXYZ& xyz);
    // XYZtoLab's value, written to no buffer: callable from several threads.
    qvLabTriple ConvertXYZtoLab(const qvXYZ& xyz) const;
    const qvXYZ& LabtoXYZ(const qvLabTriple& lab);
    // LabtoXYZ's value, written to no buffer: callable from several threads.
    qvXYZ ConvertLabtoXYZ(const qvLabTriple& lab) const;

    void Load(const qvDictionary& dictionary);
    void Save(qvDictionary& dictionary) const;

private:
    qvXYZ referenceWhite;
    qvXYZ invReferenceWhite;
    double Yscale = 100.0;
    qvVisualCorrectionPtr visualCorrection;
    qvXYZ xyzResult;
    qvLabTriple labResult;
};
