/*
 * Turns the black of a source CMYK value into a destination black through a curve tabulated from
 * two forward models, then fits it into the range a solution manifold allows. SelectValue builds
 * the curve if needed, asks the virtual SuggestValue for the wanted black and clamps it; the ink
 * saver overrides both and raises the result by a share that depends on the target's lightness.
 * Select wraps the base class selection and may end with Refine, which runs the constraint
 * searches. The two constraint objects and the reference coordinate are shared state, written by
 * the setters and by Initialize. Accepting a new model clears the ready flag, so the next
 * SelectValue rebuilds the curve.
 */
#include "Separators/qvMaintainKSelection.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Utilities/qvException.h"

namespace {

// NaN passes through unchanged, since both comparisons are false for it.
double MaintainKClamp01(double x) { return x < 0.0 ? 0.0 : std::min(x, 1.0); }

// A device space that names no black colorant is still accepted: its channel 3 is then taken as
// black.
uint32_t MaintainKBlackOf(const qvForwardModel& model) {
    uint32_t k = 3;
    return model.m_DeviceSpace.FindColorant(qvColorantBlack, k) ? k : 3;
}

}  // namespace

qvMaintainKSelection::qvMaintainKSelection()
    : qv1DColorantSelection(),
      sourceBlackChannel(3),
      referenceValue(4),
      chromaticTolerance(0.0),
      initialized(false) {
    // Identity until Initialize runs. SuggestValue does not initialize by itself, so when called
    // early it works from the unmapped source black.
    blackCurve.SetKnots(std::vector<double>{0.0, 1.0}, std::vector<double>{0.0, 1.0});
}

qvMaintainKSelection::~qvMaintainKSelection() {}

void qvMaintainKSelection::SetSourceModel(const qvCountedPointer<qvForwardModel>& model) {
    // The old model goes before the checks, so a refused model leaves none set instead of the
    // previous one.
    sourceModel.Reset();
    if (model.IsEmpty()) throw qvArgumentInvalidException("Source model not specified", QV_HERE);
    if (model->GetNumChannels() != 4) throw qvArgumentInvalidException("Must be a 4-channel source model", QV_HERE);
    sourceBlackChannel = MaintainKBlackOf(*model);
    sourceModel = model;
    initialized = false;
}

void qvMaintainKSelection::SetDestinationModel(const qvCountedPointer<qvForwardModel>& model,
                                               const qvCountedPointer<qvPolytopeBounds>& deviceBounds) {
    destinationModel.Reset();
    if (model.IsEmpty()) throw qvArgumentInvalidException("Destination model not specified", QV_HERE);
    if (model->GetNumChannels() != 4)
        throw qvArgumentInvalidException("Must be a 4-channel destination model", QV_HERE);
    // Black is looked up separately in each model, so source and destination may keep it at
    // different channel positions.
    SetSelectedChannel(MaintainKBlackOf(*model));
    destinationModel = model;
    SetBounds(deviceBounds.IsEmpty()
                  ? qvCountedPointer<qvPolytopeBounds>(new qvPolytopeBounds(model->GetNumChannels()))
                  : deviceBounds);
    initialized = false;
}

bool qvMaintainKSelection::SourceHasDiscontinuities() const {
    return !sourceModel.IsEmpty() && sourceModel->m_DiscontinuityType == 1;
}

double qvMaintainKSelection::BoundsMaximum() const {
    if (bounds.IsEmpty() || selectedChannel >= bounds->maximum.size())
        throw qvArgumentOutOfRangeException("The bounds have no maximum for the selected channel", QV_HERE);
    return bounds->maximum[selectedChannel];
}

// Samples the lightness of black-only tints in both models, converts each source drop in lightness
// into a destination lightness, and reads the black that prints it from the inverted destination
// curve. It then passes channel, black limit and reference to the constraints that exist at that
// moment.
void qvMaintainKSelection::Initialize() {
    try {
        if (sourceModel.IsEmpty() || destinationModel.IsEmpty() || bounds.IsEmpty())
            throw qvArgumentInvalidException("Cannot initialize selection function", QV_HERE);
        qvDeviceCoord src(sourceModel->GetNumChannels());
        qvDeviceCoord dst(destinationModel->GetNumChannels());
        if (sourceBlackChannel >= src.GetNumChannels() || selectedChannel >= dst.GetNumChannels())
            throw qvArgumentInvalidException("Cannot initialize selection function", QV_HERE);
        double x0 = 0.0;
        if (SourceHasDiscontinuities() && selectedChannel < sourceModel->m_XDiscontinuities.GetNumChannels())
            x0 = sourceModel->m_XDiscontinuities[selectedChannel];
        std::vector<double> X, Ls, Ld;
        // Below the discontinuity the tint is taken as paper, L 100. The extra knot just before x0
        // keeps the jump steep instead of spreading it from 0 to x0. With x0 = 0.03 the knots are
        // 0, 0.029999, 0.03, 0.0397 and so on up to 1.
        if (x0 > 0.0) {
            X.push_back(0.0);
            Ls.push_back(100.0);
            Ld.push_back(100.0);
            if (x0 > 1e-6) {
                X.push_back(x0 - 1e-6);
                Ls.push_back(100.0);
                Ld.push_back(100.0);
            }
        }
        double previous = 100.0;
        qvLabTriple lab;
        for (uint32_t i = 0; i <= 100; ++i) {
            const double x = x0 + i * (1.0 - x0) / 100.0;
            X.push_back(x);
            src[sourceBlackChannel] = x;
            lab = qvLabTriple();
            sourceModel->Evaluate(src, lab);
            Ls.push_back(lab.L);
            dst[selectedChannel] = x;
            lab = qvLabTriple();
            destinationModel->Evaluate(dst, lab);
            // The lightness becomes the abscissa of the inverse curve, so a flat or rising stretch
            // is forced down by 0.001 per sample: 95.2 followed by 95.3 is stored as 95.2 and
            // 95.199. A negative lightness is stored as 0.
            const double y = lab.L < 0.0 ? 0.0 : std::min(lab.L, previous - 0.001);
            Ld.push_back(y);
            previous = y;
        }
        const double Ls0 = Ls.front(), Ls1 = Ls.back(), Ld0 = Ld.front(), Ld1 = Ld.back();
        qv1DLinearInterpolator A, B;
        A.SetKnots(X, Ls);
        // Lightness falls as black rises, so both lists are reversed to give the inverse curve its
        // knots in ascending order.
        std::vector<double> LdReversed(Ld.rbegin(), Ld.rend()), XReversed(X.rbegin(), X.rend());
        B.SetKnots(LdReversed, XReversed);
        const double kmax = BoundsMaximum();
        const double srcRange = Ls0 - Ls1;
        const double dstRange = Ld0 - Ld1;
        const double r = srcRange / dstRange;
        // The part of the source's lightness range that the destination can reach, at most 1.
        // Source 95 to 15 and destination 93 to 33 give ranges 80 and 60, r = 1.333 and m = 0.75.
        double m = 1.0 / r;
        m = m < 0.0 ? 0.0 : std::min(m, 1.0);
        if (!std::isfinite(m)) m = 0.0;
        std::vector<double> K;
        K.reserve(X.size());
        for (const double x : X) {
            // Dividing by dstRange and then r amounts to dividing by srcRange, so u is the drop as
            // a share of the source range. With ranges 80 and 60, a tint 20 below paper gives u =
            // 0.25; if SoftLimit leaves that unchanged, Lt lies 20 below the destination paper. A
            // source without any range gives 0/0, which becomes 0.
            double u = (Ls0 - A.Evaluate(x)) / dstRange / r;
            if (!std::isfinite(u)) u = 0.0;
            const double s = SoftLimit(u, m);
            const double Lt = Ld0 - s * srcRange;
            const double k = B.Evaluate(Lt);
            K.push_back(k < 0.0 ? 0.0 : std::min(k, kmax));
        }
        blackCurve.SetKnots(X, K);
        const double maxBlack = MaintainKClamp01(kmax);
        // The setters fill in neither the source black channel nor maximumBlack, and they leave
        // the ready flag alone. A constraint switched on after this point therefore gets them only
        // from another explicit Initialize.
        if (!pureBlackConstraint.IsEmpty()) {
            qv1DPureBlackColorantConstraint& c = *pureBlackConstraint;
            c.sourceBlackChannel = std::min(sourceBlackChannel, 3u);
            c.SetChannel(selectedChannel);
            c.maximumBlack = maxBlack;
            c.baseCoordinate = referenceValue;
            if (SourceHasDiscontinuities()) {
                c.chromaRamp = 0.01;
                c.solidBlackThreshold = 0.9;
            }
        }
        if (!pureChromaticConstraint.IsEmpty()) {
            qv1DPureChromaticColorantConstraint& c = *pureChromaticConstraint;
            c.sourceBlackChannel = std::min(sourceBlackChannel, 3u);
            c.SetChannel(selectedChannel);
            c.maximumBlack = maxBlack;
            c.baseCoordinate = referenceValue;
            if (SourceHasDiscontinuities()) {
                c.rampWidth = 0.01;
                c.rampStart = 0.01;
                c.solidThreshold = 0.9;
            }
        }
        initialized = true;
    } catch (const qvException& e) {
        // Keeps the code of the original error and nests it as the cause. Exceptions of other
        // types pass through unwrapped.
        throw qvException(e.GetCode(), "Unable to initialize black selection function", e, QV_HERE);
    }
}

// Repeated calls reuse one constraint, so it is added to the base class list once; the latest
// strict value wins.
void qvMaintainKSelection::SetPureBlack(const bool& strict) {
    if (pureBlackConstraint.IsEmpty()) {
        pureBlackConstraint = qvCountedPointer<qv1DPureBlackColorantConstraint>(new qv1DPureBlackColorantConstraint());
        AddConstraint(qvCountedPointer<qv1DColorantConstraint>(pureBlackConstraint));
    }
    pureBlackConstraint->blackFloor = strict;
    pureBlackConstraint->baseCoordinate = referenceValue;
    if (SourceHasDiscontinuities()) {
        pureBlackConstraint->chromaRamp = 0.01;
        pureBlackConstraint->solidBlackThreshold = 0.9;
    }
}

// The five chromatic switches below share this one object. Each sets its own flag and clears none
// of the others, so the rules accumulate.
qv1DPureChromaticColorantConstraint& qvMaintainKSelection::PureChromatic() {
    if (pureChromaticConstraint.IsEmpty()) {
        pureChromaticConstraint =
            qvCountedPointer<qv1DPureChromaticColorantConstraint>(new qv1DPureChromaticColorantConstraint());
        AddConstraint(qvCountedPointer<qv1DColorantConstraint>(pureChromaticConstraint));
    }
    return *pureChromaticConstraint;
}

namespace {

void MaintainKChromaticCommon(qv1DPureChromaticColorantConstraint& c, const qvDeviceCoord& reference,
                              bool discontinuities) {
    c.baseCoordinate = reference;
    if (discontinuities) {
        c.rampWidth = 0.01;
        c.rampStart = 0.01;
        c.solidThreshold = 0.9;
    }
}

}  // namespace

void qvMaintainKSelection::SetPureChromatic(const bool& strict) {
    qv1DPureChromaticColorantConstraint& c = PureChromatic();
    c.rampWidth = 0.2;
    // The start of the ramp stays within 0.01 to 0.2: a tolerance of 0 gives 0.01, one of 0.05 is
    // used as it is.
    c.rampStart = chromaticTolerance < 0.01 ? 0.01 : std::min(chromaticTolerance, 0.2);
    c.solidThreshold = 0.9;
    c.pureChromatic = true;
    c.pureChromaticStrict = strict;
    // Has to come last: for a source with discontinuities it replaces the ramp values set just
    // above with 0.01.
    MaintainKChromaticCommon(c, referenceValue, SourceHasDiscontinuities());
}

void qvMaintainKSelection::SetPureRichChromatic(const bool& strict) {
    qv1DPureChromaticColorantConstraint& c = PureChromatic();
    c.pureRichChromatic = true;
    c.pureRichChromaticStrict = strict;
    MaintainKChromaticCommon(c, referenceValue, SourceHasDiscontinuities());
}

void qvMaintainKSelection::SetNoAddBlack(const bool& strict) {
    qv1DPureChromaticColorantConstraint& c = PureChromatic();
    c.noAddBlack = true;
    c.noAddBlackStrict = strict;
    MaintainKChromaticCommon(c, referenceValue, SourceHasDiscontinuities());
}

void qvMaintainKSelection::SetPureYellow(const bool& strict) {
    qv1DPureChromaticColorantConstraint& c = PureChromatic();
    c.pureYellow = true;
    c.pureYellowStrict = strict;
    MaintainKChromaticCommon(c, referenceValue, SourceHasDiscontinuities());
}

void qvMaintainKSelection::SetMaintainBlack100() {
    qv1DPureChromaticColorantConstraint& c = PureChromatic();
    c.maintainBlack100 = true;
    MaintainKChromaticCommon(c, referenceValue, SourceHasDiscontinuities());
}

// The constraints hold their own copies of the reference, so a new value is passed on to those
// that exist; ones created later take it from referenceValue. No new Initialize is needed, as the
// curve does not depend on it.
void qvMaintainKSelection::SetMediaWhiteDeviceCoord(const qvDeviceCoord& value) {
    if (&value == &referenceValue) return;
    referenceValue = value;
    if (!pureBlackConstraint.IsEmpty()) pureBlackConstraint->baseCoordinate = value;
    if (!pureChromaticConstraint.IsEmpty()) pureChromaticConstraint->baseCoordinate = value;
}

bool qvMaintainKSelection::SuggestValue(const qvDeviceCoord& source, const qvLabTriple&, double& value, bool& keep) {
    if (sourceBlackChannel >= source.GetNumChannels())
        throw qvArgumentInvalidException("The source value has no black channel", QV_HERE);
    const double c = blackCurve.Evaluate(source[sourceBlackChannel]);
    const double ref = selectedChannel < referenceValue.GetNumChannels() ? referenceValue[selectedChannel] : 0.0;
    // Lays the mapped black over the black already in the reference: c = 0.5 on ref = 0.1 gives 1
    // - 0.5 * 0.9 = 0.55. With ref = 0 the result is c itself.
    value = 1.0 - (1.0 - c) * (1.0 - ref);
    keep = true;
    return true;
}

double qvMaintainKSelection::SelectValue(qvSolutionManifold& manifold, const qvDeviceCoord& source,
                                         qvInterval& range) {
    if (!initialized) Initialize();
    double lo = 0.0, hi = 0.0;
    manifold.colorantRanges.GetRange(selectedChannel, lo, hi);
    range.lower = lo;
    range.upper = hi;
    double k = 0.0;
    bool keep = false;
    // Only the value is used here; the keep flag is dropped. The call is virtual, so a derived
    // suggestion takes effect too.
    SuggestValue(source, manifold.targetColor, k, keep);
    double others = 0.0;
    for (uint32_t i = 0; i < source.GetNumChannels(); ++i)
        if (i != sourceBlackChannel) others += source[i];
    // A source with black ink alone ignores the curve and takes the top of the range, limited by
    // the bounds.
    if (others < 1e-6) k = hi < 0.0 ? 0.0 : std::min(hi, BoundsMaximum());
    // The manifold's range wins over the wish. For a range of 0.2 to 0.8, k = 0.1 gives 0.2, 0.5
    // stays and 0.9 gives 0.8.
    return lo > k ? lo : std::min(hi, k);
}

bool qvMaintainKSelection::Select(qvSolutionManifold& manifold, const qvDeviceCoord& source, qvDeviceCoord& d) {
    // The candidate is saved first because the base selection writes its result into d, and the
    // test below compares the two.
    entry = d;
    bool ok = qv1DColorantSelection::Select(manifold, source, d);
    // Applies when the incoming candidate broke the total ink limit, the selected one keeps it,
    // and black moved by less than 0.01 between them.
    if (selectedChannel < d.GetNumChannels() && selectedChannel < entry.GetNumChannels() &&
        !tacConstraint.IsSatisfied(manifold.targetColor, source, entry) &&
        tacConstraint.IsSatisfied(manifold.targetColor, source, d) &&
        std::fabs(d[selectedChannel] - entry[selectedChannel]) < 0.01)
        tacConstraint.ApproachLimit(entry, d);
    // Refine replaces the verdict of the base selection, and here it returns true.
    if (refine) ok = Refine(manifold, source, d);
    return ok;
}

// Total ink is reduced first, so the searches start from that result. The pure-chromatic search
// runs last and has the final say on d.
bool qvMaintainKSelection::Refine(qvSolutionManifold& manifold, const qvDeviceCoord& source, qvDeviceCoord& d) {
    if (!tacConstraint.IsSatisfied(manifold.targetColor, source, d)) tacConstraint.ReduceToTAC(manifold, d);
    if (!pureBlackConstraint.IsEmpty()) pureBlackConstraint->SeparateBySearch(manifold, source, d);
    if (!pureChromaticConstraint.IsEmpty()) pureChromaticConstraint->SeparateBySearch(manifold, source, d);
    return true;
}

bool qvMaintainKSelection::IsFeasible(const qvLabTriple& target, const qvDeviceCoord& source,
                                      const qvDeviceCoord& candidate) {
    bool ok = qv1DColorantSelection::IsFeasible(target, source, candidate);
    // The constraint stands before ok, so it is evaluated even when an earlier check has already
    // failed.
    if (!pureBlackConstraint.IsEmpty()) ok = pureBlackConstraint->IsSatisfied(target, source, candidate) && ok;
    if (!pureChromaticConstraint.IsEmpty())
        ok = pureChromaticConstraint->IsSatisfied(target, source, candidate) && ok;
    return ok;
}

// A negative richBlackDarkness marks it as not yet computed; SelectValue fills it in on first use.
qvInkSaverSelection::qvInkSaverSelection()
    : qvMaintainKSelection(), blackStrength(0.5), blackStart(0.0), richBlackDarkness(-1.0), richBlack(4) {}

qvInkSaverSelection::~qvInkSaverSelection() {}

bool qvInkSaverSelection::SuggestValue(const qvDeviceCoord& source, const qvLabTriple& target, double& value,
                                       bool& keep) {
    const bool result = qvMaintainKSelection::SuggestValue(source, target, value, keep);
    // Any strength or start other than 0 lets SelectValue move black above the suggestion, so the
    // value is then not marked as one to keep.
    keep = blackStrength == 0.0 && blackStart == 0.0;
    return result;
}

void qvInkSaverSelection::SetPureChromatic(const bool& strict) { qvMaintainKSelection::SetPureChromatic(strict); }

void qvInkSaverSelection::SetPureChromaticWithTolerance(const bool& strict, const double& tolerance) {
    // Set before the call below, which derives the ramp start from it. The tolerance stays in
    // force for later plain SetPureChromatic calls.
    chromaticTolerance = tolerance < 0.0 ? 0.0 : std::min(tolerance, 0.1);
    qvMaintainKSelection::SetPureChromatic(strict);
}

// Returns 0 for strength 0 and the square root of S from darkness 0.95 on, for starts below that.
// For S = 0.5, B = 0, t = 0.475: v = 0.5, w = 0.875, F = 0.984, raised to 0.992, and the share is
// 0.70.
double qvInkSaverSelection::SavingShare(double t, double S, double B) {
    const double v = MaintainKClamp01((t - B) / (0.95 - B));
    // Equals 1 - (1 - v)^3, a rise that is steep at first and flattens towards 1.
    const double w = v * v * v - 3.0 * v * v + 3.0 * v;
    const double P = 1.0 - 5.0 * B < 0.0 ? 1.0 : std::min(1.0, 1.0 - 5.0 * B) + 1.0;
    const double Q = MaintainKClamp01(5.0 * B);
    // A cubic from 0 to 1 in w with slope P at the start and Q at the end. B = 0 gives P = 2 and Q
    // = 0, hence 1 - (1 - w)^2; from B = 0.2 on both are 1 and F is w.
    double F = P * w + (3.0 - 2.0 * P - Q) * w * w + (P + Q - 2.0) * w * w * w;
    // With start 0 even the lightest colours get a share: at t = 0 F becomes S, so S = 0.5 returns
    // about 0.35.
    if (B == 0.0) F = 1.0 - (1.0 - F) * (1.0 - S);
    return std::sqrt(S) * F;
}

double qvInkSaverSelection::SelectValue(qvSolutionManifold& manifold, const qvDeviceCoord& source,
                                        qvInterval& range) {
    const double k0 = qvMaintainKSelection::SelectValue(manifold, source, range);
    double lo = 0.0, hi = 0.0;
    manifold.colorantRanges.GetRange(selectedChannel, lo, hi);
    const double kmax = BoundsMaximum();
    // The range is narrowed to start at the maintained black, so saving can only add black. When
    // the manifold's upper end lies below that, both ends coincide and nothing is added.
    const double lo2 = lo > k0 ? lo : std::min(kmax, k0);
    const double hi2 = lo2 > hi ? lo2 : std::min(kmax, hi);
    range.lower = lo2;
    range.upper = hi2;
    if (richBlackDarkness < 0.0) {
        const qvCountedPointer<qvForwardModel>& model = manifold.GetForwardModel();
        if (model.IsEmpty()) throw qvArgumentNullException("The manifold has no forward model", QV_HERE);
        richBlack = qvDeviceCoord(model->GetNumChannels());
        // The reference for full darkness is solid black over 0.7 of each other colorant. It is
        // evaluated once and kept while the result is not negative.
        for (uint32_t c = 0; c < richBlack.GetNumChannels(); ++c) richBlack[c] = 0.7;
        if (selectedChannel < richBlack.GetNumChannels()) richBlack[selectedChannel] = 1.0;
        qvLabTriple lab;
        model->Evaluate(richBlack, lab);
        richBlackDarkness = 1.0 - lab.L / 100.0;
    }
    const double L = manifold.targetColor.L;
    // Darkness relative to that rich black: if it has L = 10, its darkness is 0.9 and a target of
    // L = 55 gives t = 0.5. A darkness of 0 or less would make the division meaningless, so any
    // target below L 100 then counts as fully dark.
    const double t = richBlackDarkness > 0.0 ? MaintainKClamp01((100.0 - L) / (100.0 * richBlackDarkness))
                                             : (L < 100.0 ? 1.0 : 0.0);
    // With lo2 = 0.3, hi2 = 0.8 and a share of 0.70 the black is 0.65.
    return lo2 + (hi2 - lo2) * SavingShare(t, blackStrength, blackStart);
}
