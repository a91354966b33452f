/*
 * Turns a model with jumps at the onset of its channels into a continuous one. The entry point
 * sorts models by discontinuity type and class; a lookup table is first split into its input
 * curves and a jump-free copy, so that it can take the same path as a transformed model. The walk
 * then goes inwards through nested models, collecting transformations outermost first until it
 * reaches a continuous remainder. ContinuousTaper finally samples that chain into one curve per
 * channel and puts the curves in front of the remainder. Parts are copied before their
 * discontinuities are switched off, since the given model still uses the originals.
 */
#include "ForwardModels/qvContinuousForwardModel.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "CoordinateTransforms/qvCompositeDeviceCoordTransformation.h"
#include "CoordinateTransforms/qvDeviceLinkTransformation.h"
#include "Utilities/qvException.h"
#include "Utilities/qvLogger.h"

namespace {

// Positions are raised to at least this value, which keeps the divisions by position in the slope
// and the cubic away from zero.
constexpr double kContinuousLowestPosition = 0.0025;
constexpr double kContinuousHighestPosition = 1.0;
// Added twice to a position, this gives the 0.001 that kContinuousSlopeStep divides by, so the two
// constants must change together.
constexpr double kContinuousHalfStep = 0.0005;
constexpr double kContinuousSlopeStep = 0.001;
constexpr double kContinuousOnsetFactor = 1.05;
constexpr double kContinuousDensityFactor = 0.25;
constexpr uint32_t kContinuousMostSamples = 4081;
constexpr uint32_t kContinuousMostLevels = 5;

// Refuses the methods other than the taper.
void ContinuousCheckMethod(uint32_t method) {
    // The default value is accepted here as well, although qvCreateContinuousForwardModel has
    // already replaced it by eTaperOnset.
    if (method == 0xFFFFFFFFu || method == eTaperOnset) return;
    if (method == eRemove1DInputCurves)
        throw qvNotSupportedException("Unsupported discontinuity removal eRemove1DInputCurves.",
                                      QV_HERE);
    throw qvNotSupportedException("Unsupported discontinuity removal method requested.", QV_HERE);
}

// The curves of a device link's input stage, starting at its positions.
qvDeviceCoordTransformationPtr ContinuousLinkCurves(const qvDeviceLinkTransformation& link) {
    return qvDeviceCoordTransformationPtr(new qvCurveDeviceCoordTransformation(
        link.inputDeviceSpace, link.XDiscontinuities, link.GetLink().GetACurves()));
}

// The chain sampled per channel, tapered below each position, in front of
// the continuous model.
qvForwardModelPtr ContinuousTaper(const qvForwardModel& given,
                                  const std::vector<qvDeviceCoordTransformationPtr>& chain,
                                  const qvForwardModelPtr& continuous) {
    const qvCompositeDeviceCoordTransformation composite(chain);
    const uint32_t n = given.GetNumChannels();
    // One curve is made per channel, so the chain must take and return as many channels as the
    // model has.
    if (composite.inputDeviceSpace.GetNumChannels() != n ||
        composite.outputDeviceSpace.GetNumChannels() != n)
        throw qvArgumentException("Device space mismatch", QV_HERE);

    qvDeviceCoord p(n);
    if (given.m_XDiscontinuities.GetNumChannels() == n) p = given.m_XDiscontinuities;
    // A position of 0 becomes 0.0025 and one of 1.2 becomes 1.0.
    for (uint32_t i = 0; i < n; ++i)
        p[i] = p[i] < kContinuousLowestPosition ? kContinuousLowestPosition
                                                : std::min(p[i], kContinuousHighestPosition);
    qvDeviceCoord above(p);
    for (uint32_t i = 0; i < n; ++i) above[i] = above[i] + kContinuousHalfStep + kContinuousHalfStep;
    qvDeviceCoord v(n), w(n), s(n);
    composite.DeviceToDevice(p, v);
    composite.DeviceToDevice(above, w);

    std::vector<double> s0(n), s1(n);
    double smallest = kContinuousHighestPosition;
    for (uint32_t i = 0; i < n; ++i) {
        // The taper starts 5% steeper than the straight line from 0 to the onset and ends with the
        // chain's own slope just above it. With p = 0.02, v = 0.05 and w = 0.052, s0 is 1.05 * 2.5
        // = 2.625 and s1 is 0.002 / 0.001 = 2.
        s0[i] = kContinuousOnsetFactor * qvTaperOnsetSlope(p[i], v[i]);
        s1[i] = (w[i] - v[i]) / kContinuousSlopeStep;
        smallest = std::min(smallest, p[i]);
    }
    // Puts about four sample steps below the smallest position: 0.02 gives 1 / 0.005 = 200
    // samples. Positions between 0.0025 and 1 give 1600 down to 4, so the division by samples - 1
    // below never meets zero.
    const uint32_t samples = std::min<uint32_t>(
        kContinuousMostSamples,
        static_cast<uint32_t>(1.0 / (smallest * kContinuousDensityFactor) + 0.5));

    std::vector<double> x(samples);
    std::vector<std::vector<double>> y(n, std::vector<double>(samples));
    qvDeviceCoord point(n);
    for (uint32_t k = 0; k < samples; ++k) {
        x[k] = double(k) / double(samples - 1);
        // All channels get the same x in one call and output i is read as the curve of channel i,
        // which holds only if the chain treats each channel on its own.
        for (uint32_t i = 0; i < n; ++i) point[i] = x[k];
        composite.DeviceToDevice(point, s);
        // The position itself takes the chain's value, and only smaller x use the cubic. As
        // positions are above 0, the first sample is the cubic at 0, which is 0.
        for (uint32_t i = 0; i < n; ++i)
            y[i][k] = x[k] >= p[i] ? s[i] : qvEvaluateCubicSection(x[k], p[i], v[i], s0[i], s1[i]);
    }
    std::vector<qvCountedPointer<qvCurve>> curves;
    for (uint32_t i = 0; i < n; ++i) {
        qvCountedPointer<qvCurve> curve(
            new qvCurve(false, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0.0, 0.0, 0.0, 1.0));
        curve->SetKnots(x, y[i]);
        curves.push_back(curve);
    }
    const qvDeviceCoordTransformationPtr tapered(
        new qvCurveDeviceCoordTransformation(given.m_DeviceSpace, curves));
    return qvForwardModelPtr(new qvTransformedForwardModel(tapered, continuous));
}

}  // namespace

double qvTaperOnsetSlope(double position, double value) {
    if (position == 0.0)
        throw qvDivideByZeroException("Cannot taper onset with discontinuity at zero.", QV_HERE);
    return value / position;
}

double qvEvaluateCubicSection(double x, double d, double yd, double s0, double s1) {
    if (d - 0.0 == 0.0)
        throw qvDivideByZeroException("Cubic section interval length must be greater than zero.",
                                      QV_HERE);
    const double d2 = d * d;
    // The first term only sets the slope at 0, the second only the slope at d, and the third
    // climbs from 0 to yd with flat ends. For d = 0.02, yd = 0.05, s0 = 2.625, s1 = 2 and x = 0.01
    // they give 0.0065625 - 0.005 + 0.025 = 0.0265625.
    return s0 * x * (x - d) * (x - d) / d2 + s1 * x * x * (x - d) / d2 +
           yd * x * x * (3.0 * d - 2.0 * x) / (d2 * d);
}

void qvSeparateLutAtoBDiscontinuities(const qvCountedPointer<qvLutAtoBForwardModel>& model,
                                      qvCountedPointer<qvLutAtoBForwardModel>& continuous,
                                      qvCountedPointer<qvCurveDeviceCoordTransformation>& curves,
                                      qvCountedPointer<qvTransformedForwardModel>& combined) {
    const qvLutAtoBForwardModel& source = *model;
    // The curves are taken from the source with its positions; only the clone below has its
    // discontinuities switched off.
    qvCountedPointer<qvCurveDeviceCoordTransformation> madeCurves(
        new qvCurveDeviceCoordTransformation(source.m_DeviceSpace, source.m_XDiscontinuities,
                                             source.GetInterpolator().GetACurves()));
    qvCountedPointer<qvLutAtoBForwardModel> copy =
        qvCountedPointerCast<qvLutAtoBForwardModel>(source.Clone());
    copy->SetUseDiscontinuities(false);
    qvCountedPointer<qvTransformedForwardModel> made(new qvTransformedForwardModel(
        qvDeviceCoordTransformationPtr(madeCurves), qvForwardModelPtr(copy)));
    // The outputs are assigned last, so a failure above leaves all three untouched. The combined
    // model shares the two parts returned beside it.
    continuous = copy;
    curves = madeCurves;
    combined = made;
}

void qvCreateContinuousTransformedModel(const qvCountedPointer<qvTransformedForwardModel>& model,
                                        qvForwardModelPtr& result) {
    std::vector<qvDeviceCoordTransformationPtr> chain;
    qvForwardModelPtr continuous;
    if (model->m_DiscontinuityType == 0) {
        continuous = qvForwardModelPtr(model);
    } else {
        qvCountedPointer<qvTransformedForwardModel> current = model;
        // Each turn either finds the continuous remainder and stops, or steps into the next nested
        // transformed model.
        for (uint32_t level = 1;; ++level) {
            const qvDeviceCoordTransformationPtr& t = current->GetTransform();
            const qvForwardModelPtr& m = current->GetForwardModel();
            auto* link = dynamic_cast<qvDeviceLinkTransformation*>(t.Get());
            // A link itself is not added to the chain, only its input curves are, so jumps behind
            // a link could not be gathered and the combination is refused.
            if (link != nullptr && m->m_DiscontinuityType != 0) {
                qvLogger::Log(1,
                              "ERROR ==== We found a bad transformed forward model that should "
                              "never have occurred");
                throw qvNotSupportedException(
                    "Unsupported transformed forward model, not allowed DVL coord transform with "
                    "discontinuous forward model.",
                    QV_HERE);
            }
            // Reached from the second level on, since the outermost model was tested before the
            // loop. The transformations collected so far form the whole chain.
            if (current->m_DiscontinuityType == 0) {
                continuous = qvForwardModelPtr(current);
                break;
            }
            if (link == nullptr) {
                chain.push_back(t);
                if (m->m_DiscontinuityType == 0) {
                    continuous = m;
                    break;
                }
                qvCountedPointer<qvLutAtoBForwardModel> lut =
                    qvCountedPointerCast<qvLutAtoBForwardModel>(m);
                // The table's curves go to the end of the chain because they act after the
                // transformations outside the table. The combined model is not needed here.
                if (!lut.IsEmpty()) {
                    qvCountedPointer<qvLutAtoBForwardModel> copy;
                    qvCountedPointer<qvCurveDeviceCoordTransformation> curves;
                    qvCountedPointer<qvTransformedForwardModel> combined;
                    qvSeparateLutAtoBDiscontinuities(lut, copy, curves, combined);
                    continuous = qvForwardModelPtr(copy);
                    chain.push_back(qvDeviceCoordTransformationPtr(curves));
                    break;
                }
            } else if (link->DiscontinuityType != 0) {
                // The link is copied because switching off its discontinuities would otherwise
                // change the given model. Its curves are read before the switch, while the
                // positions are in use.
                qvCountedPointer<qvDeviceLinkTransformation> copy(
                    new qvDeviceLinkTransformation(*link));
                const qvDeviceCoordTransformationPtr curves = ContinuousLinkCurves(*copy);
                copy->SetUseDiscontinuities(false);
                chain.push_back(curves);
                continuous = qvForwardModelPtr(
                    new qvTransformedForwardModel(qvDeviceCoordTransformationPtr(copy), m));
                break;
            }
            qvCountedPointer<qvTransformedForwardModel> inner =
                qvCountedPointerCast<qvTransformedForwardModel>(m);
            // Levels count from 1, so a fifth model that still leads to another nested one raises
            // instead of opening a sixth.
            if (inner.IsEmpty() || level >= kContinuousMostLevels)
                throw qvNotSupportedException("Could not separate out a Continuous Forward model.",
                                              QV_HERE);
            current = inner;
        }
    }
    if (chain.empty()) {
        result = continuous;
        return;
    }
    // The outermost model is passed because its device space and positions belong to the input
    // side of the chain.
    result = ContinuousTaper(*model, chain, continuous);
}

void qvCreateContinuousForwardModel(const qvForwardModelPtr& model, qvForwardModelPtr& result,
                                    uint32_t method) {
    if (method == 0xFFFFFFFFu) method = eTaperOnset;
    const uint32_t type = model->m_DiscontinuityType;
    // A continuous model is returned before the method is looked at, so even an unsupported method
    // succeeds for it.
    if (type == 0) {
        result = model;
        return;
    }
    if (type != 1)
        throw qvNotSupportedException("Unsupported discontinuity type in forward model.", QV_HERE);
    qvCountedPointer<qvLutAtoBForwardModel> lut = qvCountedPointerCast<qvLutAtoBForwardModel>(model);
    if (!lut.IsEmpty()) {
        qvCountedPointer<qvLutAtoBForwardModel> copy;
        qvCountedPointer<qvCurveDeviceCoordTransformation> curves;
        qvCountedPointer<qvTransformedForwardModel> combined;
        qvSeparateLutAtoBDiscontinuities(lut, copy, curves, combined);
        ContinuousCheckMethod(method);
        // Passing the split table on as a transformed model lets both kinds of model share one
        // walk and one taper.
        qvCreateContinuousTransformedModel(combined, result);
        return;
    }
    qvCountedPointer<qvTransformedForwardModel> transformed =
        qvCountedPointerCast<qvTransformedForwardModel>(model);
    if (!transformed.IsEmpty()) {
        ContinuousCheckMethod(method);
        qvCreateContinuousTransformedModel(transformed, result);
        return;
    }
    // No exception is raised here, so callers must test the result for an empty pointer.
    result = qvForwardModelPtr();
}
