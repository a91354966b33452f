/*
 * Converts colours between XYZ and CIELab relative to a reference white held together with its
 * reciprocal, so the forward path multiplies and the inverse path uses the white itself. The two
 * const Convert methods hold the arithmetic; XYZtoLab and LabtoXYZ call them and keep the value in
 * a member buffer. An optional visual correction is applied last on the way to Lab and undone
 * first on the way back. Save and Load carry the white, its reciprocal, Yscale and the correction
 * through a dictionary.
 */
#include "ColorSpaces/qvCIELabConvert.h"

#include "ColorSpaces/qvColorPersistence.h"
#include "ColorSpaces/qvLabCurve.h"
#include "GamutMapping/qvVisualCorrectionFactory.h"

namespace {
using qvLabCurve::Forward;
using qvLabCurve::Inverse;

// Precondition: no component is 0, since each one is a divisor.
inline qvXYZ Reciprocal(const qvXYZ& white) {
    return qvXYZ(1.0 / white.x, 1.0 / white.y, 1.0 / white.z);
}
}  // namespace

qvCIELabConvert::qvCIELabConvert()
    : referenceWhite(qvD50White), invReferenceWhite(Reciprocal(qvD50White)) {}

// The white is taken unchecked here, unlike in SetReferenceWhite, so the caller must pass nonzero
// components.
qvCIELabConvert::qvCIELabConvert(const qvXYZ& white)
    : referenceWhite(white), invReferenceWhite(Reciprocal(white)) {}

// A copy converts without correction until it is given one through SetVisualCorrection or
// assignment. The result buffers are not copied either.
qvCIELabConvert::qvCIELabConvert(const qvCIELabConvert& other)
    : referenceWhite(other.referenceWhite),
      invReferenceWhite(other.invReferenceWhite),
      Yscale(other.Yscale) {}

qvCIELabConvert& qvCIELabConvert::operator=(const qvCIELabConvert& other) {
    if (this == &other) return *this;
    referenceWhite = other.referenceWhite;
    invReferenceWhite = other.invReferenceWhite;
    Yscale = other.Yscale;
    if (!other.visualCorrection.IsEmpty()) visualCorrection = other.visualCorrection->Clone();
    return *this;
}

void qvCIELabConvert::SetReferenceWhite(const qvXYZ& white) {
    // The comparisons also reject NaN. A refused white leaves the previous pair in place without
    // an error, and an accepted one replaces both members, which must stay reciprocal to each
    // other.
    if (white.x > 0.0 && white.y > 0.0 && white.z > 0.0) {
        referenceWhite = white;
        invReferenceWhite = Reciprocal(white);
    }
}

void qvCIELabConvert::SetVisualCorrection(const qvVisualCorrectionPtr& correction) {
    if (correction.IsEmpty()) {
        visualCorrection = qvVisualCorrectionPtr();
    } else {
        visualCorrection = correction->Clone();
    }
}

const qvLabTriple& qvCIELabConvert::XYZtoLab(const qvXYZ& xyz) {
    // The returned reference points at this buffer, so the next XYZtoLab call overwrites the
    // earlier result.
    labResult = ConvertXYZtoLab(xyz);
    return labResult;
}

qvLabTriple qvCIELabConvert::ConvertXYZtoLab(const qvXYZ& xyz) const {
    qvLabTriple lab{0.0, 0.0, 0.0};
    // Exact black returns zero Lab before the correction is consulted; ConvertLabtoXYZ has the
    // mirror shortcut, so black survives a round trip unchanged.
    if (xyz.x == 0.0 && xyz.y == 0.0 && xyz.z == 0.0) return lab;
    // Brings the input to the 0 to 100 scale of the white; Yscale must not be 0. With Yscale 1 and
    // a white Y of 100, an input Y of 0.18 becomes 18 and then the ratio 0.18.
    const double s = 100.0 / Yscale;
    const double fx = Forward(xyz.x * s * invReferenceWhite.x);
    const double fy = Forward(xyz.y * s * invReferenceWhite.y);
    const double fz = Forward(xyz.z * s * invReferenceWhite.z);
    lab.L = 116.0 * fy - 16.0;
    lab.a = (fx - fy) * 500.0;
    lab.b = (fy - fz) * 200.0;
    if (qvVisualCorrection* correction = visualCorrection.Get()) lab = correction->Correct(lab);
    return lab;
}

const qvXYZ& qvCIELabConvert::LabtoXYZ(const qvLabTriple& input) {
    xyzResult = ConvertLabtoXYZ(input);
    return xyzResult;
}

qvXYZ qvCIELabConvert::ConvertLabtoXYZ(const qvLabTriple& input) const {
    if (input.L == 0.0 && input.a == 0.0 && input.b == 0.0) return qvXYZ(0.0, 0.0, 0.0);
    qvLabTriple lab = input;
    if (qvVisualCorrection* correction = visualCorrection.Get()) {
        lab = correction->InverseCorrect(lab);
    }
    // Solves the forward equations, starting with fy because the other two depend on it. For L 50,
    // a 25, b -20: fy = 66 / 116 = 0.569, fx = 0.05 + 0.569 = 0.619 and fz = 0.1 + 0.569 = 0.669.
    const double fy = (lab.L + 16.0) / 116.0;
    const double fx = lab.a / 500.0 + fy;
    const double fz = lab.b / -200.0 + fy;
    const double scale = Yscale / 100.0;
    return qvXYZ(scale * (referenceWhite.x * Inverse(fx)), scale * (referenceWhite.y * Inverse(fy)),
                 scale * (referenceWhite.z * Inverse(fz)));
}

void qvCIELabConvert::Load(const qvDictionary& dictionary) {
    // Runs first so that a dictionary of another class or version throws before a member changes.
    qvColorPersistence::CheckIdAndVersion(dictionary, kClassCode, kVersion, "qvCIELabConvert");
    const qvDictionary* white = qvColorPersistence::Nested(dictionary, "referenceWhite");
    const qvDictionary* inverse = qvColorPersistence::Nested(dictionary, "invReferenceWhite");
    if (white == nullptr || inverse == nullptr) {
        qvColorPersistence::ThrowMalformed("qvCIELabConvert");
    }
    referenceWhite.Load(*white);
    // The reciprocal is read as stored, not recomputed from the white.
    invReferenceWhite.Load(*inverse);
    // The correction is optional, but a key that is present without a usable nested dictionary is
    // refused as malformed.
    if (dictionary.FindItem("visualCorrection")) {
        const qvDictionary* correction = qvColorPersistence::Nested(dictionary, "visualCorrection");
        if (correction == nullptr) qvColorPersistence::ThrowMalformed("qvCIELabConvert");
        visualCorrection = qvVisualCorrectionFactory::CreateVisualCorrection(*correction);
    }
    double yscale = 100.0;
    if (dictionary.GetDoubleOrDefault("Yscale", yscale, 100.0) != 0) {
        qvColorPersistence::ThrowMalformed("qvCIELabConvert");
    }
    Yscale = yscale;
}

void qvCIELabConvert::Save(qvDictionary& dictionary) const {
    QV_CHECK_ADD(dictionary.AddUInt32("id", kClassCode));
    QV_CHECK_ADD(dictionary.AddUInt32("version", kVersion));
    qvDictionary white;
    referenceWhite.Save(white);
    QV_CHECK_ADD(dictionary.AddDictionary("referenceWhite", white));
    qvDictionary inverse;
    invReferenceWhite.Save(inverse);
    QV_CHECK_ADD(dictionary.AddDictionary("invReferenceWhite", inverse));
    QV_CHECK_ADD(dictionary.AddDouble("Yscale", Yscale, false));
    // The key is left out when there is no correction, which Load accepts.
    if (!visualCorrection.IsEmpty()) {
        qvDictionary correction;
        visualCorrection->Write(correction);
        QV_CHECK_ADD(dictionary.AddDictionary("visualCorrection", correction));
    }
}
