#include "Utilities/qvUtility.h"

#include <algorithm>
#include <cmath>

#include "Utilities/qvException.h"

namespace {

[[noreturn]] void ThrowEmpty() {
    throw qvArgumentInvalidException("Attempt to Average an empty Vector", QV_HERE);
}

template <class T>
T AverageOf(const std::vector<T>& values) {
    if (values.empty()) ThrowEmpty();
    T sum = values[0];
    for (size_t i = 1; i < values.size(); ++i) sum = sum + values[i];
    return sum / static_cast<double>(values.size());
}

}  // namespace

qvXYZ qvAverage(const std::vector<qvXYZ>& values) {
    if (values.empty()) ThrowEmpty();
    qvXYZ sum = values[0];
    for (size_t i = 1; i < values.size(); ++i) {
        sum.x += values[i].x;
        sum.y += values[i].y;
        sum.z += values[i].z;
    }
    const double n = static_cast<double>(values.size());
    return qvXYZ(sum.x / n, sum.y / n, sum.z / n);
}

qvLabTriple qvAverage(const std::vector<qvLabTriple>& values) {
    if (values.empty()) ThrowEmpty();
    qvLabTriple sum = values[0];
    for (size_t i = 1; i < values.size(); ++i) {
        sum.L += values[i].L;
        sum.a += values[i].a;
        sum.b += values[i].b;
    }
    const double n = static_cast<double>(values.size());
    return qvLabTriple{sum.L / n, sum.a / n, sum.b / n};
}

qvStdSpectrum qvAverage(const std::vector<qvStdSpectrum>& values) { return AverageOf(values); }

qvDensity qvAverage(const std::vector<qvDensity>& values) { return AverageOf(values); }

bool qvAllFinite(const std::vector<double>& values) { return qvAllFinite(values.data(), values.size()); }

bool qvAllFinite(const double* values, size_t count) {
    return std::all_of(values, values + count, [](double v) { return std::isfinite(v); });
}
