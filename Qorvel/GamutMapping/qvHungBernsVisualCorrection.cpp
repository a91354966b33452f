/*
 * Turns the hue of Lab colours by an amount interpolated from a table of constant-hue lines, and
 * undoes that turn by a numerical search. Initialize reduces the table to one cyclic shift
 * function per chroma step, and InverseCorrect blends the two functions around a colour's chroma.
 * Correct stores its target, then lets the minimiser call back into SumOfSquares and Residuals,
 * which run InverseCorrect on each candidate. The target and search members are therefore shared
 * state between Correct and those callbacks, and Initialize must have run before either direction
 * is used.
 */
#include "GamutMapping/qvHungBernsVisualCorrection.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ColorSpaces/qvColorPersistence.h"
#include "GamutMapping/qvVisualCorrectionFactory.h"
#include "Utilities/qvException.h"
#include "Utilities/qvLogger.h"

namespace {

constexpr double kHungBernsChromaLimit = 190.0;
constexpr double kHungBernsChromaStep = 5.0;
constexpr double kHungBernsDegreesPerTurn = 360.0;
// The radians per turn of the published correction (not 2 pi).
constexpr double kHungBernsRadiansPerTurn = 6.28318;
constexpr double kHungBernsObjectiveScale = 1000.0;
constexpr double kHungBernsBound = 185.0;
// Steps of 5 from 0 to 190 give 190 / 5 + 1 = 39 functions; the three numbers must be changed
// together.
constexpr uint32_t kHungBernsShiftCount = 39;
// The objective above which a search missed: 0.01 left in a* and b*.

qvVisualCorrectionPtr HungBernsVisualCorrectionCreate(const qvDictionary& dictionary) {
    return qvVisualCorrectionPtr(new qvHungBernsVisualCorrection(dictionary));
}

// The comma expression registers the creator while statics are initialised and then yields true.
// The order of that step against statics in other source files is not defined by the language.
const bool kHungBernsVisualCorrectionRegistered =
    (qvVisualCorrectionFactory::RegisterCreator(qvVisualCorrection::kHungBernsCode,
                                                &HungBernsVisualCorrectionCreate),
     true);

}  // namespace

// Per line: chroma 0, C2, C3, C4, C5, 190 and the hues h1 (= h2), h2, h3, h4, h5, h6.
#define QV_HB_LINE(h1, c2, c3, h3, c4, h4, c5, h5, h6) \
    {{0.0, c2, c3, c4, c5, 190.0}, {h1, h1, h3, h4, h5, h6}}
// Rows run in ascending hue at zero chroma, the order in which Initialize passes them on as knots.
// The first two hues of a row are equal, so a line starts to bend only beyond its C2.
const qvHungBernsVisualCorrection::HueLine
    qvHungBernsVisualCorrection::kHueLines[qvHungBernsVisualCorrection::kLineCount] = {
        QV_HB_LINE(39.9623056965, 26.2410685869, 51.5864660351, 41.3214543562, 76.1233520657,
                   43.7893401579, 107.9770530847, 47.4894245937, 54.0894550765),
        QV_HB_LINE(85.3160598978, 17.327501444, 36.3195079018, 79.5104459324, 59.2068114692,
                   79.1876798758, 90.587878924, 78.4448819995, 77.7118494689),
        QV_HB_LINE(114.0731942064, 19.8186802137, 40.5709336219, 108.1602422499, 65.7175197286,
                   106.2305179695, 102.2674670764, 102.2919465924, 99.0479519417),
        QV_HB_LINE(133.5634669742, 23.239593957, 46.9346991455, 127.0673891568, 73.8146533706,
                   123.5073733686, 109.3442084179, 119.396415308, 115.8075028516),
        QV_HB_LINE(147.6819191051, 29.9761793824, 60.980630031, 142.4531084062, 94.7799337405,
                   140.3394004447, 133.0683133084, 139.8799278848, 139.539169031),
        QV_HB_LINE(167.9803764157, 17.1309511061, 34.851648746, 171.9958948471, 53.0788809514,
                   173.6315909626, 73.2977417017, 172.6828085912, 171.1542536659),
        QV_HB_LINE(200.3037075586, 12.3424695673, 25.1924961075, 201.9410299362, 38.5507480711,
                   202.7412529764, 53.7780855489, 200.3414701161, 196.0097143088),
        QV_HB_LINE(241.8121472474, 12.2903086505, 24.2930859957, 237.0768771749, 36.254649396,
                   236.8673884726, 47.6659654371, 242.8512909527, 256.4307085421),
        QV_HB_LINE(274.1105872873, 21.971675664, 43.7146729303, 279.3208420506, 69.1126209905,
                   291.6580760688, 116.6400476386, 303.0536828681, 309.0728419608),
        QV_HB_LINE(277.0, 20.0, 43.0, 281.799801, 75.0, 295.51870199999996, 125.0, 305.427523,
                   309.875888),
        QV_HB_LINE(295.0, 20.0, 50.0, 299.026004, 75.0, 305.554007, 125.0, 310.572759,
                   312.571169),
        QV_HB_LINE(315.0, 20.0, 50.0, 316.76885, 75.0, 316.643236, 125.0, 317.423022,
                   317.84925899999996),
        QV_HB_LINE(317.4810300274, 24.738467319, 50.4642824117, 318.8781863845, 75.4677288871,
                   318.0617185605, 104.1176096192, 318.23586081729997, 318.5241388688),
        QV_HB_LINE(330.0873564878, 24.3148797789, 48.3612797889, 332.1829058223, 72.7676818282,
                   332.5375041229, 99.3135850239, 329.7263716222, 326.0750547898),
        QV_HB_LINE(350.7323449483, 22.2997145802, 44.3593538313, 347.3450630876, 63.6782408897,
                   349.5161246126, 81.3212031557, 351.4468204274, 355.4103323525),
};
#undef QV_HB_LINE

qvHungBernsVisualCorrection::qvHungBernsVisualCorrection() : qvVisualCorrection() {
    (void)kHungBernsVisualCorrectionRegistered;
    Initialize();
}

qvHungBernsVisualCorrection::qvHungBernsVisualCorrection(const qvDictionary& dictionary)
    : qvVisualCorrection() {
    Read(dictionary);
    Initialize();
}

// The minimiser holds a pointer to the object it was made for, so it cannot be taken over from the
// source; Initialize makes a new one. missLogged is not copied, so the copy may report a miss of
// its own.
qvHungBernsVisualCorrection::qvHungBernsVisualCorrection(const qvHungBernsVisualCorrection& other)
    : qvVisualCorrection(other), qvObjectiveFunction(other), target(other.target) {
    Initialize();
}

qvHungBernsVisualCorrection::~qvHungBernsVisualCorrection() = default;

qvCountedPointer<qvVisualCorrection> qvHungBernsVisualCorrection::Clone() const {
    return qvCountedPointer<qvVisualCorrection>(new qvHungBernsVisualCorrection(*this));
}

// Works in two passes: first hue as a function of chroma for each line, then, at each chroma step,
// the shift as a function of nominal hue. Both lists are cleared first, so a repeated call
// rebuilds them instead of appending.
bool qvHungBernsVisualCorrection::Initialize() {
    nominalHues.clear();
    for (const HueLine& line : kHueLines) nominalHues.push_back(line.hue[0]);

    std::vector<qv1DHermiteInterpolator> lines(kLineCount);
    for (uint32_t r = 0; r < kLineCount; ++r) {
        std::vector<double> x(6), y(6);
        for (uint32_t p = 0; p < 6; ++p) {
            // Chroma is scaled to 0 to 1 and hue to turns; the Evaluate call below must use the
            // same chroma scale.
            x[p] = kHueLines[r].chroma[p] / kHungBernsChromaLimit;
            y[p] = kHueLines[r].hue[p] / kHungBernsDegreesPerTurn;
        }
        lines[r].SetKnots(x, y);
        lines[r].SetNoOvershoot(true);
    }

    hueShifts.clear();
    std::vector<double> x(kLineCount), y(kLineCount);
    for (uint32_t k = 0; k < kHungBernsShiftCount; ++k) {
        const double c = (kHungBernsChromaStep * k) / kHungBernsChromaLimit;
        for (uint32_t r = 0; r < kLineCount; ++r) {
            x[r] = nominalHues[r] / kHungBernsDegreesPerTurn;
            // The shift is the line's hue at this chroma less its hue at zero chroma. For the
            // first line at chroma 190 that is (54.089 - 39.962) / 360, about 0.0392 turns.
            y[r] = lines[r].Evaluate(c) - x[r];
        }
        qvCountedPointer<qv1DHermiteInterpolator> shift(new qv1DHermiteInterpolator());
        shift->SetKnots(x, y);
        shift->SetNoOvershoot(true);
        // The knots span about 0.111 to 0.974 turns. With a period of one turn, hues beyond either
        // end fall between the last line and the first.
        shift->SetCyclic(true, 1.0);
        hueShifts.push_back(shift);
    }

    // The minimiser calls back through this pointer, which ties it to this object's address.
    minimizer = qvCountedPointer<qvLevenbergMarquardt>(new qvLevenbergMarquardt(this));
    // The two free parameters are a* and b*, each held within plus or minus 185.
    search.Resize(2);
    for (uint32_t i = 0; i < 2; ++i)
        search.SetParameter(i, 0.0, qvParameterFree, -kHungBernsBound, kHungBernsBound);
    return true;
}

qvLabTriple qvHungBernsVisualCorrection::InverseCorrect(const qvLabTriple& lab) {
    const double chroma = std::hypot(lab.a, lab.b);
    double h = std::atan2(lab.b, lab.a);
    // atan2 gives -pi to pi; negative angles are moved up a turn to match the table's 0 to 360
    // degree hues.
    if (h < 0.0) h += 2.0 * M_PI;
    const double hn = h / kHungBernsRadiansPerTurn;

    const uint32_t n = static_cast<uint32_t>(hueShifts.size());
    // Chroma above 190 is held at the last function. For chroma 42, x is 8.4, so functions 8
    // (chroma 40) and 9 (chroma 45) are used with t = 2 / 5 = 0.4.
    const double x = chroma < 0.0 ? 0.0 : std::min(chroma, kHungBernsChromaLimit) / kHungBernsChromaStep;
    // The argument order matters for NaN: std::max compares 0.0 with it, finds it not greater and
    // returns 0.0, so the conversion to an integer stays defined.
    const uint32_t i = static_cast<uint32_t>(std::max(0.0, std::floor(x)));
    const uint32_t i0 = std::min(i, n - 1);
    // At the last function both indices are equal, so s1 - s0 is zero and a large t has no effect:
    // chroma 300 gives t = 22 but the shift of chroma 190.
    const uint32_t i1 = i + 1 < n ? i + 1 : i0;
    const double s0 = hueShifts[i0]->Evaluate(hn);
    const double s1 = hueShifts[i1]->Evaluate(hn);
    const double offset = chroma - kHungBernsChromaStep * i0;
    const double t = offset < 0.0 ? 1.0 : offset / kHungBernsChromaStep;
    double shifted = hn + s0 + (s1 - s0) * t;
    if (shifted >= 1.0) shifted -= 1.0;
    // The same radians-per-turn constant is used to divide and to multiply, so a zero shift gives
    // back the original angle.
    const double hue = shifted * kHungBernsRadiansPerTurn;
    return qvLabTriple{lab.L, chroma * std::cos(hue), chroma * std::sin(hue)};
}

qvLabTriple qvHungBernsVisualCorrection::Correct(const qvLabTriple& lab) {
    if (minimizer.IsEmpty())
        throw qvInvalidOperationException("qvHungBernsVisualCorrection is not initialised", QV_HERE);
    // The target must be set before Minimize runs, because the callbacks compare against it. The
    // search starts from the input's own a* and b*, a near guess since the correction turns hue
    // and keeps chroma.
    target = lab;
    search.SetValue(0, lab.a);
    search.SetValue(1, lab.b);
    uint32_t iterations = 0;
    const double residual = minimizer->Minimize(search, iterations);
    // The best point found is returned either way; a search that stopped
    // before it converged (its iterations spent, a failed step or a value
    // that is not a number) is reported once.
    const bool stoppedEarly = iterations >= minimizer->maxIterations || minimizer->LinearSolveFailed() ||
                              !std::isfinite(residual);
    // The flag is set before the log level is checked, so the first early stop counts as the one
    // report even when level 2 is not logged.
    if (stoppedEarly && !missLogged) {
        missLogged = true;
        if (qvLogger::IsLogged(2)) {
            // snprintf cuts the text to the buffer, so very large coordinates shorten the message
            // rather than overrun it.
            char text[160];
            std::snprintf(text, sizeof text,
                          "Hung-Berns correction of (%.4f, %.4f, %.4f) ends %.3g from its target", lab.L,
                          lab.a, lab.b, residual);
            qvLogger::Log(2, text);
        }
    }
    return qvLabTriple{lab.L, search.GetValue(0), search.GetValue(1)};
}

// Runs the candidate a* and b* through InverseCorrect and subtracts the target. Lightness passes
// through unchanged, so two differences describe the whole error.
void qvHungBernsVisualCorrection::HueDifference(const qvParameterVector& parameters, double& da,
                                                double& db) {
    const qvLabTriple result =
        InverseCorrect(qvLabTriple{target.L, parameters.GetValue(0), parameters.GetValue(1)});
    da = result.a - target.a;
    db = result.b - target.b;
}

double qvHungBernsVisualCorrection::SumOfSquares(const qvParameterVector& parameters) {
    double da = 0.0, db = 0.0;
    HueDifference(parameters, da, db);
    // Differences of 3 and 4 give 25 / 1000 = 0.025.
    return (da * da + db * db) / kHungBernsObjectiveScale;
}

// The residuals are left unscaled while the returned value is divided by 1000. That value must
// stay equal to the one from SumOfSquares, so a change to the scale has to be made in both.
double qvHungBernsVisualCorrection::Residuals(const qvParameterVector& parameters,
                                              std::vector<double>& residuals) {
    double da = 0.0, db = 0.0;
    HueDifference(parameters, da, db);
    residuals.resize(2);
    residuals[0] = da;
    residuals[1] = db;
    return (da * da + db * db) / kHungBernsObjectiveScale;
}

// The correction has no stored parameters; the dictionary is checked for id and version, and the
// table supplies the rest.
void qvHungBernsVisualCorrection::Read(const qvDictionary& dictionary) {
    qvColorPersistence::CheckIdAndVersion(dictionary, kHungBernsCode, kVersion,
                                          "qvHungBernsVisualCorrection");
}

void qvHungBernsVisualCorrection::Write(qvDictionary& dictionary) const {
    QV_CHECK_ADD(dictionary.AddUInt32("id", kHungBernsCode));
    QV_CHECK_ADD(dictionary.AddUInt32("version", kVersion));
}
