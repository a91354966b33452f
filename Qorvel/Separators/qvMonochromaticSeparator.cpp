/*
 * Finds the one tint whose modelled colour lies nearest a Lab target. A scan over stored model
 * colours picks a starting tint, a bounded minimisation refines it through Residuals, and a last
 * model evaluation yields the returned difference. Separate hands the colour to Residuals through
 * the member target, which therefore has to be set before the minimiser runs, and both use the
 * member tint as scratch space.
 */
#include "Separators/qvMonochromaticSeparator.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "ColorSpaces/qvDeviceSpace.h"
#include "ForwardModels/qvMonochromaticForwardModel.h"
#include "ICC/qvICCProfile.h"
#include "Utilities/qvException.h"

namespace {

// The range 0 to 1 gives n = 25 tints, which span 24 intervals of about 0.0417.
constexpr double kMonoScanStep = 0.04;
constexpr uint32_t kMonoMinimumScan = 5;

// Left squared because the scan only compares distances; Separate takes the root of the final one.
double MonoSquaredDistance(const qvLabTriple& x, const qvLabTriple& y) {
    const double dL = x.L - y.L, da = x.a - y.a, db = x.b - y.b;
    return dL * dL + da * da + db * db;
}

}  // namespace

qvMonochromaticSeparator::qvMonochromaticSeparator()
    : qvSeparator(qvDeviceSpace::GraySpace),
      lowerBound(0.0),
      upperBound(1.0),
      target{0.0, 0.0, 0.0},
      minimizer(this),
      search(1),
      tint(1) {}

qvMonochromaticSeparator::qvMonochromaticSeparator(const qvICCProfile& profile, uint32_t intent)
    : qvMonochromaticSeparator() {
    const qvICCProfileHeader& header = profile.GetHeader();
    const uint32_t space = header.GetColorSpace();
    if (space != qvICCSignature("1CLR") && space != qvICCSignature("GRAY"))
        throw qvArgumentInvalidException("Not a monochromatic profile", QV_HERE);
    const uint32_t pcs = header.GetPCS();
    if (pcs != qvICCSignature("Lab ") && pcs != qvICCSignature("XYZ "))
        throw qvArgumentInvalidException("ICC profile PCS not recognized", QV_HERE);
    deviceSpace = qvDeviceSpace::FromSignature(space);
    SetProfileWhites(profile, intent);
    // Qualified because the three-argument overload of this class hides the base one. The tint
    // range stays at the 0 to 1 set by the delegated constructor.
    qvSeparator::SetForwardModel(qvCountedPointer<qvForwardModel>(new qvMonochromaticForwardModel(profile, intent)));
    scanColours.clear();
}

qvMonochromaticSeparator::~qvMonochromaticSeparator() = default;

void qvMonochromaticSeparator::SetForwardModel(const qvCountedPointer<qvForwardModel>& model, double a, double b) {
    qvSeparator::SetForwardModel(model);
    // The stored colours belong to the old model and range. Separate tells staleness by their
    // number alone, so a new range with the same number of tints would go unnoticed without this.
    scanColours.clear();
    lowerBound = std::min(a, b);
    upperBound = std::max(a, b);
}

double qvMonochromaticSeparator::Separate(const qvLabTriple& wanted, qvDeviceCoord& device) {
    // The start is never read, so the coordinate itself serves as one.
    return Separate(device, wanted, device);
}

double qvMonochromaticSeparator::Separate(const qvDeviceCoord&, const qvLabTriple& wanted, qvDeviceCoord& device) {
    if (device.GetNumChannels() == 0)
        throw qvMemoryAccessException("Zero channel device coordinate object encountered.", QV_HERE);
    qvForwardModel& model = *forwardModel;
    const double span = upperBound - lowerBound;
    uint32_t n = static_cast<uint32_t>(span / kMonoScanStep);
    if (n < kMonoMinimumScan) n = kMonoMinimumScan;

    // The scan visits the same tints every time: their colours are taken
    // once per model and range.
    qvLabTriple colour{0.0, 0.0, 0.0};
    if (scanColours.size() != n) {
        scanColours.assign(n, colour);
        for (uint32_t i = 0; i < n; ++i) {
            tint[0] = span * (static_cast<double>(i) / (n - 1)) + lowerBound;
            model.Evaluate(tint, scanColours[i]);
        }
    }
    double bestError = DBL_MAX;
    double best = lowerBound;
    for (uint32_t i = 0; i < n; ++i) {
        const double v = span * (static_cast<double>(i) / (n - 1)) + lowerBound;
        const double e = MonoSquaredDistance(scanColours[i], wanted);
        // Strictly less, so of equally distant tints the lowest wins; if no comparison succeeds,
        // as with a NaN target, the lower bound remains.
        if (e < bestError) {
            bestError = e;
            best = v;
        }
    }
    // The bracket is cut to the tint range: a best tint of 1.0 in the range 0 to 1 is searched
    // from 0.96 to 1.0.
    search.SetParameter(0, best, qvParameterBounded, std::max(best - kMonoScanStep, lowerBound),
                        std::min(best + kMonoScanStep, upperBound));
    target = wanted;
    minimizer.Minimize(search);
    device[0] = search.GetValue(0);
    model.Evaluate(device, colour);
    return std::sqrt(MonoSquaredDistance(colour, wanted));
}

// When the start lies in range, device is left as it was; the start value is not copied into it.
bool qvMonochromaticSeparator::CheckSeparation(const qvLabTriple&, const qvDeviceCoord& start, qvDeviceCoord& device) {
    if (start.GetNumChannels() == 0 || device.GetNumChannels() == 0)
        throw qvMemoryAccessException("Zero channel device coordinate object encountered.", QV_HERE);
    if (lowerBound > start[0]) {
        device[0] = lowerBound;
        return false;
    }
    if (start[0] > upperBound) {
        device[0] = upperBound;
        return false;
    }
    return true;
}

double qvMonochromaticSeparator::Residuals(const qvParameterVector& parameters, std::vector<double>& residuals) {
    if (forwardModel.IsEmpty()) throw qvArgumentInvalidException("Cannot evaluate null forward model.", QV_HERE);
    tint[0] = parameters.GetValue(0);
    qvLabTriple colour{0.0, 0.0, 0.0};
    forwardModel->Evaluate(tint, colour);
    residuals.resize(3);
    // The squares of these three add up to what MonoSquaredDistance gives, so the scan and the
    // refinement judge a tint by the same measure.
    residuals[0] = colour.L - target.L;
    residuals[1] = colour.a - target.a;
    residuals[2] = colour.b - target.b;
    return 0.0;  // no term beyond the residuals
}
