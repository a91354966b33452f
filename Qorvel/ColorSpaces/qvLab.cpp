/*
 * Keeps a colour in rectangular and polar form and converts only when the stale form is read.
 * Setting one form marks the other invalid, and a getter refreshes it and marks it valid again, so
 * at least one form is always current.
 */
#include "ColorSpaces/qvLab.h"

#include <cmath>

namespace {
constexpr double kTwoPi = 6.283185307179586;
}

qvLCh::qvLCh(const double values[3]) : lightness(values[0]), chroma(values[1]), hue(values[2]) {}

qvLCh::qvLCh(const std::vector<double>& values) {
    if (values.size() > 0) lightness = values[0];
    if (values.size() > 1) chroma = values[1];
    if (values.size() > 2) hue = values[2];
}

void qvLCh::NormalizeHue() {
    if (hue < 0.0) {
        // fmod keeps the sign of the hue, so a full turn is added: -7 becomes about -0.717 and
        // then 5.566.
        hue = std::fmod(hue, kTwoPi) + kTwoPi;
    } else if (hue >= kTwoPi) {
        hue = std::fmod(hue, kTwoPi);
    }
}

qvLab::qvLab(const qvLabTriple& lab) : labValid(1), lchValid(0), L(lab.L), a(lab.a), b(lab.b) {}

qvLab::qvLab(const qvLCh& lch_) : labValid(0), lchValid(1), lch(lch_) {}

qvLab& qvLab::SetLab(const qvLabTriple& lab) {
    labValid = 1;
    lchValid = 0;
    L = lab.L;
    a = lab.a;
    b = lab.b;
    return *this;
}

qvLab& qvLab::SetLCh(const qvLCh& value) {
    lchValid = 1;
    labValid = 0;
    lch = value;
    return *this;
}

// Does not check the flags: the polar form must be current, or newer Lab values are overwritten.
void qvLab::UpdateLab() {
    L = lch.lightness;
    a = lch.chroma * std::cos(lch.hue);
    b = lch.chroma * std::sin(lch.hue);
    labValid = 1;
}

void qvLab::UpdateLCh() {
    // atan2 returns -pi to pi, so a = 0, b = -10 stores chroma 10 and hue -pi/2, which GetLCh
    // reports as 3 pi/2.
    lch = qvLCh(L, std::hypot(a, b), std::atan2(b, a));
    lchValid = 1;
}

double qvLab::GetL() {
    if (!labValid) UpdateLab();
    return L;
}

double qvLab::GetA() {
    if (!labValid) UpdateLab();
    return a;
}

double qvLab::GetB() {
    if (!labValid) UpdateLab();
    return b;
}

qvLabTriple qvLab::GetLab() {
    if (!labValid) UpdateLab();
    return qvLabTriple{L, a, b};
}

qvLCh qvLab::GetLCh() {
    if (!lchValid) UpdateLCh();
    qvLCh result = lch;
    result.NormalizeHue();
    return result;
}

const qvLCh& qvLab::GetStoredLCh() {
    if (!lchValid) UpdateLCh();
    return lch;
}

// Going through a and b makes hue wrap-around harmless. Equal lightness, chroma 10 and hues 0 and
// pi/2 give about 200.
double LabDistanceSquared(const qvLCh& lch1, const qvLCh& lch2) {
    qvLab first(lch1);
    qvLab second(lch2);
    const qvLabTriple p = first.GetLab();
    const qvLabTriple q = second.GetLab();
    const double dL = q.L - p.L;
    const double da = q.a - p.a;
    const double db = q.b - p.b;
    return dL * dL + da * da + db * db;
}
