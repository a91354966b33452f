/*
 * Builds the black curve of the neutral axis for a four-channel model. A continuation first finds
 * the least and greatest black at 501 lightnesses, from which InitializeSteps derives the usable
 * extent and the indices that the later steps share. BuildBlackCurve then shapes a black ramp
 * under the greatest black, separates 33 neutrals with that black held fixed, lets RefineDarkEnd
 * rework the dark rows, and resamples the black row into blackCurve. SetForwardModel has to come
 * before InitializeNeutralAxis, which runs these stages in order. Positions run from 0 at white
 * towards the dark end.
 */
#include "Separators/qvGCRNeutralAxisCurve.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Interpolation/qv1DHermiteInterpolator.h"
#include "Minimization/qvParameterVector.h"
#include "Utilities/qvException.h"

namespace {

double GCRNeutralAxisClamp01(double x) { return x < 0.0 ? 0.0 : std::min(x, 1.0); }

// The ink-limit factor of the channels outside `held`: 1 when nothing is to
// scale (a zero or negative denominator leaves the channels as they are).
double GCRNeutralAxisInkFactor(double tac, double held, double total) {
    // With a limit of 3, a total of 3.5 and 1 held, the rest is 2.5 and the factor (3 - 1) / 2.5 =
    // 0.8, which brings the total to 3. If the held part alone exceeds the limit, the factor is 0.
    const double rest = total - held;
    if (!(rest > 0.0)) return 1.0;
    return GCRNeutralAxisClamp01((tac - held) / rest);
}

// n parameters at 0, bounded to [0, 1], black bounded to [0, blackMax].
qvParameterVector GCRNeutralAxisTemplate(uint32_t n, uint32_t black, double blackMax) {
    qvParameterVector pv(n);
    for (uint32_t c = 0; c < n; ++c) pv.SetParameter(c, 0.0, qvParameterBounded, 0.0, c == black ? blackMax : 1.0);
    return pv;
}

// Restores the search's Powell retry on every exit.
struct GCRNeutralAxisPowellGuard {
    qvSearchBasedSeparator& separator;
    bool saved;
    ~GCRNeutralAxisPowellGuard() { separator.retryWithPowell = saved; }
};

}  // namespace

qvGCRNeutralAxisCurve::qvGCRNeutralAxisCurve()
    : settings(),
      trace(false),
      initialized(false),
      extent(0.0),
      uIndx0(0),
      uIndx1(0),
      uIndx2(0),
      blackCurve(),
      forwardModel(),
      blackChannel(3) {}

qvGCRNeutralAxisCurve::~qvGCRNeutralAxisCurve() {}

void qvGCRNeutralAxisCurve::SetForwardModel(const qvCountedPointer<qvForwardModel>& model) {
    // The old model is dropped before the checks, so a rejected one leaves the object without a
    // model instead of with the previous one.
    forwardModel.Reset();
    continuationMethod.Reset();
    if (model.IsEmpty()) throw qvArgumentInvalidException("Forward model not specified", QV_HERE);
    if (model->GetNumChannels() != 4)
        throw qvArgumentInvalidException("Must be a 4-channel forward model", QV_HERE);
    uint32_t k = 3;
    // Channel 3 is taken as black when the device space reports no black colorant.
    blackChannel = model->m_DeviceSpace.FindColorant(qvColorantBlack, k) ? k : 3;
    forwardModel = model;
    continuationMethod = qvCountedPointer<qv1DContinuation>(new qv1DContinuation());
    continuationMethod->SetForwardModel(model);
    separator = qvCountedPointer<qvSearchBasedSeparator>(new qvSearchBasedSeparator(model, false));
    qvParameterVector pv(4);
    for (uint32_t c = 0; c < 4; ++c) pv.SetParameter(c, 0.0, qvParameterBounded, 0.0, 1.0);
    separator->SetParameterVector(pv);
    initialized = false;
}

double qvGCRNeutralAxisCurve::EvaluateStartRamp(const double& x, const double& s) {
    // A quadratic that is 0 at x = s and 1 at x = 1, where its slope is 1; s = 0 gives x itself.
    // For s = 0.5 and x = 0.75 it gives 0.15625 / 0.25 = 0.625. s must stay below 1 because of the
    // divisor.
    const double r = (x - (x * x - x * s + 1.0) * s) / ((1.0 - s) * (1.0 - s));
    if (r < 0.0) return 0.0;
    return std::min(r, 1.0);
}

void qvGCRNeutralAxisCurve::SmoothSamples(std::vector<double>& values, uint32_t width) {
    const size_t n = values.size();
    if (n < 4) return;
    // Each pass is a three-point mean, so width 3 means one pass, 7 five and 11 nine. The first
    // and last samples keep their values, which lets callers rely on fixed end points.
    const uint32_t passes = std::max(width, 3u) - 2;
    std::vector<double> old(n);
    for (uint32_t p = 0; p < passes; ++p) {
        // The means need the values of the previous pass; averaging in place would mix in
        // neighbours already smoothed.
        old = values;
        for (size_t i = 1; i + 1 < n; ++i) values[i] = (old[i - 1] + old[i] + old[i + 1]) / 3.0;
    }
}

void qvGCRNeutralAxisCurve::SampleNeutralAxis() {
    extent = 1.0;
    // White is entered with zero black and is not solved; the loop adds the 500 darker positions,
    // so i = 250 stands for lightness 50.
    positions.assign(1, 0.0);
    minimumBlack.assign(1, 0.0);
    maximumBlack.assign(1, 0.0);
    for (uint32_t i = 1; i <= 500; ++i) {
        const double t = i / 500.0;
        const qvLabTriple target{(1.0 - t) * 100.0, 0.0, 0.0};
        continuationMethod->Solve(target);
        const qvCountedPointer<qvSolutionManifold>& manifold = continuationMethod->GetSolutionManifold();
        if (manifold.IsEmpty()) throw qvInvalidOperationException("The continuation gave no manifold", QV_HERE);
        double kmin = 0.0, kmax = 0.0;
        manifold->colorantRanges.GetRange(blackChannel, kmin, kmax);
        positions.push_back(t);
        minimumBlack.push_back(kmin);
        // A running maximum keeps this row from falling, as the inverse built from it later needs:
        // 0.30, 0.28, 0.35 become 0.30, 0.30, 0.35.
        maximumBlack.push_back(std::max(maximumBlack.back(), std::min(kmax, 1.0)));
    }
    InitializeSteps();
}

void qvGCRNeutralAxisCurve::InitializeSteps() {
    const uint32_t count = uint32_t(minimumBlack.size());
    // The count serves as "not found" and is capped to the last index, 500. Otherwise the axis
    // ends at the first sample whose least black reaches BlackMax, within a small tolerance.
    uint32_t i2 = count;
    for (uint32_t i = 0; i < count; ++i)
        if (minimumBlack[i] > settings.BlackMax - 0.00001) {
            i2 = i;
            break;
        }
    uIndx2 = std::min(i2, 500u);
    uint32_t i0 = 0;
    for (uint32_t i = 0; i < count; ++i)
        if (minimumBlack[i] < 0.0001) i0 = i;
    uIndx0 = std::min(i0, uIndx2);
    for (uint32_t i = 0; i < uIndx0; ++i) minimumBlack[i] = 0.0;
    uint32_t i1 = count;
    for (uint32_t i = 0; i < count; ++i)
        if (maximumBlack[i] > 0.9999) {
            i1 = i;
            break;
        }
    uIndx1 = std::min(i1, uIndx2);
    for (uint32_t i = uIndx1; i < count; ++i) maximumBlack[i] = 1.0;
    // The least black did not reach BlackMax before the last sample, so the axis is cut where that
    // black stops rising by at least 0.0001 per sample, looking from uIndx1 on.
    if (uIndx2 == 500) {
        uint32_t k = 501;
        for (uint32_t j = uIndx1; j < count; ++j) {
            const double step = j == 0 ? minimumBlack[0] : minimumBlack[j] - minimumBlack[j - 1];
            if (step < 0.0001) {
                k = j;
                break;
            }
        }
        uIndx2 = std::min(k, 500u);
    }
    // An end index of 450 gives an extent of 0.9, so the darkest neutral used has lightness 10.
    extent = positions[uIndx2];
    if (trace) {
        std::printf("uIndx2 = %d, uIndx0 = %d, uIndx1 = %d\n", int(uIndx2), int(uIndx0), int(uIndx1));
        for (uint32_t i = 0; i < count; ++i)
            std::printf("\t%.4f\t%9.5f\t%f\t%f\n", positions[i], (1.0 - extent * positions[i]) * 100.0,
                        minimumBlack[i], maximumBlack[i]);
        std::fflush(stdout);
    }
}

void qvGCRNeutralAxisCurve::InitializeNeutralAxis() {
    if (initialized) return;
    try {
        if (forwardModel.IsEmpty() || continuationMethod.IsEmpty() || separator.IsEmpty())
            throw qvArgumentInvalidException("A forward model is required to initialize the neutral axis",
                                             QV_HERE);
        if (positions.empty()) SampleNeutralAxis();
        if (uIndx2 != 0) {
            BuildBlackCurve();
        } else {
            // The axis has no length, so the curve is zero black throughout; BuildBlackCurve would
            // have to divide by a zero extent.
            blackCurve.SetKnots(std::vector<double>{0.0, 0.0}, 0.0, 1.0);
        }
    } catch (const qvException& e) {
        throw qvException(e.GetCode(), "Unable to initialize black selection function", e, QV_HERE);
    }
    // Set only after success, so a call that threw can be repeated.
    initialized = true;
}

void qvGCRNeutralAxisCurve::BuildBlackCurve() {
    if (separator.IsEmpty() || forwardModel.IsEmpty())
        throw qvArgumentInvalidException("A forward model is required to initialize the neutral axis", QV_HERE);
    if (uIndx2 == 0 || uIndx2 >= positions.size() || uIndx1 > uIndx2 || !(extent > 0.0))
        throw qvInvalidOperationException("The neutral axis has not been sampled", QV_HERE);
    GCRNeutralAxisPowellGuard guard{*separator, separator->retryWithPowell};
    separator->retryWithPowell = true;

    const uint32_t n = forwardModel->GetNumChannels();
    const uint32_t black = blackChannel;
    const double blackMax = settings.BlackMax;
    const double strength = settings.BlackStrength;

    std::vector<double> P(positions), Kmax(maximumBlack);
    {
        // Only the part up to uIndx1 is smoothed. Its last sample stays at 1, so it still joins
        // the flat stretch behind it.
        std::vector<double> head(Kmax.begin(), Kmax.begin() + uIndx1 + 1);
        SmoothSamples(head, 7);
        std::copy(head.begin(), head.end(), Kmax.begin());
    }
    P.resize(uIndx2 + 1);
    Kmax.resize(uIndx2 + 1);
    // Positions now run from 0 to 1 over the usable axis: with an extent of 0.9, 0.45 becomes 0.5.
    for (double& p : P) p /= extent;
    qv1DLinearInterpolator kmaxCurve;
    kmaxCurve.SetKnots(P, Kmax);

    std::vector<double> invK{Kmax[uIndx1]}, invP{P[uIndx1]};
    for (int32_t j = int32_t(uIndx1) - 1; j >= 0; --j)
        if (Kmax[j] < invK.back()) {
            invK.push_back(Kmax[j]);
            invP.push_back(P[j]);
        }
    std::reverse(invK.begin(), invK.end());
    std::reverse(invP.begin(), invP.end());
    qv1DLinearInterpolator inverse;
    inverse.SetKnots(invK, invP);

    const double b = settings.BlackStart < 0.005 ? 0.005 : std::min(settings.BlackStart, 1.0);
    const double t0 = inverse.Evaluate(b);
    // A larger exponent holds black back for longer. Strength 1 with BlackStart 0 gives 1, a plain
    // ramp; strength 0.5 gives about 2.17 whatever BlackStart is.
    const double p = 5.0 - 4.0 * std::sqrt(strength - (strength - 0.5) * settings.BlackStart);

    std::vector<double> A(101), B(101);
    for (uint32_t u = 0; u <= 100; ++u) {
        const double x = u / 100.0;
        A[u] = kmaxCurve.Evaluate(x);
        const double r = EvaluateStartRamp(x, t0);
        // Both terms run from 0 to 1, so the mix does too. For p = 2 and r = 0.5 it is 0.9 * 0.25
        // + 0.1 * 0.293, about 0.254.
        B[u] = 0.9 * std::pow(r, p) + 0.1 * (1.0 - std::pow(1.0 - r, 1.0 / p));
    }
    SmoothSamples(A, 11);
    SmoothSamples(B, 11);
    qv1DLinearInterpolator resampled, shape;
    resampled.SetKnots(A, 0.0, 1.0);
    shape.SetKnots(B, 0.0, 1.0);
    const auto g = [&](double x) {
        if (blackMax < 1e-8) return 0.0;
        double v = GCRNeutralAxisClamp01(resampled.Evaluate(shape.Evaluate(x)));
        if (blackMax < 0.99999999) {
            const double a = 1.0 / std::min(blackMax, 1.0) - 1.0;
            // Compresses the curve so that full black lands on blackMax while light values hardly
            // change: for blackMax 0.5, a is 1, so 1 becomes 0.5 and 0.2 becomes about 0.192. The
            // test above keeps a from being zero in 1 / a.
            v = v / (a * std::pow(v, 1.0 / a + 1.0) + 1.0);
        }
        return v;
    };

    qv1DHermiteInterpolator hermite;
    hermite.SetNoOvershoot(true);
    {
        std::vector<double> x, y;
        for (uint32_t u = 0; u <= 99; ++u) {
            x.push_back(u / 100.0);
            y.push_back(g(u / 100.0));
            // The first value above 0.25 is the last knot taken from g; from there a single smooth
            // span leads to blackMax at 1.
            if (y.back() > 0.25) break;
        }
        x.push_back(1.0);
        y.push_back(blackMax);
        hermite.SetKnots(x, y);
    }
    if (strength > 0.8) {
        // High strength brings back the detail of g that the long span left out: strength 0.9
        // mixes half and half, and 1 follows g at the sampled positions.
        const double w = GCRNeutralAxisClamp01((strength - 0.8) / 0.2);
        std::vector<double> x, y;
        for (uint32_t u = 0; u <= 99; ++u) {
            const double xu = u / 100.0;
            const double h = hermite.Evaluate(xu);
            x.push_back(xu);
            y.push_back(h + w * (g(xu) - h));
        }
        x.push_back(1.0);
        y.push_back(blackMax);
        qv1DHermiteInterpolator blended;
        blended.SetNoOvershoot(true);
        blended.SetKnots(x, y);
        hermite = blended;
    }

    separationGrid.clear();
    for (uint32_t i = 0; i <= 32; ++i) separationGrid.push_back(std::min(i * 0.03125, 1.0));
    const qvParameterVector tmpl = GCRNeutralAxisTemplate(n, black, blackMax);
    neutralSeparations.assign(n, std::vector<double>());
    qvDeviceCoord d(n);
    for (const double t : separationGrid) {
        const qvLabTriple target{(1.0 - t * extent) * 100.0, 0.0, 0.0};
        d[black] = hermite.Evaluate(t);
        qvParameterVector pv(tmpl);
        pv.SetParameter(black, d[black], qvParameterFixed, 0.0, blackMax);
        // d still holds the result of the previous, lighter neutral, so each search starts close
        // to its solution; the grid has to be walked in order.
        pv.SetValues(d.GetCoords());
        separator->SetParameterVector(pv);
        separator->Separate(target, d);
        double s = 0.0;
        for (uint32_t c = 0; c < n; ++c) s += d[c];
        const double f = GCRNeutralAxisInkFactor(settings.TAC, d[black], s);
        for (uint32_t c = 0; c < n; ++c)
            if (c != black) d[c] *= f;
        for (uint32_t c = 0; c < n; ++c) neutralSeparations[c].push_back(d[c]);
    }
    // This may change the black row as well, so the final curve has to be read from
    // neutralSeparations afterwards, not from hermite.
    RefineDarkEnd(separationGrid, neutralSeparations);

    qv1DHermiteInterpolator final;
    final.SetNoOvershoot(true);
    final.SetKnots(separationGrid, neutralSeparations[black]);
    std::vector<double> knots(101);
    for (uint32_t u = 0; u <= 100; ++u) knots[u] = final.Evaluate(u / 100.0);
    blackCurve.SetKnots(knots, 0.0, 1.0);
}

void qvGCRNeutralAxisCurve::RefineDarkEnd(const std::vector<double>& T, std::vector<std::vector<double>>& V) {
    if (separator.IsEmpty() || forwardModel.IsEmpty())
        throw qvArgumentInvalidException("A forward model is required to initialize the neutral axis", QV_HERE);
    const uint32_t n = forwardModel->GetNumChannels();
    const uint32_t black = blackChannel;
    const int32_t N = int32_t(T.size());
    if (n != 4 || V.size() != n || N < 2)
        throw qvArgumentInvalidException("The neutral separations need one row per channel", QV_HERE);
    for (const std::vector<double>& row : V)
        if (int32_t(row.size()) != N)
            throw qvArgumentInvalidException("The neutral separations need one value per position", QV_HERE);
    const double tac = settings.TAC;
    const double strength = settings.BlackStrength;
    const qvParameterVector tmpl = GCRNeutralAxisTemplate(n, black, settings.BlackMax);

    int32_t firstBlack = N;
    for (int32_t i = 0; i < N; ++i)
        if (V[black][i] > 0.01) {
            firstBlack = i;
            break;
        }
    // The rework starts one position before black sets in. Without any black above 0.01 this is
    // the last position, and the method returns below with V unchanged.
    const int32_t kStart = std::max(firstBlack - 1, 0);

    int32_t e = N - 1;
    for (uint32_t c = 0; c < 3; ++c) {
        std::vector<double> steps(N);
        for (int32_t j = 0; j < N; ++j) steps[j] = j == 0 ? V[c][0] : V[c][j] - V[c][j - 1];
        SmoothSamples(steps, 3);
        int32_t k = N;
        for (int32_t j = kStart; j < N; ++j)
            if (steps[j] < -0.002) {
                k = j;
                break;
            }
        // Stops two positions before the first marked fall among the three channels: a fall at 20
        // gives 18. The nearest to white of the three results wins, but not one before kStart.
        e = std::max(kStart, std::min(e, k - 2));
    }

    std::vector<double> m(n, 0.0);
    // The largest of the last three values is the end target, so a dip at the very end does not
    // lower it.
    for (uint32_t c = 0; c < 3; ++c)
        for (int32_t j = std::max(0, N - 3); j < N; ++j) m[c] = std::max(m[c], V[c][j]);
    {
        double sum = 0.0;
        for (uint32_t c = 0; c < n; ++c) sum += m[c];
        const double f = GCRNeutralAxisInkFactor(tac, m[black], sum);
        for (uint32_t c = 0; c < n; ++c) m[c] *= f;
        m[black] = V[black][N - 1];
    }

    int32_t j0;
    if (e == kStart) {
        j0 = kStart;
    } else {
        j0 = e;
        for (uint32_t c = 0; c < 3; ++c) {
            int32_t k = e;
            for (int32_t j = kStart; j < e; ++j)
                if (V[c][j] > m[c]) {
                    // The join has to lie before a channel exceeds its end target; otherwise its
                    // replacement curve would have to come down again.
                    k = j;
                    break;
                }
            j0 = std::max(kStart, std::min(j0, k - 1));
        }
    }
    j0 = std::max(kStart, std::min(j0, e - 3));
    if (j0 >= N - 1) return;

    std::vector<double> p0(n), p1(n), s0(n), s1(n);
    for (uint32_t c = 0; c < n; ++c) {
        qv1DHermiteInterpolator curve;
        curve.SetNoOvershoot(true);
        curve.SetKnots(T, V[c]);
        const double h = curve.Evaluate(T[j0] - 0.01);
        p0[c] = V[c][j0];
        p1[c] = m[c];
        // The slope is measured over 0.01 and rescaled to the unit length of the replaced stretch:
        // a rise of 0.004 before T = 0.75 gives 0.4 * 0.25 = 0.1. At strength 1 the end slope
        // makes the cubic term vanish, leaving a parabola.
        s0[c] = (p0[c] - h) * (1.0 - T[j0]) / 0.01;
        s1[c] = (2.0 * (p1[c] - p0[c]) - s0[c]) * strength;
    }
    // From here m holds the row at the join, the first row of each trial, so that trials[i - j0]
    // belongs to position i.
    for (uint32_t c = 0; c < n; ++c) m[c] = V[c][j0];

    double best = -999.0;
    uint32_t bestChannel = 0;
    qvDeviceCoord d(n);
    for (uint32_t c = 0; c < 3; ++c) {
        std::vector<std::vector<double>> trials{m};
        for (int32_t i = j0 + 1; i < N; ++i) {
            const double u = GCRNeutralAxisClamp01((T[i] - T[j0]) / (1.0 - T[j0]));
            const double delta = p1[c] - p0[c];
            d[c] = p0[c] + s0[c] * u + (3.0 * delta - 2.0 * s0[c] - s1[c]) * u * u +
                   (s0[c] + s1[c] - 2.0 * delta) * u * u * u;
            const qvLabTriple target{(1.0 - T[i] * extent) * 100.0, 0.0, 0.0};
            qvParameterVector pv(tmpl);
            // Each trial fixes one channel on its cubic and lets the search find the other two and
            // black for the neutral.
            pv.SetParameter(c, d[c], qvParameterFixed, 0.0, 1.0);
            pv.SetValues(d.GetCoords());
            separator->SetParameterVector(pv);
            separator->Separate(target, d);
            trials.push_back(d.GetCoords());
        }
        double score = 999.0;
        const uint32_t partners[2] = {(c + 1) % 3, (c + 2) % 3};
        // The score is the smallest step of the two searched channels: a trial whose worst step is
        // -0.01 beats one with -0.04, so the channel that leaves its partners the least falling
        // wins.
        for (size_t j = 0; j + 1 < trials.size(); ++j)
            for (const uint32_t q : partners) score = std::min(score, trials[j + 1][q] - trials[j][q]);
        score = std::max(score, -999.0);
        if (score > best) {
            const double w = GCRNeutralAxisClamp01((strength - 0.75) * 4.0);
            for (int32_t i = j0 + 1; i < N; ++i)
                for (uint32_t ch = 0; ch < n; ++ch)
                    V[ch][i] = w * V[ch][i] + (1.0 - w) * trials[i - j0][ch];
            best = score;
            bestChannel = c;
        }
    }
    for (uint32_t c = 0; c < 3; ++c) SmoothSamples(V[c], 3);
    const uint32_t partners[2] = {(bestChannel + 1) % 3, (bestChannel + 2) % 3};
    for (int32_t i = 0; i < N; ++i) {
        const double s = V[bestChannel][i] + V[black][i];
        double total = 0.0;
        for (uint32_t c = 0; c < n; ++c) total += V[c][i];
        // Mixing and smoothing can raise the sums, so the ink limit is applied again at each
        // position. The chosen channel and black are held, and only the two partners give way.
        const double f = GCRNeutralAxisInkFactor(tac, s, total);
        for (const uint32_t q : partners) V[q][i] *= f;
    }
}
