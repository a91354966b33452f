// A scanner model's dictionary for tests: RGB in, XYZ out, curve i the line
// (1 + i) x, the given matrix, and corrections that tell the hue sectors
// apart (see ScannerDictionary).
#pragma once

#include <string>
#include <vector>

#include "ForwardModels/qvForwardModel.h"
#include "ForwardModels/qvScannerForwardModel.h"
#include "Interpolation/qv1DHermiteInterpolator.h"
#include "Utilities/qvDictionary.h"

// The forward-model part of a scanner's dictionary: RGB in, XYZ out.
class ScannerBase : public qvForwardModel {
public:
    ScannerBase() : qvForwardModel(qvDeviceSpace::RGBSpace, qvConnectSpace::XYZSpace) {}
    bool Evaluate(const qvDeviceCoord&, qvLabTriple&) override { return false; }
};

// Curve i is the line (1 + i) x; the X correction of sector s (first
// coefficient 4 s) is (s + 1) d, the Y one c0 d and the Z one 2 c2 d.
inline const std::vector<double> kScannerMatrix = {20, 10, 5, 10, 20, 5, 2, 3, 25};

inline qvDictionary ScannerDictionary(const std::vector<double>& matrix = kScannerMatrix, uint32_t initialized = 1) {
    qvDictionary d;
    qvDictionary base;
    ScannerBase().Save(base);
    std::vector<double> x(24, 0.0), y(24, 0.0), z(24, 0.0);
    for (uint32_t s = 0; s < 6; ++s) {
        x[4 * s] = s + 1.0;
        y[4 * s + 1] = 1.0;
        z[4 * s + 3] = 2.0;
    }
    d.AddUInt32("id", qvScannerForwardModel::kClassCode);
    d.AddUInt32("version", 1);
    d.AddDictionary("base", base);
    d.AddDoubleList("matrix", matrix, true);
    d.AddDoubleList("XNonLinearCoefs", x, true);
    d.AddDoubleList("YNonLinearCoefs", y, true);
    d.AddDoubleList("ZNonLinearCoefs", z, true);
    d.AddUInt32("Initialized", initialized);
    d.AddUInt32("curveCount", 3);
    for (uint32_t i = 0; i < 3; ++i) {
        qv1DHermiteInterpolator curve;
        curve.SetKnots({0.0, 0.5, 1.0}, {0.0, 0.5 * (1.0 + i), 1.0 + i});
        qvDictionary saved;
        curve.Save(saved);
        d.AddDictionary("curve" + std::to_string(i), saved);
    }
    return d;
}

