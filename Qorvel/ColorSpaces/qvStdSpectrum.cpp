/*
 * Implements the fixed-length spectrum: filling it from lists, reductions to one number,
 * sample-wise operators and storage in a dictionary. SetSamples is the common way in for lists,
 * whether they come from a caller or from Load, and expands the short form to the full range. The
 * operators run through Map, which builds a new spectrum and leaves its operands alone.
 */
#include "ColorSpaces/qvStdSpectrum.h"

#include "ColorSpaces/qvColorPersistence.h"

namespace {
constexpr uint32_t kN = qvStdSpectrum::kNumSamples;
// (700 - 400) / 10 + 1 = 31 samples.
constexpr uint32_t kShortCount = 31;  // 400 to 700 nm

// Calls op with each sample and its index; the index lets the two-spectrum operators read the
// matching sample of their second operand.
template <class Op>
qvStdSpectrum Map(const qvStdSpectrum& s, Op op) {
    qvStdSpectrum result;
    for (uint32_t i = 0; i < kN; ++i) result[i] = op(s[i], i);
    return result;
}
}  // namespace

qvStdSpectrum::qvStdSpectrum(double value) { samples.fill(value); }

qvStdSpectrum::qvStdSpectrum(const std::vector<double>& values) : samples{} { SetSamples(values); }

void qvStdSpectrum::SetSamples(const std::vector<double>& values) {
    if (values.size() == kN) {
        for (uint32_t i = 0; i < kN; ++i) samples[i] = values[i];
    } else if (values.size() == kShortCount) {
        samples[0] = values.front();
        samples[1] = values.front();
        // 400 nm belongs at index (400 - 380) / 10 = 2, so values[0] goes to samples[2] and
        // values[30] to samples[32].
        for (uint32_t k = 0; k < kShortCount; ++k) samples[k + 2] = values[k];
        // Indices 33, 34 and 35 are 710, 720 and 730 nm, past the end of the short list.
        samples[33] = values.back();
        samples[34] = values.back();
        samples[35] = values.back();
    } else {
        samples.fill(0.0);
    }
}

double qvStdSpectrum::Sum() const {
    double sum = 0.0;
    for (double v : samples) sum += v;
    return sum;
}

double qvStdSpectrum::Dot(const qvStdSpectrum& other) const {
    const double* a = samples.data();
    const double* b = other.samples.data();
    double sum = 0.0;
    for (uint32_t i = 0; i < kN; ++i) sum += a[i] * b[i];
    return sum;
}

// No square root is taken: two samples differing by 3 and 4 give 25, not 5.
double qvStdSpectrum::SquaredDistance(const qvStdSpectrum& other) const {
    const double* a = samples.data();
    const double* b = other.samples.data();
    double sum = 0.0;
    for (uint32_t i = 0; i < kN; ++i) {
        const double d = a[i] - b[i];
        sum += d * d;
    }
    return sum;
}

bool qvStdSpectrum::operator==(const qvStdSpectrum& other) const {
    for (uint32_t i = 0; i < kN; ++i) {
        // The comparison is exact, without tolerance. A NaN sample makes a spectrum unequal even
        // to itself.
        if (!(other.samples[i] == samples[i])) return false;
    }
    return true;
}

qvStdSpectrum operator+(const qvStdSpectrum& s, double v) {
    return Map(s, [v](double x, uint32_t) { return x + v; });
}
qvStdSpectrum operator+(double v, const qvStdSpectrum& s) {
    return Map(s, [v](double x, uint32_t) { return v + x; });
}
qvStdSpectrum operator+(const qvStdSpectrum& s, const qvStdSpectrum& t) {
    return Map(s, [&t](double x, uint32_t i) { return x + t[i]; });
}
qvStdSpectrum operator-(const qvStdSpectrum& s, double v) {
    return Map(s, [v](double x, uint32_t) { return x - v; });
}
qvStdSpectrum operator-(double v, const qvStdSpectrum& s) {
    return Map(s, [v](double x, uint32_t) { return v - x; });
}
qvStdSpectrum operator-(const qvStdSpectrum& s, const qvStdSpectrum& t) {
    return Map(s, [&t](double x, uint32_t i) { return x - t[i]; });
}
qvStdSpectrum operator*(double v, const qvStdSpectrum& s) {
    return Map(s, [v](double x, uint32_t) { return v * x; });
}
qvStdSpectrum operator*(const qvStdSpectrum& s, const qvStdSpectrum& t) {
    return Map(s, [&t](double x, uint32_t i) { return x * t[i]; });
}
// The divisor is not checked; in IEEE arithmetic a zero gives infinities, or NaN where the sample
// is also 0.
qvStdSpectrum operator/(const qvStdSpectrum& s, double v) {
    return Map(s, [v](double x, uint32_t) { return x / v; });
}
qvStdSpectrum operator/(const qvStdSpectrum& s, const qvStdSpectrum& t) {
    return Map(s, [&t](double x, uint32_t i) { return x / t[i]; });
}

qvStdSpectrum::qvStdSpectrum(const qvDictionary& dictionary) : samples{} { Load(dictionary); }

void qvStdSpectrum::Load(const qvDictionary& dictionary) {
    const std::vector<double>* list = nullptr;
    // The count is tested here because SetSamples would quietly turn a wrong one into zeros.
    // Nothing is written until every test has passed.
    if (dictionary.GetDoubleList("spectrum", list) != 0 || list == nullptr ||
        (list->size() != kN && list->size() != kShortCount)) {
        qvColorPersistence::ThrowMalformed("qvStdSpectrum");
    }
    SetSamples(*list);
}

void qvStdSpectrum::Save(qvDictionary& dictionary) const {
    // All 36 samples are written, so a spectrum that was read from 31 values is stored in its
    // expanded form.
    QV_CHECK_ADD(dictionary.AddDoubleList("spectrum", GetSamples(), true));
}
