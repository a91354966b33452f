/*
 * Finds a profile's total ink limit, black maximum and black start, either from build information
 * stored in the profile or by probing its transforms. The constructor does all the work: stored
 * values are tried first unless an estimate is forced, then the device class selects the method.
 * An output profile is separated over a block of dark colours and down the grey axis, which yields
 * all three values. A device link is run over a grid of its inputs, which yields only BlackMax and
 * TAC. Ink amounts are fractions, so a TAC of 3.2 means 320 %.
 */
#include "ICCSupport/qvICCSeparationParamEstimator.h"

#include <algorithm>

#include "CoordinateTransforms/qvDeviceLinkTransformation.h"
#include "ForwardModels/qvLutAtoBForwardModel.h"
#include "ICC/qvICCProfile.h"
#include "ICC/qvICCTagFactory.h"
#include "ICC/qvICCTagRegistry.h"
#include "ICC/qvICCTextTags.h"
#include "Separators/qvLutBtoASeparator.h"
#include "System/qvMemoryStream.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"

namespace {

constexpr uint32_t kSeparationEstimatorBuildInfo = 0x54626C64u;  // 'Tbld'
constexpr uint32_t kSeparationEstimatorOutputClass = 0x70727472u;  // 'prtr'
constexpr uint32_t kSeparationEstimatorLinkClass = 0x6C696E6Bu;  // 'link'

// A value read from build information counts only inside its sound range.
bool SeparationEstimatorRead(const qvDictionary& info, const char* key, double lo, double hi, double& out) {
    double v = 0.0;
    if (info.GetDouble(key, v) != 0) return false;
    // Written as a negated range test so that a NaN, which fails every comparison, is refused too.
    // The output is left alone on failure.
    if (!(v >= lo && v <= hi)) return false;
    out = v;
    return true;
}

}  // namespace

qvICCSeparationParamEstimator::qvICCSeparationParamEstimator(qvICCProfile& profile, const bool& forceEstimate)
    : TAC(-1.0), BlackMax(-1.0), BlackStart(-1.0), gridPoints(2), gridStep(0.5) {
    if (!forceEstimate && ReadBuildInformation(profile)) return;
    const uint32_t deviceClass = profile.GetHeader().GetDeviceClass();
    if (deviceClass == kSeparationEstimatorOutputClass) {
        EstimateFromOutputProfile(profile);
    } else if (deviceClass == kSeparationEstimatorLinkClass) {
        EstimateFromDeviceLink(profile);
    } else {
        throw qvInvalidOperationException(
            "Attempt to find separation parameters on a profile which is neither a device link nor an output "
            "profile",
            QV_HERE);
    }
}

// Returns true only if all three values are present and in range; on false the constructor goes on
// to estimate. Problems in fetching the tag that raise a qvException count as no information.
bool qvICCSeparationParamEstimator::ReadBuildInformation(qvICCProfile& profile) {
    qvICCTagRegistry::GetInstance()->Register(qvICCTagFactoryClass<qvICCTextTag>::GetInstance());
    // Read through the profile's const view: reading marks nothing changed.
    const qvICCProfile& readOnly = profile;
    qvCountedPointer<const qvICCTextTag> tag;
    try {
        tag = qvCountedPointerCast<const qvICCTextTag>(readOnly.GetTag(kSeparationEstimatorBuildInfo));
    } catch (const qvException&) {
        // No build information (or none readable): everything is estimated.
    }
    if (tag.IsEmpty()) return false;
    std::string text = tag->GetString();
    // Cuts the text at its first null character, so the parser sees neither a terminator nor
    // anything after it.
    const size_t end = text.find('\0');
    if (end != std::string::npos) text.resize(end);
    if (text.empty()) return false;
    // The stream is given the string's own buffer. The string is declared first and so outlives
    // the stream.
    qvMemoryStreamPtr stream = qvMemoryStream::Create(reinterpret_cast<uint8_t*>(text.data()),
                                                      static_cast<uint32_t>(text.size()), true, false);
    qvDictionary info;
    if (info.Load(stream) != 0) return false;
    return SeparationEstimatorRead(info, "BlackMax", 0.0, 1.0, BlackMax) &&
           SeparationEstimatorRead(info, "BlackStart", 0.0, 1.0, BlackStart) &&
           SeparationEstimatorRead(info, "TAC", 0.5, 7.0, TAC);
}

double qvICCSeparationParamEstimator::BlackStartFrom(double x, double Lmin) {
    // Expresses the first grey with black as a fraction of the way from white down to Lmin, less
    // 0.025. With x = 60 and Lmin = 10 this is 40 / 90 - 0.025, about 0.419. Results under 0.01
    // become 0, so black that starts at or near white counts as starting at once.
    const double start = (100.0 - x) / (100.0 - Lmin) - 0.025;
    return start < 0.01 ? 0.0 : start;
}

void qvICCSeparationParamEstimator::EstimateFromOutputProfile(qvICCProfile& profile) {
    qvLutBtoASeparator separator(profile, 1);
    qvLutAtoBForwardModel model(profile, 1);
    qvDeviceCoord work(model.GetNumChannels());
    uint32_t k = 0;
    // The index is also checked against the coordinate's length, because work[k] is read without a
    // further test.
    if (!model.m_DeviceSpace.FindColorant(qvColorantBlack, k) || k >= work.GetNumChannels())
        throw qvNotSupportedException("Attempt to find separation parameters on a profile without a black channel",
                                      QV_HERE);
    double t = -1.0, m = -1.0;
    for (int32_t li = 0; li <= 20; ++li)
        for (int32_t ai = 0; ai <= 20; ++ai)
            for (int32_t bi = 0; bi <= 20; ++bi) {
                // Covers L from 0 to 50 and a and b from -20 to 20, which is 21 x 21 x 21 = 9261
                // dark, near-neutral colours. TAC and BlackMax are the largest ink sum and black
                // value met there, not over the whole gamut.
                const qvLabTriple lab{li * 2.5, -20.0 + ai * 2.0, -20.0 + bi * 2.0};
                separator.Separate(lab, work);
                double sum = 0.0;
                for (uint32_t c = 0; c < work.GetNumChannels(); ++c) sum += work[c];
                t = std::max(t, sum);
                m = std::max(m, work[k]);
            }
    // One percent of the largest black found, so that traces of black in light greys do not count
    // as its start; a maximum of 0.9 gives 0.009.
    const double threshold = 0.01 * m;
    bool found = false;
    double x = 0.0, Lmin = 0.0;
    qvLabTriple predicted;
    // Walks from white to black in whole L steps, so the first hit is the lightest grey that uses
    // black. That grey and the darker ones are then sent through the model to see whether they are
    // still reproduced.
    for (int32_t L = 100; L >= 0; --L) {
        const qvLabTriple grey{double(L), 0.0, 0.0};
        separator.Separate(grey, work);
        if (!found) {
            if (!(work[k] > threshold)) continue;
            found = true;
            x = L;
        }
        predicted = qvLabTriple();
        model.Evaluate(work, predicted);
        const double dL = predicted.L - grey.L, da = predicted.a, db = predicted.b;
        // The distance is compared squared, so the limit is about 1.41 Lab units. The first grey
        // that misses by more sets Lmin; if none does, Lmin stays 0.
        if (dL * dL + da * da + db * db > 2.0) {
            Lmin = L;
            break;
        }
    }
    TAC = t;
    BlackMax = m;
    BlackStart = BlackStartFrom(x, Lmin);
}

void qvICCSeparationParamEstimator::EstimateFromDeviceLink(qvICCProfile& profile) {
    const qvDeviceLinkTransformation link(profile);
    const uint32_t n = link.inputDeviceSpace.GetNumChannels();
    // This test and the one for zero must come before the table lookup, which has entries only up
    // to index 7.
    if (n > 7)
        throw qvNotSupportedException(
            "Attempt to find separation parameters on a device linke with more than 7 input channels", QV_HERE);
    if (n == 0) throw qvNotSupportedException("Attempt to find separation parameters on a device link without "
                                              "input channels",
                                              QV_HERE);
    // Points per input for each channel count, falling as inputs are added to keep the number of
    // evaluations bounded: 33 to the power 3 is 35937, 17 to the power 4 is 83521 and 6 to the
    // power 7 is 279936. Entry 0 is never used.
    static const uint32_t kPoints[8] = {0, 129, 65, 33, 17, 12, 8, 6};
    gridPoints = kPoints[n];
    gridStep = 1.0 / (gridPoints - 1);
    const uint32_t level = 0;
    ScanDeviceLinkGrid(qvDeviceCoord(n), link, level, BlackMax, TAC);
}

// Recurses one input channel per level and evaluates the link at the last one. The input is passed
// by value, so each level changes its own copy while the channels set further up stay fixed. The
// two maxima are only ever raised, so the caller's starting values count.
void qvICCSeparationParamEstimator::ScanDeviceLinkGrid(qvDeviceCoord input, const qvDeviceLinkTransformation& link,
                                                       const uint32_t& level, double& maxBlack, double& maxSum) {
    uint32_t k = 0;
    if (!link.outputDeviceSpace.FindColorant(qvColorantBlack, k))
        throw qvNotSupportedException(
            "Attempt to find separation parameters on a device link without a black output channel", QV_HERE);
    const uint32_t n = input.GetNumChannels();
    if (level >= n) throw qvArgumentOutOfRangeException("Grid level beyond the link's inputs", QV_HERE);
    double lb = 0.0, ls = 0.0;
    qvDeviceCoord output(link.outputDeviceSpace.GetNumChannels());
    if (k >= output.GetNumChannels())
        throw qvNotSupportedException(
            "Attempt to find separation parameters on a device link without a black output channel", QV_HERE);
    for (uint32_t i = 0; i < gridPoints; ++i) {
        input[level] = i * gridStep;
        double black, sum;
        if (level + 1 < n) {
            const uint32_t next = level + 1;
            // The same lb and ls are handed down on every pass, so they carry the running maxima
            // of this subtree.
            ScanDeviceLinkGrid(input, link, next, lb, ls);
            black = lb;
            sum = ls;
        } else {
            link.DeviceToDevice(input, output);
            black = output[k];
            sum = 0.0;
            for (uint32_t c = 0; c < output.GetNumChannels(); ++c) sum += output[c];
            lb = black;
            ls = sum;
        }
        // Black and ink sum are tracked separately, so the two maxima may come from different grid
        // points.
        if (black > maxBlack) maxBlack = black;
        if (sum > maxSum) maxSum = sum;
    }
}
