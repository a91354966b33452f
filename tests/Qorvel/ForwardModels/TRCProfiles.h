// Small matrix/TRC and grey profiles made in memory for the model and
// separator tests.
#pragma once

#include <vector>

#include "ICC/qvICCCurveTags.h"
#include "ICC/qvICCProfile.h"
#include "ICC/qvICCSimpleTags.h"
#include "ICC/qvICCTextTags.h"

// Takes values on the scale where Y of the white is 1, not 100 as LutTestXYZTag does. The array is
// new, so the tag holds exactly one triple.
inline qvICCTagPtr XYZTag(double x, double y, double z) {
    qvICCXYZArrayTagPtr tag = qvICCXYZArrayTag::Create();
    tag->GetXYZs().push_back(qvICCFixedXYZNumber(x, y, z));
    return qvICCTagPtr(tag);
}

// Sets only header fields; the callers add the tags. Signatures need four characters, so short
// names are padded with a space, as in "RGB ".
inline qvICCProfilePtr NewProfile(const char (&deviceClass)[5], const char (&space)[5],
                                  const char (&pcs)[5]) {
    qvICCProfilePtr p = qvICCProfile::Create();
    qvICCProfileHeader& h = p->GetHeader();
    h.SetDeviceClass(qvICCSignature(deviceClass));
    h.SetColorSpace(qvICCSignature(space));
    h.SetPCS(qvICCSignature(pcs));
    h.SetIlluminant(qvICCFixedXYZNumber(0.9642, 1.0, 0.8249));
    return p;
}

// sRGB-like colorants (adding up to D50), gamma curves 2.2, 1.8 and 2.0.
inline qvICCProfilePtr RGBProfile(const char (&deviceClass)[5] = "mntr") {
    qvICCProfilePtr p = NewProfile(deviceClass, "RGB ", "XYZ ");
    // The three columns add up to (0.9643, 1.0, 0.8249), the header's illuminant within 0.0001, so
    // device white lands on the profile's white.
    p->SetTag(qvICCSignature("rXYZ"), XYZTag(0.4361, 0.2225, 0.0139));
    p->SetTag(qvICCSignature("gXYZ"), XYZTag(0.3851, 0.7169, 0.0971));
    p->SetTag(qvICCSignature("bXYZ"), XYZTag(0.1431, 0.0606, 0.7139));
    // Unequal gammas make swapped channels visible: 0.5 becomes about 0.218, 0.287 and 0.25.
    p->SetTag(qvICCSignature("rTRC"), qvICCTagPtr(qvICCCurveTag::Create(2.2)));
    p->SetTag(qvICCSignature("gTRC"), qvICCTagPtr(qvICCCurveTag::Create(1.8)));
    p->SetTag(qvICCSignature("bTRC"), qvICCTagPtr(qvICCCurveTag::Create(2.0)));
    return p;
}

inline qvICCProfilePtr GreyProfile(const char (&deviceClass)[5] = "mntr",
                                   const char (&pcs)[5] = "XYZ ") {
    qvICCProfilePtr p = NewProfile(deviceClass, "GRAY", pcs);
    // With gamma 2, device 0.5 gives 0.25, which is a quarter of the white's Y through XYZ and L*
    // 25 through Lab.
    p->SetTag(qvICCSignature("kTRC"), qvICCTagPtr(qvICCCurveTag::Create(2.0)));
    return p;
}
