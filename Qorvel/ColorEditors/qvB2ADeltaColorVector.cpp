/*
 * Stores a Lab difference and, for each colour asked for, adds a weighted part of it, keeps the
 * sum within the Lab limits and separates it through the inherited BToA separator. A reference
 * setter has to run first; until then the delta is zero and Apply adds nothing. The setters and
 * Apply share the inherited interpolator's A-curve switch, which each sets before it separates.
 */
#include "ColorEditors/qvB2ADeltaColorVector.h"

#include <algorithm>
#include <cmath>

qvB2ADeltaColorVector::qvB2ADeltaColorVector(const qvICCProfilePtr& profileIn,
                                             const uint32_t& intent)
    : qvLutBtoASeparator(*profileIn, intent), profile(profileIn), deltaColor(3, 0.0) {
    // A table without a forward model cannot measure its own error.
    if (forwardModel.IsEmpty()) throw qvNullPointerException(QV_HERE);
}

qvB2ADeltaColorVector::qvB2ADeltaColorVector(const qvB2ADeltaColorVector& other)
    : qvLutBtoASeparator(other),
      legacyLabEncoding(other.legacyLabEncoding),
      profile(other.profile),
      deltaColor(other.deltaColor),
      referenceDevice(other.referenceDevice) {
    // An array member cannot be initialised from another array in the list above, so its three
    // values are copied here. The result member is left out, since Apply sizes it on first use.
    std::copy(other.referenceLab, other.referenceLab + 3, referenceLab);
}

qvB2ADeltaColorVector::~qvB2ADeltaColorVector() {}

qvCountedPointer<qvB2ADeltaColorVector> qvB2ADeltaColorVector::Clone() const {
    return qvCountedPointer<qvB2ADeltaColorVector>(new qvB2ADeltaColorVector(*this));
}

// The device pointer is null where there are only colours to check, as in SetColourPair.
void qvB2ADeltaColorVector::CheckSizes(const std::vector<double>& colour,
                                       const std::vector<double>* device) const {
    if (colour.size() != 3)
        throw qvArgumentInvalidException("Data size does not match Number of channels in PCS Space",
                                         QV_HERE);
    if (device != nullptr && device->size() != forwardModel->GetNumChannels())
        throw qvArgumentInvalidException(
            "Data size does not match Number of channels in Device Space", QV_HERE);
}

void qvB2ADeltaColorVector::SetReferenceXYZ(const std::vector<double>& xyz,
                                            const std::vector<double>& device) {
    CheckSizes(xyz, &device);
    qvCIELabConvert convert;
    const qvLabTriple lab = convert.XYZtoLab(qvXYZ(xyz[0], xyz[1], xyz[2]));
    SetReference(lab, device);
}

void qvB2ADeltaColorVector::SetReferenceLab(const std::vector<double>& lab,
                                            const std::vector<double>& device) {
    CheckSizes(lab, &device);
    SetReference(qvLabTriple{lab[0], lab[1], lab[2]}, device);
}

// Runs the device value and the table's own separation of lab through the same forward model and
// keeps the difference of the two colours. If the device value shows L* 52 and the table's answer
// 50, the first delta is +2, so Apply with t = 1 asks for a colour 2 lighter.
void qvB2ADeltaColorVector::SetReference(const qvLabTriple& lab, const std::vector<double>& device) {
    const uint32_t n = forwardModel->GetNumChannels();
    qvDeviceCoord reference(n);
    for (uint32_t i = 0; i < n; ++i) reference[i] = device[i];
    qvLabTriple c1, c2;
    forwardModel->Evaluate(reference, c1);
    interpolator.doACurveEval = true;
    qvDeviceCoord separated(n);
    Separate(lab, separated);
    forwardModel->Evaluate(separated, c2);
    // The reference members change only after the evaluations above, so an exception from those
    // leaves the old reference and delta in place.
    referenceLab[0] = lab.L;
    referenceLab[1] = lab.a;
    referenceLab[2] = lab.b;
    referenceDevice = reference;
    deltaColor = {c1.L - c2.L, c1.a - c2.a, c1.b - c2.b};
}

void qvB2ADeltaColorVector::SetColourPair(const std::vector<double>& from,
                                          const std::vector<double>& to) {
    CheckSizes(from, nullptr);
    CheckSizes(to, nullptr);
    interpolator.doACurveEval = true;
    qvDeviceCoord separated(forwardModel->GetNumChannels());
    Separate(qvLabTriple{to[0], to[1], to[2]}, separated);
    std::copy(from.begin(), from.end(), referenceLab);
    referenceDevice = separated;
    deltaColor = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
}

const qvDeviceCoord& qvB2ADeltaColorVector::Apply(const double lab[3], double t) {
    const uint32_t n = forwardModel->GetNumChannels();
    if (result.GetNumChannels() != n) result = qvDeviceCoord(n);
    for (uint32_t i = 0; i < n; ++i) result[i] = 0.0;
    qvLabTriple target{lab[0], lab[1], lab[2]};
    // A t of 0 skips the clamp as well, and the colour is separated exactly as given.
    if (t != 0.0) {
        // Shorten the move until the clamped colour lies within 0.001 of it.
        const double maxL = legacyLabEncoding ? 100.390625 : 100.0;
        const double len1 = std::sqrt(deltaColor[0] * deltaColor[0] + deltaColor[1] * deltaColor[1] +
                                      deltaColor[2] * deltaColor[2]);
        double s = t;
        // The target is set on each pass before the loop can end, so it stays within the limits
        // even if the fifth pass is still more than 0.001 off.
        for (int pass = 1; pass <= 5; ++pass) {
            const double raw[3] = {lab[0] + s * deltaColor[0], lab[1] + s * deltaColor[1],
                                   lab[2] + s * deltaColor[2]};
            const double clamped[3] = {std::clamp(raw[0], 0.0, maxL), std::clamp(raw[1], -128.0, 128.0),
                                       std::clamp(raw[2], -128.0, 128.0)};
            const double d = std::sqrt((clamped[0] - raw[0]) * (clamped[0] - raw[0]) +
                                       (clamped[1] - raw[1]) * (clamped[1] - raw[1]) +
                                       (clamped[2] - raw[2]) * (clamped[2] - raw[2]));
            const double len = std::fabs(s) * len1;
            // A zero delta makes len 0, and the test avoids dividing by it when the starting
            // colour itself lies outside the limits.
            const double c = len > 0.0 ? s * d / len : 0.0;
            target = qvLabTriple{clamped[0], clamped[1], clamped[2]};
            if (pass == 5 || !(d > 0.001)) break;
            s = (s + 2.0 * c) / 3.0;
        }
    }
    // The A-curve switch follows the table for this one separation and then goes back on, the
    // state the setters use.
    interpolator.doACurveEval = interpolator.GetACurvesAreParametric();
    Separate(target, result);
    interpolator.doACurveEval = true;
    return result;
}
