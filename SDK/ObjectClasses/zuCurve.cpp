/*
 * Turns knots, points and option dictionaries into engine curves, and computes transfer curves
 * from two forward models. Knot and identity curves share one reader of shape options, which
 * raises on a bad value before a curve is made. The fit moves its options straight into a fitter
 * and shares just the discontinuity reader. Cascades and changed curves are left to engine
 * functions, and the colorimetric routine works on copies taken under short locks.
 */
#include "ObjectClasses/zuCurve.h"

#include <memory>

#include "API/Source/zuApiBuildOptions.h"
#include "API/Source/zuApiFrame.h"
#include "Calibration/qvColorimetricCurveCalibration.h"
#include "Curves/qvCurveCascade.h"
#include "Curves/qvCurveKnotPoints.h"
#include "Curves/qvFit1DHermiteCurve.h"
#include "Curves/qvFit1DPolyCurve.h"
#include "Utilities/qvDictionary.h"
#include "ObjectClasses/zuDictionary.h"
#include "ObjectClasses/zuForwardModel.h"
#include "Utilities/qvException.h"

zuCurve::~zuCurve() = default;

zuTransferCurveSet::~zuTransferCurveSet() = default;

namespace {

[[noreturn]] void ZuCurveRefuse(const char* message, const char* file, uint32_t line) {
    throw qvArgumentInvalidException(message, file, line);
}

// "Discontinuity": true when present; a list of another length than 3 is refused.
bool ZuCurveDiscontinuity(const qvDictionary* options, double& y0, double& x1, double& y1) {
    const std::vector<double>* list = nullptr;
    // A status of 0 means that the key was read. On a false return the three outputs are
    // untouched, so the zeros preset by the callers stand.
    if (options == nullptr || options->GetDoubleList("Discontinuity", list) != 0 || list == nullptr) return false;
    if (list->size() != 3) ZuCurveRefuse("Discontinuity array must have 3 doubles", QV_HERE);
    y0 = (*list)[0];
    x1 = (*list)[1];
    y1 = (*list)[2];
    return true;
}

// The shape options of the knot and identity curves, checked in table order.
struct ZuCurveShape {
    double y0 = 0.0, x1 = 0.0, y1 = 0.0, highlightContrast = 1.0;
    qvCurve::AllowY1ChangeEnum mode;

    // A null dictionary leaves every default in place, including the mode, which differs between
    // knot and identity curves.
    ZuCurveShape(const qvDictionary* options, qvCurve::AllowY1ChangeEnum defaultMode) : mode(defaultMode) {
        if (options == nullptr) return;
        ZuCurveDiscontinuity(options, y0, x1, y1);
        double contrast = 0.0;
        if (options->GetDouble("HighlightContrast", contrast) == 0) {
            // Written as a negated range test so that NaN, which fails both comparisons, is
            // refused as well. The limits 0 and 1 are accepted.
            if (!(contrast >= 0.0 && contrast <= 1.0))
                ZuCurveRefuse("ZUKey_HighlightContrast value must be [0.0..1.0]", QV_HERE);
            highlightContrast = contrast;
        }
        int32_t change = 0;
        if (options->GetSInt32("AllowY1Change", change) == 0) {
            // The range must be checked before the cast, which would let a number such as 4
            // through as a mode.
            if (change < 0 || change > 3) ZuCurveRefuse("ZUKey_AllowY1Change value must be [0..3]", QV_HERE);
            mode = static_cast<qvCurve::AllowY1ChangeEnum>(change);
        }
    }
};

}  // namespace

qvCountedPointer<qvCurve> zuCurve::CreateFromKnots(const std::vector<double>& xKnots,
                                                   const std::vector<double>& yKnots,
                                                   const qvDictionary* options) {
    const ZuCurveShape s(options, qvCurve::ALLOW_BOTH);
    return qvCountedPointer<qvCurve>(
        new qvCurve(false, xKnots, yKnots, s.mode, s.y0, s.x1, s.y1, s.highlightContrast));
}

qvCountedPointer<qvCurve> zuCurve::CreateIdentity(const qvDictionary* options) {
    const ZuCurveShape s(options, qvCurve::ALLOW_NO_CHANGE_FROM_Y1);
    return qvCountedPointer<qvCurve>(new qvCurve(false, s.mode, s.y0, s.x1, s.y1, s.highlightContrast));
}

qvCountedPointer<qvCurve> zuCurve::CreateFitted(const std::vector<double>& xPoints,
                                                const std::vector<double>& yPoints,
                                                const qvDictionary* options) {
    std::unique_ptr<qvFit1DCurve> fit;
    // Without a dictionary the settings are fixed: a monotonic Hermite fit with its ends held at 0
    // and 1. An empty dictionary is not the same case, since monotonic and yEndPointsConstrained
    // then keep the fitter's own initial values.
    if (options == nullptr) {
        fit = std::make_unique<qvFit1DHermiteCurve>();
        fit->yStart = 0.0;
        fit->yEnd = 1.0;
        fit->yEndPointsConstrained = true;
        fit->monotonic = true;
        return fit->Fit(xPoints, yPoints);
    }
    int32_t value = 0;
    // Only the presence of the two keys counts, not their values: doPoly = 0 still selects the
    // polynomial. With both keys or neither, the fit is Hermite.
    const bool poly = options->GetSInt32("doPoly", value) == 0;
    const bool hermite = options->GetSInt32("doHermite", value) == 0;
    if (poly && !hermite) fit = std::make_unique<qvFit1DPolyCurve>();
    else fit = std::make_unique<qvFit1DHermiteCurve>();
    double y0 = 0.0, x1 = 0.0, y1 = 0.0;
    if (ZuCurveDiscontinuity(options, y0, x1, y1)) fit->SetDiscontinuity(true, x1, y1);
    // Each setting is assigned only when its key was read, so an absent key cannot pass on what
    // value holds from an earlier one.
    if (options->GetSInt32("Monotonic", value) == 0) fit->monotonic = value != 0;
    if (options->GetSInt32("YEndPointsConstrained", value) == 0) fit->yEndPointsConstrained = value != 0;
    // YStart and YEnd always overwrite the fitter's values, with 0 and 1 when absent, as in the
    // fit without options.
    options->GetDoubleOrDefault("YStart", fit->yStart, 0.0);
    options->GetDoubleOrDefault("YEnd", fit->yEnd, 1.0);
    double bound = 0.0;
    // The limits go through bound so that an absent key leaves the fitter's own limit alone.
    if (options->GetDouble("YMin", bound) == 0) fit->yMin = bound;
    if (options->GetDouble("YMax", bound) == 0) fit->yMax = bound;
    if (options->GetSInt32("DegreesOfFreedom", value) == 0) fit->SetDegreesOfFreedom(value);
    return fit->Fit(xPoints, yPoints);
}

qvCountedPointer<qvCurve> zuCurve::CreateCascadeWithInverse(const qvCurve& first, const qvCurve& second) {
    return qvCreateCascadeWithInverseCurve(first, second);
}

qvCountedPointer<qvCurve> zuCurve::CreateChanged(const qvCurve& curve, const std::vector<double>& xKnots,
                                                 const std::vector<double>& yChanges, bool& isIncreasing) {
    return qvCreateChangedCurveByKnotPoints(curve, xKnots, yChanges, isIncreasing);
}

void zuCurve::EvaluateChanged(const qvCurve& curve, const std::vector<double>& xKnots,
                              const std::vector<double>& yChanges, const std::vector<double>& xPoints,
                              const qvDictionary* options, std::vector<double>& yPoints, bool& isIncreasing) {
    // isIncreasing is settled here, before the subtraction below, so it does not describe the
    // differences.
    qvEvalChangedCurve(curve, xKnots, yChanges, xPoints, yPoints, isIncreasing);
    int32_t tvi = 0;
    // An input of 0.5 that evaluates to 0.62 is returned as about 0.12. A TVI value other than 1
    // leaves the results as they are.
    if (options != nullptr && options->GetSInt32("TVI", tvi) == 0 && tvi == 1)
        for (size_t i = 0; i < yPoints.size() && i < xPoints.size(); ++i) yPoints[i] -= xPoints[i];
}

bool zuCurve::HasIncreasingYKnots(const qvCurve& curve) {
    // A curve without an interpolator has no knots that could fail the test, so it counts as
    // increasing.
    if (curve.interpolator.IsEmpty()) return true;
    const std::vector<double>& y = curve.interpolator->GetYArray();
    // Compares neighbours, and equal ones fail: {0, 0.4, 0.4, 1} gives false. With fewer than two
    // knots the result is true.
    for (size_t i = 1; i < y.size(); ++i)
        if (!(y[i] > y[i - 1])) return false;
    return true;
}

void zuCurve::CreateTransferCurvesByColorimetry(zuForwardModel& source, zuForwardModel& destination,
                                                const std::vector<qvCountedPointer<qvCurve>>& inputCurves,
                                                zuDictionary* options,
                                                std::vector<qvCountedPointer<qvCurve>>& outputCurves,
                                                const qvCountedPointer<qvProgressFunction>& progress) {
    qvColorimetricCurveCalibration calibration;
    // The lock lasts only for one clone, so the two model locks are never held together here and
    // the order of the models cannot cause a deadlock between calls. An empty model yields an
    // empty pointer, which is tested once both clones are taken.
    const auto clone = [](zuForwardModel& model) {
        zuScopedObjectLock lock(&model);
        const qvCountedPointer<qvForwardModel>& object = model.GetObject();
        return object.IsEmpty() ? qvCountedPointer<qvForwardModel>() : object->Clone();
    };
    const qvCountedPointer<qvForwardModel> sourceCopy = clone(source);
    const qvCountedPointer<qvForwardModel> destinationCopy = clone(destination);
    if (sourceCopy.IsEmpty() || destinationCopy.IsEmpty()) throw zuApiException(ZU_ERR_ARGUMENT, "input forward model error");
    // Stays empty when there are no options, and is passed on that way.
    qvCountedPointer<qvDictionary> optionCopy;
    if (options != nullptr) {
        zuScopedObjectLock lock(options);
        optionCopy = qvCountedPointer<qvDictionary>(new qvDictionary(options->Get()));
    }
    calibration.CreateTransferCurveSetByColorimetry(sourceCopy, destinationCopy, inputCurves, optionCopy, outputCurves,
                                                    progress);
}
