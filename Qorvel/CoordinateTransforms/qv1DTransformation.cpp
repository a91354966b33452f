/*
 * Applies one curve to each channel, and rebuilds, inverts, saves and restores those curves. The
 * curve list is the shared state: DeviceToDevice and InvertDiscontinuities read it, while
 * SetParameters and Load replace its contents. SetParameters takes its input format from
 * m_BuildType, so the type has to be set before the parameters are given. Load works through a
 * second object and copies it over at the end.
 */
#include "CoordinateTransforms/qv1DTransformation.h"

#include <algorithm>
#include <cmath>

#include "CoordinateTransforms/qvCoordinateTransformationFactory.h"
#include "Interpolation/qv1DLinearInterpolator.h"
#include "Minimization/qvParameterVector.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"
#include "Utilities/qvFormatString.h"

namespace {

qvCurve IdentityCurve() {
    return qvCurve(false, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0.0, 0.0, 0.0, 1.0);
}

void ThrowMalformed() {
    throw qvFileFormatException("qv1DTransformation dictionary malformed", QV_HERE);
}

// 101 samples make 100 intervals, which ties this count to the factor 0.01 in
// InvertDiscontinuities; change both together.
constexpr uint32_t kInverseSamples = 101;
constexpr int kRefinementSteps = 19;

qvDeviceCoordTransformation* OneDTransformationFromDictionary(const qvDictionary& dictionary) {
    return new qv1DTransformation(dictionary);
}

// The comma expression performs the registration while this constant is initialised, so that the
// factory can build this class from its class code.
const bool kOneDTransformationRegistered =
    (qvCoordinateTransformationFactory::RegisterDictionaryConstructor(
         qv1DTransformation::kClassCode, &OneDTransformationFromDictionary),
     true);

}  // namespace

qv1DTransformation::qv1DTransformation(const qvDeviceSpace& input, const qvDeviceSpace& output)
    : qvParametricDeviceCoordTransformation(input, output),
      m_NoOvershoot(true),
      m_BuildType(1),
      m_LimitOutputRange(true) {
    if (input.GetNumChannels() != output.GetNumChannels()) {
        throw qvArgumentInvalidException("Must have same number of input and output channels",
                                         QV_HERE);
    }
    m_ChannelMap.assign(output.GetNumChannels(), IdentityCurve());
}

qv1DTransformation::qv1DTransformation(const qvDictionary& dictionary)
    : qvParametricDeviceCoordTransformation(qvDeviceSpace::NoneSpace, qvDeviceSpace::NoneSpace),
      m_NoOvershoot(true),
      m_BuildType(1),
      m_LimitOutputRange(true) {
    // The spaces given to the base are placeholders that Load replaces. Load builds its scratch
    // object with the two-space constructor; using this one there would recurse without end.
    Load(dictionary);
}

qv1DTransformation::~qv1DTransformation() = default;

qvCountedPointer<qvDeviceCoordTransformation> qv1DTransformation::CloneReference() const {
    // Sliced on purpose: a derived transformation is copied as a plain one.
    return qvCountedPointer<qvDeviceCoordTransformation>(new qv1DTransformation(*this));
}

bool qv1DTransformation::DeviceToDevice(const qvDeviceCoord& in, qvDeviceCoord& out) const {
    // All checks come before the first write, which is what leaves out untouched on failure. There
    // must be a curve and an input channel for each output channel, as the loop indexes both by i.
    const uint32_t channels = outputDeviceSpace.GetNumChannels();
    if (m_ChannelMap.empty() || in.GetNumChannels() != inputDeviceSpace.GetNumChannels() ||
        out.GetNumChannels() != channels || m_ChannelMap.size() < channels ||
        in.GetNumChannels() < channels) {
        return false;
    }
    for (uint32_t i = 0; i < channels; ++i) {
        double value = m_ChannelMap[i].Evaluate(in[i]);
        // With limiting on, 1.2 becomes 1 and -0.1 becomes 0. The argument order matters for NaN:
        // max(0.0, NaN) yields 0.0, so NaN comes out as 0.
        if (m_LimitOutputRange) value = std::min(1.0, std::max(0.0, value));
        out[i] = value;
    }
    return true;
}

// Inverts each curve numerically: it samples the curve over its knot range, interpolates with the
// axes swapped for a first guess, then moves the guess until the curve there is no longer below
// the target.
qvDeviceCoord qv1DTransformation::InvertDiscontinuities(const qvDeviceCoord& target) const {
    const uint32_t channels = target.GetNumChannels();
    if (channels > m_ChannelMap.size()) {
        throw qvArgumentInvalidException("More target channels than curves", QV_HERE);
    }
    qvDeviceCoord result(channels);
    std::vector<double> samples(kInverseSamples);
    std::vector<double> positions(kInverseSamples);
    for (uint32_t c = 0; c < channels; ++c) {
        const qvCurve& curve = m_ChannelMap[c];
        // A NaN target would make the comparisons with d below false and so pass for a found
        // solution.
        if (!std::isfinite(target[c])) {
            throw qvArgumentInvalidException("Target value is not a number", QV_HERE);
        }
        const std::vector<double>& knots = curve.interpolator->GetXArray();
        if (knots.empty()) throw qvInvalidOperationException("Unable to invert Curve", QV_HERE);
        const double first = knots.front();
        const double last = knots.back();
        for (uint32_t k = 0; k < kInverseSamples; ++k) {
            // For knots from 0 to 1, k = 37 gives position 0.37; for knots from 0.2 to 1 it gives
            // 0.2 + 37 * 0.8 * 0.01 = 0.496.
            positions[k] = first + k * (last - first) * 0.01;
            samples[k] = curve.Evaluate(positions[k]);
        }
        qv1DLinearInterpolator inverse;
        // Curve outputs serve as the x knots and positions as the y values, so evaluating at a
        // target returns an input.
        inverse.SetKnots(samples, positions);
        double r = inverse.Evaluate(target[c]);
        const double d0 = curve.Evaluate(r) - target[c];
        double d = d0;
        for (int n = 1; n <= kRefinementSteps && d < 0.0; ++n) {
            // d0 is negative here, so r moves up by growing steps of the first error. With d0 =
            // -0.001 the total shift is 0.001, then 0.003, then 0.006, and at most 0.19 after 19
            // rounds. This closes the gap only where the curve rises.
            r -= n * d0;
            d = curve.Evaluate(r) - target[c];
        }
        // Still below the target after the last round, so no input is returned rather than one on
        // the wrong side of the jump.
        if (d < 0.0) throw qvInvalidOperationException("Unable to invert Curve", QV_HERE);
        result[c] = r;
    }
    return result;
}

bool qv1DTransformation::IsPerChannel() const { return true; }

void qv1DTransformation::Load(const qvDictionary& dictionary) {
    // Restored into a scratch object so that a malformed dictionary leaves
    // this transformation as it was.
    qv1DTransformation restored(qvDeviceSpace::NoneSpace, qvDeviceSpace::NoneSpace);
    // A throw in here, even halfway through the curves, only loses the scratch object.
    restored.LoadUnchecked(dictionary);
    *this = restored;
}

void qv1DTransformation::LoadUnchecked(const qvDictionary& dictionary) {
    uint32_t id = 0;
    uint32_t version = 0;
    dictionary.GetUInt32("id", id);
    dictionary.GetUInt32("version", version);
    if (id != kClassCode || version != kVersion) {
        throw qvFileFormatException("Invalid qv1DTransformation dictionary version", QV_HERE);
    }
    const qvDictionary* base = nullptr;
    int32_t noOvershoot = 0;
    int32_t buildType = 0;
    int32_t limitOutputRange = 0;
    uint32_t count = 0;
    if (dictionary.GetDictionary("base", base) != 0 ||
        dictionary.GetSInt32("noOvershoot", noOvershoot) != 0 ||
        dictionary.GetSInt32("buildType", buildType) != 0 ||
        dictionary.GetSInt32("limitOutputRange", limitOutputRange) != 0 ||
        dictionary.GetUInt32("channelMapCount", count) != 0) {
        ThrowMalformed();
    }
    // The base goes first, because the channel counts compared next are read from the spaces after
    // it has loaded.
    qvParametricDeviceCoordTransformation::Load(*base);
    // One curve per channel, and equal channel counts on both sides.
    if (inputDeviceSpace.GetNumChannels() != outputDeviceSpace.GetNumChannels() ||
        count != outputDeviceSpace.GetNumChannels()) {
        ThrowMalformed();
    }
    m_NoOvershoot = noOvershoot != 0;
    m_BuildType = buildType;
    m_LimitOutputRange = limitOutputRange != 0;
    m_ChannelMap.clear();
    m_ChannelMap.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const qvDictionary* curve = nullptr;
        if (dictionary.GetDictionary(qvFormatString("channelMap%d", static_cast<int>(i)), curve) !=
            0) {
            throw qvFileFormatException("qv1DTransformation dictionary malformed (cannot get channel)",
                                        QV_HERE);
        }
        // The curve index is part of the key, so channelMap0 becomes curve 0. Save writes the same
        // keys in the same order.
        m_ChannelMap.emplace_back(*curve);
    }
}

void qv1DTransformation::Save(qvDictionary& dictionary) const {
    qvDictionary base;
    qvParametricDeviceCoordTransformation::Save(base);
    int32_t status = dictionary.AddUInt32("id", kClassCode);
    if (status == 0) status = dictionary.AddUInt32("version", kVersion);
    if (status == 0) status = dictionary.AddDictionary("base", base);
    // Flags are stored as 0 or 1, and Load takes any value other than 0 as true.
    if (status == 0) status = dictionary.AddSInt32("noOvershoot", m_NoOvershoot ? 1 : 0);
    if (status == 0) status = dictionary.AddSInt32("buildType", m_BuildType);
    if (status == 0) status = dictionary.AddSInt32("limitOutputRange", m_LimitOutputRange ? 1 : 0);
    if (status == 0) {
        status = dictionary.AddUInt32("channelMapCount", static_cast<uint32_t>(m_ChannelMap.size()));
    }
    // The status is part of the loop condition, so an entry that failed above also keeps the
    // curves from being written.
    for (size_t i = 0; status == 0 && i < m_ChannelMap.size(); ++i) {
        qvDictionary curve;
        m_ChannelMap[i].Save(curve);
        status = dictionary.AddDictionary(qvFormatString("channelMap%d", static_cast<int>(i)), curve);
    }
    if (status != 0) throw qvException(status, QV_HERE);
}

bool qv1DTransformation::SetParameters(const qvParameterVector& params) {
    if (m_BuildType == 0) {
        const uint32_t channels = outputDeviceSpace.GetNumChannels();
        if (params.GetParameterCount() < channels || m_ChannelMap.size() < channels) {
            throw qvArgumentInvalidException("One parameter per channel required", QV_HERE);
        }
        std::vector<double> x(21);
        std::vector<double> y(21);
        for (uint32_t c = 0; c < channels; ++c) {
            const double v = params.GetValue(c);
            // The clamp below would hide a NaN by turning it into -0.25, so it has to be caught
            // first.
            if (std::isnan(v)) throw qvArgumentInvalidException("Parameter is not a number", QV_HERE);
            // The limit keeps a within -1 to 1. The slope 1 + a(1 - 2x) is then never negative, so
            // the curve does not fall between 0 and 1.
            const double a = 4.0 * std::min(0.25, std::max(-0.25, v));
            for (uint32_t i = 0; i <= 20; ++i) {
                x[i] = i / 20.0;
                // The ends stay at 0 and 1, and the parameter is the lift at the middle: v = 0.1
                // gives a = 0.4 and y(0.5) = 0.5 + 0.4 * 0.25 = 0.6.
                y[i] = x[i] + a * x[i] * (1.0 - x[i]);
            }
            m_ChannelMap[c].SetKnots(x, y);
        }
        return true;
    }

    // Any other kind of parameter vector gives a null pointer here and is refused below, even if
    // it holds enough numbers.
    const auto* composite = dynamic_cast<const qvCompositeParameterVector*>(&params);
    const uint32_t channels = inputDeviceSpace.GetNumChannels();
    if (composite == nullptr || composite->GetPartCount() < channels ||
        m_ChannelMap.size() < channels) {
        throw qvArgumentInvalidException("One knot-list part per channel required", QV_HERE);
    }
    for (uint32_t c = 0; c < channels; ++c) {
        std::vector<double> values;
        composite->GetPart(c).GetValues(values);
        // The first half of a part is x and the second half y. Six values make three knots; with
        // seven, k is still 3 and the last value is not used.
        const size_t k = values.size() / 2;
        if (k < 2) throw qvArgumentInvalidException("At least two knot points required", QV_HERE);
        std::vector<double> xs(values.begin(), values.begin() + k);
        std::vector<double> ys(values.begin() + k, values.begin() + 2 * k);
        qvCurve& curve = m_ChannelMap[c];
        // A list whose first x is not 0 has its curve initialised again from that first point
        // before the knots are set; a list starting at 0 goes straight to SetKnots.
        if (xs[0] != 0.0) {
            curve.Initialize(false, qvCurve::ALLOW_BOTH, 0.0, xs[0], ys[0], 0.5);
        }
        curve.SetKnots(xs, ys);
    }
    return true;
}

bool qv1DTransformation::GetCurves(std::vector<qvCountedPointer<qvCurve>>& out) const {
    if (!out.empty()) return false;
    for (const qvCurve& curve : m_ChannelMap) {
        out.push_back(qvCountedPointer<qvCurve>(new qvCurve(curve)));
    }
    return true;
}
