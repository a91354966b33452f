/*
 * Separates Lab colours into five to seven inks under a total ink limit. Initialize prepares the
 * connected model, the ink bounds, the neutral axis and the gamut, and has to succeed before a
 * separation. Separate builds its own start point from the neutral axis and the gamut surface,
 * while SeparateNear takes one from the caller; both continue through SearchFrom, which minimises
 * in several passes, and Finish, which enforces the limit and signs the result. The minimiser
 * works on Residuals, which reads the member target, so target has to be set before a
 * minimisation. That member and the scratch coordinate residualDevice tie an object to one
 * separation at a time.
 */
#include "Separators/qvNColorSeparator.h"

#include <algorithm>
#include <cmath>

#include "Connectors/qvAbsoluteToRelativeConnector.h"
#include "CoordinateTransforms/qvSubCoordTransformation.h"
#include "ForwardModels/qvConnectedForwardModel.h"
#include "ForwardModels/qvTransformedForwardModel.h"
#include "GamutGeometry/qvSurfaceMeshFactory.h"
#include "PointInversion/qv1DContinuation.h"
#include "System/qvProgressFunction.h"
#include "Utilities/qvException.h"

namespace {

// Device values below this count as no ink.
constexpr double kNoInk = 7.5e-6;
// A separation within this distance of its colour is a match.
constexpr double kMatched = 0.01;

double NColorDistance(const qvLabTriple& a, const qvLabTriple& b) {
    const double dL = a.L - b.L, da = a.a - b.a, db = a.b - b.b;
    return std::sqrt(dL * dL + da * da + db * db);
}

std::vector<double> NColorValues(const qvParameterVector& part) {
    std::vector<double> values;
    part.GetValues(values);
    return values;
}

// Copies as many values as both sides hold; the channel count of device does not change, and
// channels beyond the values keep their contents.
void NColorAssign(qvDeviceCoord& device, const std::vector<double>& values) {
    const size_t n = std::min(size_t(device.GetNumChannels()), values.size());
    double* target = device.Data();
    const double* source = values.data();
    for (size_t i = 0; i < n; ++i) target[i] = source[i];
}

}  // namespace

qvNColorSeparator::qvNColorSeparator(const qvDeviceSpace& space)
    : qvSeparator(space), minimizer(new qvLevenbergMarquardt(this)) {}

qvNColorSeparator::~qvNColorSeparator() = default;

// The settings have to be filled in beforehand. BlackMax and TAC go into the bounds, the neutral
// curve and the gamut here, so a later change to them needs a new call, although the ink limit
// checks read TAC afresh.
void qvNColorSeparator::Initialize(const qvCountedPointer<qvForwardModel>& model) {
    if (model.IsEmpty()) throw qvArgumentNullException("Invalid Forward Model specified", QV_HERE);
    const qvCountedPointer<qvConnector> toRelative(
        new qvAbsoluteToRelativeConnector(model->m_ConvertXYZLab.GetReferenceWhite(), model->m_MediaWhite));
    // From here on forwardModel is the connected model, not the argument, so that the neutral
    // curve, the surface mesh and the searches work with the same colours.
    SetForwardModel(qvCountedPointer<qvForwardModel>(new qvConnectedForwardModel(model, toRelative)));
    const uint32_t n = forwardModel->GetNumChannels();
    // The code relies on four process channels followed by at least one extra one;
    // ReduceInkAlongCurve accepts channel indices up to 6.
    if (n < 5 || n > 7) {
        throw qvArgumentInvalidException("The N-color separator needs five to seven channels", QV_HERE);
    }
    lowerBounds = qvDeviceCoord(n);
    upperBounds = qvDeviceCoord(n);
    for (uint32_t i = 0; i < n; ++i) upperBounds[i] = 1.0;
    upperBounds[3] = settings.BlackMax;

    const std::string colorants = qvSurfaceMeshFactory::GetColorantString(forwardModel);
    auto position = [&colorants](char letter) {
        // The search starts at index 4 to stay off the process channels. A letter at index 5 gives
        // channel 5; a missing letter gives -1, which the reduction steps skip through their
        // channel > 0 tests.
        const size_t at = colorants.find(letter, 4);
        return at == std::string::npos ? -1 : static_cast<int32_t>(at);
    };
    redChannel = position('R');
    greenChannel = position('G');
    blueChannel = position('B');

    const qvPolytopeBoundsPtr bounds(
        new qvPolytopeBounds(lowerBounds.GetCoords(), upperBounds.GetCoords(), n, settings.TAC));

    // The process with every extra colorant at 0.
    std::vector<bool> cmyk(n, false);
    std::fill(cmyk.begin(), cmyk.begin() + 4, true);
    const qvDeviceSpace cmykSpace(forwardModel->m_DeviceSpace, cmyk);
    const qvDeviceCoordTransformationPtr toFull(
        new qvSubCoordTransformation(cmykSpace, forwardModel->m_DeviceSpace, qvDeviceCoord(n)));
    const qvForwardModelPtr cmykModel(new qvTransformedForwardModel(toFull, forwardModel));

    qvGCRNeutralAxisCurvePtr curve(new qvGCRNeutralAxisCurve());
    // The model and the settings go in before the axis is computed; the black curve and the extent
    // are taken from it afterwards.
    curve->SetForwardModel(cmykModel);
    curve->settings = settings;
    curve->InitializeNeutralAxis();
    neutralAxisCurve = curve;
    blackCurve = curve->blackCurve;
    neutralDepth = curve->extent;

    const qvSurfaceMeshPtr mesh = qvSurfaceMeshFactory::CreateSurfaceMesh(forwardModel, bounds);
    if (mesh.IsEmpty()) throw qvArgumentInvalidException("Cannot build surface mesh", QV_HERE);
    qvCountedPointer<qvPotentialGamut> built(new qvPotentialGamut());
    built->Build(mesh, false, qvCountedPointer<qvProgressFunction>(new qvProgressFunction(0.0, 100.0)));
    // Assigned only after the build has finished. If a first Initialize throws earlier, gamut
    // stays empty and the separation calls refuse to run.
    gamut = built;
    SetGamutObject(qvCountedPointer<qvGamutObject>(built));
}

// Maps a lightness to a point on the neutral axis. d is 0 at L = 100 and 1 at the deepest neutral,
// L = 100 (1 - g); darker colours are clamped to that end.
qvLabTriple qvNColorSeparator::NeutralPoint(double lightness) const {
    const double g = neutralDepth;
    const double d = std::clamp((100.0 - lightness) / (100.0 * g), 0.0, 1.0);
    const double w = settings.BlackWidth;
    // The polynomial equals (1 - d)(1 - 2d), so white, the midpoint and the dark end stay where
    // they are, lighter tones move darker and darker tones lighter. BlackWidth 1 switches the
    // shift off. With g = 0.9 and BlackWidth 0, L = 77.5 gives d = 0.25, s = 0.34375 and a neutral
    // L of about 69.1.
    const double s = std::clamp(d * (1.0 + (2.0 * d * d - 3.0 * d + 1.0) * std::sqrt(1.0 - w)), 0.0, 1.0);
    return qvLabTriple{100.0 * (1.0 - g * s), 0.0, 0.0};
}

double qvNColorSeparator::GetNeutralBlack(const qvLabTriple& neutral) const {
    // For a point from NeutralPoint this recovers its s, so the black curve is read at the shifted
    // depth and not at that of the original colour.
    const double d = std::clamp((100.0 - neutral.L) / (100.0 * neutralDepth), 0.0, 1.0);
    const double k = blackCurve.Evaluate(d);
    // The negated test turns a NaN from the curve into no black as well; the cap below keeps the
    // result within the upper bound of channel 3.
    if (!(k > 0.0)) return 0.0;
    return std::min(k, settings.BlackMax);
}

// Full ink counts as 1.0 per channel, the unit of settings.TAC too: a limit of 3.0 allows three
// channels at full strength.
double qvNColorSeparator::Total(const qvDeviceCoord& device) const {
    double total = 0.0;
    const uint32_t n = device.GetNumChannels();
    const double* values = device.Data();
    for (uint32_t i = 0; i < n; ++i) total += values[i];
    return total;
}

double qvNColorSeparator::Distance(const qvDeviceCoord& device, const qvLabTriple& colour) {
    qvLabTriple lab;
    forwardModel->Evaluate(device, lab);
    return NColorDistance(lab, colour);
}

bool qvNColorSeparator::CheckSeparation(const qvLabTriple&, const qvDeviceCoord&, qvDeviceCoord& device) {
    // Judges the ink total of device alone, neither the colour nor the single channel limits, and
    // changes nothing. A NaN total gives false.
    return Total(device) <= settings.TAC;
}

// Takes one to three parts by position: the device values, a weight, and a reference device. The
// result holds three Lab differences, then n weighted ink differences, then one entry that stays
// 0; six channels give ten entries.
double qvNColorSeparator::Residuals(const qvParameterVector& parameters, std::vector<double>& residuals) {
    const auto* composite = dynamic_cast<const qvCompositeParameterVector*>(&parameters);
    if (composite == nullptr || composite->GetPartCount() < 1 || composite->GetPartCount() > 3) {
        throw qvDynamicCastException("The N-color objective needs a composite parameter vector", QV_HERE);
    }
    const qvParameterVector& values = composite->GetPart(0);
    const uint32_t n = values.GetParameterCount();
    residuals.assign(size_t(n) + 4, 0.0);
    qvDeviceCoord& device = residualDevice;
    // The scratch coordinate is kept between calls and replaced only when the channel count
    // changes, as this runs for each trial of a minimisation.
    if (device.GetNumChannels() != n) device = qvDeviceCoord(n);
    const double* given = values.Values().data();
    double* deviceValues = device.Data();
    for (uint32_t i = 0; i < n; ++i) deviceValues[i] = given[i];
    qvLabTriple lab;
    forwardModel->Evaluate(device, lab);
    residuals[0] = lab.L - target.L;
    residuals[1] = lab.a - target.a;
    residuals[2] = lab.b - target.b;
    double weight = 1.0;
    // With the device values as the only part, as in phase 1 and in ReduceInkBySearch, the ink
    // differences stay 0 and colour alone counts.
    if (composite->GetPartCount() >= 2 && composite->GetPart(1).GetParameterCount() > 0) {
        weight = composite->GetPart(1).GetValue(0);
    }
    if (composite->GetPartCount() >= 3 && composite->GetPart(2).GetParameterCount() == n) {
        const double* reference = composite->GetPart(2).Values().data();
        double* differences = residuals.data() + 3;
        // The weight sets ink against colour: at weight 8 an ink that is 0.1 away from the
        // reference adds a residual of 0.8, as much as a Lab coordinate that is off by 0.8.
        for (uint32_t i = 0; i < n; ++i) differences[i] = (reference[i] - deviceValues[i]) * weight;
    }
    return 0.0;
}

double qvNColorSeparator::Separate(const qvLabTriple& colour, qvDeviceCoord& device) {
    const qvDeviceCoord start = device;
    return Separate(start, colour, device);
}

// The passed start plays no part, since phases 1 and 2 make one; SeparateNear is the call that
// uses a given start.
double qvNColorSeparator::Separate(const qvDeviceCoord&, const qvLabTriple& colour, qvDeviceCoord& device) {
    if (forwardModel.IsEmpty() || gamut.IsEmpty()) {
        throw qvInvalidOperationException("The N-color separator is not initialized", QV_HERE);
    }
    const uint32_t n = forwardModel->GetNumChannels();
    const std::vector<double>& lower = lowerBounds.GetCoords();
    const std::vector<double>& upper = upperBounds.GetCoords();

    // Phase 1: the neutral solution, cyan, magenta and yellow matched to the
    // neutral point at the black of the neutral axis.
    const qvLabTriple neutral = NeutralPoint(colour.L);
    qvParameterVector values(n);
    values.SetBounds(lower, upper);
    // Black and the extra colorants are held, which leaves three free inks for the three Lab
    // differences.
    for (uint32_t i = 0; i < n; ++i) values.SetStatus(i, i < 3 ? qvParameterBounded : qvParameterFixed);
    std::vector<double> start(n, 0.0);
    start[0] = start[1] = start[2] = 0.25;
    start[3] = GetNeutralBlack(neutral);
    values.SetValues(start);
    qvCompositeParameterVector parameters;
    parameters.AppendChild(values);
    // Residuals compares with this member, so it holds the neutral point for phase 1 and is set to
    // the real colour in SearchFrom.
    target = neutral;
    minimizer->Minimize(parameters);
    const std::vector<double> neutralSolution = NColorValues(parameters.GetPart(0));

    // Phase 2: the start point, blended from the neutral solution toward the
    // gamut surface in the colour's direction. A ray that misses the surface
    // starts from the neutral solution.
    device = qvDeviceCoord(n);
    double r = 0.0;
    qvDeviceCoord surfaceDevice;
    const double offNeutral = NColorDistance(colour, neutral);
    // A colour on the neutral point has no direction to follow; r then stays 0 and the start is
    // the neutral solution itself.
    if (offNeutral > kNoInk) {
        qvLabTriple surface;
        if (gamut->FindOuterBoundaryPoint(neutral, colour, surface, surfaceDevice) &&
            surfaceDevice.GetNumChannels() == n) {
            const double reach = NColorDistance(surface, neutral);
            // The colour's share of the way from the neutral point to the surface, held at 1 for
            // colours outside the gamut.
            r = reach > 0.0 ? std::clamp(offNeutral / reach, 0.0, 1.0) : 1.0;
        }
    }
    // A smooth step raised to 1.5, running from 0 at the axis to 1 at the surface. Halfway, r =
    // 0.5 gives 0.5^1.5, about 0.35, so the start leans toward the neutral solution.
    const double b = std::pow((3.0 - 2.0 * r) * r * r, 1.5);
    for (uint32_t i = 0; i < n; ++i) {
        // surfaceDevice is read only when r is positive, which implies that a surface point with n
        // channels was found.
        const double p = r > 0.0 ? surfaceDevice[i] : 0.0;
        device[i] = b * p + (1.0 - b) * neutralSolution[i];
    }

    // Phase 3: the search toward the colour, held near the start.
    const double E = SearchFrom(device, colour, parameters);

    // Phases 4 and 5: the ink limit and the remaining difference.
    return Finish(colour, E, device);
}

// Enters at phase 3 with the caller's start, clamped into the bounds. SearchFrom pulls the result
// toward that start and drops inks it lacks, so different starts can give different separations of
// one colour.
double qvNColorSeparator::SeparateNear(const qvDeviceCoord& start, const qvLabTriple& colour, qvDeviceCoord& device) {
    if (forwardModel.IsEmpty() || gamut.IsEmpty()) {
        throw qvInvalidOperationException("The N-color separator is not initialized", QV_HERE);
    }
    const uint32_t n = forwardModel->GetNumChannels();
    if (start.GetNumChannels() != n) throw qvArgumentInvalidException("Start of the wrong channel count", QV_HERE);
    device = start;
    for (uint32_t i = 0; i < n; ++i) device[i] = std::clamp(device[i], lowerBounds[i], upperBounds[i]);
    // Bounds are enough here: SearchFrom sets the status and the value of each channel.
    qvParameterVector values(n);
    values.SetBounds(lowerBounds.GetCoords(), upperBounds.GetCoords());
    qvCompositeParameterVector parameters;
    parameters.AppendChild(values);
    const double E = SearchFrom(device, colour, parameters);
    return Finish(colour, E, device);
}

// Runs up to 16 minimisations with the pull toward the reference weakening from 8 through 5 and 3
// to 1, and stops as soon as the colour is matched. On return device and the distance are those of
// the last pass run.
double qvNColorSeparator::SearchFrom(qvDeviceCoord& device, const qvLabTriple& colour,
                                     qvCompositeParameterVector& parameters) {
    const uint32_t n = device.GetNumChannels();
    const std::vector<double>& lower = lowerBounds.GetCoords();
    const std::vector<double>& upper = upperBounds.GetCoords();
    // Copied because the loop below sets faint inks in device to 0, while the reference and the
    // first black bound need the values as they came.
    const qvDeviceCoord startPoint = device;
    qvParameterVector weight(1);
    weight.SetParameter(0, 8.0, qvParameterFixed, 0.0, 10.0);
    qvParameterVector reference(n);
    reference.SetBounds(lower, upper);
    for (uint32_t i = 0; i < n; ++i) reference.SetStatus(i, qvParameterFixed);
    reference.SetValues(startPoint.GetCoords());
    while (parameters.GetPartCount() > 1) parameters.RemoveChild(parameters.GetPartCount() - 1);
    // The order matters: Residuals reads the weight as part 1 and the reference as part 2, which
    // is why earlier extra parts are removed first.
    parameters.AppendChild(weight);
    parameters.AppendChild(reference);
    target = colour;
    parameters.SetPartBounds(0, lower, upper);
    for (uint32_t i = 0; i < n; ++i) {
        // Inks absent from the start are fixed at 0 and their status is not set again below, so
        // the passes work with the inks the start already uses.
        if (device[i] < kNoInk) {
            device[i] = 0.0;
            parameters.SetPartStatus(0, i, qvParameterFixed);
        } else {
            parameters.SetPartStatus(0, i, qvParameterBounded);
        }
    }
    // In the first pass black may rise from its start value but not drop below it. The minimum
    // keeps the lower bound from exceeding the upper one if the start's black lies above BlackMax.
    parameters.SetPartBounds(0, 3, std::min(startPoint[3], upper[3]), upper[3]);
    parameters.SetPartValues(0, device.GetCoords());
    auto pass = [&]() {
        minimizer->Minimize(parameters);
        NColorAssign(device, NColorValues(parameters.GetPart(0)));
        return Distance(device, colour);
    };
    double E = pass();
    if (E > kMatched) {
        // The second pass frees black over its full range and moves the reference to the point
        // just reached.
        parameters.SetPartValue(1, 0, 5.0);
        parameters.SetPartBounds(0, 3, lower[3], upper[3]);
        parameters.SetPartValues(2, device.GetCoords());
        E = pass();
    }
    if (E > kMatched) {
        parameters.SetPartValue(1, 0, 3.0);
        // Each of these passes is anchored at the result of the one before, so the weight
        // restrains a single step and not the whole distance from the start.
        for (int i = 0; i < 13 && E > kMatched; ++i) {
            parameters.SetPartValues(2, device.GetCoords());
            E = pass();
        }
    }
    if (E > kMatched) {
        parameters.SetPartValue(1, 0, 1.0);
        parameters.SetPartValues(2, device.GetCoords());
        E = pass();
    }
    return E;
}

double qvNColorSeparator::Finish(const qvLabTriple& colour, double E, qvDeviceCoord& device) {
    // Phase 4: the ink limit.
    if (Total(device) > settings.TAC) ReduceInkTotal(colour, device);

    // Phase 5: the remaining difference, negative when the search missed.
    double v = std::min(Distance(device, colour), 1000.0);
    // Keeps a miss distinguishable: if the ink reduction happened to land on the colour, v would
    // be 0 and its negative would not compare below 0.
    if (E > kMatched) v = std::max(v, 1e-6);
    // The sign tells how the search ended and the size how far the final inks are off. A search
    // that ended 0.5 away and needed no ink reduction returns -0.5.
    return E > kMatched ? -v : v;
}

// Works from gentle to blunt while the total is above the limit: walks along inks that reproduce
// the colour, then searches that may lose 0.25 in distance, then exchanges by arithmetic without a
// look at the colour, and last a plain scaling. The value returned is the final ink total.
double qvNColorSeparator::ReduceInkTotal(const qvLabTriple& colour, qvDeviceCoord& device) {
    const uint32_t n = device.GetNumChannels();
    const double tac = settings.TAC;
    double total = Total(device);
    if (total > tac) total = ReduceInkAlongCurve(3, colour, device);
    for (const int32_t channel : {blueChannel, greenChannel, redChannel}) {
        if (channel > 0 && total > tac) total = ReduceInkAlongCurve(uint32_t(channel), colour, device);
    }

    qvParameterVector pattern(n);
    pattern.SetBounds(lowerBounds.GetCoords(), upperBounds.GetCoords());
    // Only cyan, magenta and yellow may move in the searches; the channel being raised is set by
    // ReduceInkBySearch itself and held during each minimisation.
    for (uint32_t i = 0; i < n; ++i) pattern.SetStatus(i, i < 3 ? qvParameterBounded : qvParameterFixed);
    if (total > tac) {
        ReduceInkBySearch(3, pattern, colour, device);
        total = Total(device);
    }
    // Each extra colorant with its two process partners.
    const struct {
        int32_t channel;
        uint32_t first, second;
    } secondaries[] = {{blueChannel, 0, 1}, {greenChannel, 0, 2}, {redChannel, 1, 2}};
    for (const auto& s : secondaries) {
        // Needs the extra colorant and both of its partners in use, since more of the first can
        // only stand in for partners that are there to be lowered.
        if (s.channel > 0 && total > tac && device[uint32_t(s.channel)] > kNoInk && device[s.first] > kNoInk &&
            device[s.second] > kNoInk) {
            ReduceInkBySearch(uint32_t(s.channel), pattern, colour, device);
            total = Total(device);
        }
    }
    // Grey component replacement.
    if (total > tac && device[0] > kNoInk && device[1] > kNoInk && device[2] > kNoInk) {
        // The exchange can go no further than the smallest of the three inks and the space left
        // for black up to 1.0.
        const double room = std::min(std::min({device[0], device[1], device[2]}), 1.0 - device[3]);
        // Taking a from three inks and adding it to black lowers the total by 2a, hence the half.
        // A total of 3.4 under a limit of 3.0 gives a = 0.2: 0.6 goes, 0.2 comes, and 3.0 remains.
        const double a = room < 0.0 ? 0.0 : std::min(0.5 * (total - tac), room);
        for (uint32_t i = 0; i < 3; ++i) device[i] -= a;
        device[3] += a;
        total = Total(device);
    }
    // Secondary replacement.
    for (const auto& s : secondaries) {
        if (total > tac && s.channel > 0) {
            const uint32_t c = uint32_t(s.channel);
            if (device[c] > kNoInk && device[s.first] > kNoInk && device[s.second] > kNoInk) {
                const double room = std::min(std::min(device[s.first], device[s.second]), 1.0 - device[c]);
                // Two inks lose a and one gains it, a net drop of a, so here the whole excess is
                // asked for and not half of it.
                const double a = room < 0.0 ? 0.0 : std::min(total - tac, room);
                device[s.first] -= a;
                device[s.second] -= a;
                device[c] += a;
                total = Total(device);
            }
        }
    }
    // Needed even after the exchanges, which stop early when the inks offer too little room.
    KeepWithinLimits(device);
    return Total(device);
}

// The last resort: clamps each channel to 0..1, then scales down everything but black until the
// total fits, whatever that does to the colour.
void qvNColorSeparator::KeepWithinLimits(qvDeviceCoord& device) const {
    const uint32_t n = device.GetNumChannels();
    for (uint32_t i = 0; i < n; ++i) device[i] = std::clamp(device[i], 0.0, 1.0);
    const double tac = settings.TAC;
    const double total = Total(device);
    if (!(total > tac)) return;
    const double black = device[3];
    // Beyond this point the factor below would be 0 or negative. Past the test, total exceeds
    // black, so the division has a positive divisor.
    if (black >= tac - kNoInk) {
        // Black alone fills the limit.
        for (uint32_t i = 0; i < n; ++i) device[i] = 0.0;
        device[3] = tac - kNoInk;
        return;
    }
    // Example: limit 3.0, total 3.3 and black 0.9 give f of about 2.1 / 2.4 = 0.875. The small
    // deduction puts the new total just under the limit, so rounding does not carry it over.
    const double f = (tac - black - kNoInk) / (total - black);
    for (uint32_t i = 0; i < n; ++i) {
        if (i != 3) device[i] *= f;
    }
}

// Solves for the combinations of the first three inks and one further channel that give the
// colour, then walks toward more of that channel, looking for a lower total. The remaining
// channels keep their values from device.
double qvNColorSeparator::ReduceInkAlongCurve(uint32_t channel, const qvLabTriple& colour, qvDeviceCoord& device) {
    const uint32_t n = device.GetNumChannels();
    if (channel < 3 || channel > 6 || channel >= n) {
        throw qvArgumentOutOfRangeException("Invalid channel specified", QV_HERE);
    }
    std::vector<bool> keep(n, false);
    // The reduced space keeps the channel order, so the raised channel has index 3 there whatever
    // its index in the full space; the range query below relies on that.
    keep[0] = keep[1] = keep[2] = keep[channel] = true;
    const qvDeviceSpace space(forwardModel->m_DeviceSpace, keep);
    const qvCountedPointer<qvSubCoordTransformation> toFull(
        new qvSubCoordTransformation(space, forwardModel->m_DeviceSpace, device));
    const qvForwardModelPtr subModel(new qvTransformedForwardModel(toFull, forwardModel));
    qv1DContinuation continuation;
    continuation.SetForwardModel(subModel);
    continuation.Solve(colour);
    const qvCountedPointer<qvSolutionManifold>& manifold = continuation.GetSolutionManifold();
    double lo = 0.0, hi = 0.0;
    manifold->colorantRanges.GetRange(3, lo, hi);
    const double x = device[channel];
    double best = Total(device);
    // Walks only if the ink is in use and its amount lies on the solved curve, with 0.001 of slack
    // at the lower end; otherwise device comes back unchanged.
    if (x > kNoInk && lo - 0.001 <= x && x < hi) {
        std::vector<double> parameter(1), values(4);
        qvDeviceCoord sub(4), first(n), second(n);
        // Each step writes every channel of the candidate; the best one so
        // far is kept by trading the two coordinates, and becomes the
        // separation after the walk.
        qvDeviceCoord* candidate = &first;
        qvDeviceCoord* kept = &second;
        bool improved = false;
        double t = x;
        do {
            // Steps of 7.5e-6 end exactly on hi, which stops the loop. A stretch of 0.1 takes up
            // to about 13,300 steps if the limit is not reached earlier.
            t = std::min(t + kNoInk, hi);
            parameter[0] = t;
            manifold->Evaluate(parameter, values);
            NColorAssign(sub, values);
            toFull->DeviceToDevice(sub, *candidate);
            const double total = Total(*candidate);
            // A candidate that does not lower the total is passed over but does not end the walk,
            // as the total may fall again further on.
            if (total < best) {
                std::swap(candidate, kept);
                improved = true;
                best = total;
            }
        } while (best > settings.TAC && t < hi);
        if (improved) device = *kept;
    }
    return Total(device);
}

// Raises one channel in steps of 0.0001 and lets the free inks of the pattern match the colour
// again. It does not set the member target that Residuals compares with: on the way through
// Finish, SearchFrom has already set it to this colour.
void qvNColorSeparator::ReduceInkBySearch(uint32_t channel, const qvParameterVector& pattern,
                                          const qvLabTriple& colour, qvDeviceCoord& device) {
    const uint32_t n = device.GetNumChannels();
    // Fixed once before the loop, so the loss cannot build up from step to step: a separation
    // 0.005 away may end at most 0.255 away.
    const double tolerance = Distance(device, colour) + 0.25;
    qvParameterVector values(pattern);
    values.SetValues(device.GetCoords());
    for (uint32_t i = 0; i < n; ++i) {
        // Inks not in use are pinned at 0, even those the pattern leaves free, so the search
        // brings in no new ink.
        if (device[i] < kNoInk) values.SetParameter(i, 0.0, qvParameterFixed, lowerBounds[i], upperBounds[i]);
    }
    qvCompositeParameterVector parameters;
    parameters.AppendChild(values);
    double x = device[channel];
    const double lo = lowerBounds[channel], hi = upperBounds[channel];
    double best = Total(device);
    qvDeviceCoord trial(n);
    do {
        x = std::min(std::max(x + 0.0001, lo), hi);
        // Each step starts from the best separation so far, not from the last trial, which may
        // have been dropped.
        std::vector<double> current = device.GetCoords();
        for (uint32_t i = 0; i < n; ++i) {
            if (device[i] < kNoInk) current[i] = 0.0;
        }
        current[channel] = x;
        parameters.SetPartValues(0, current);
        minimizer->Minimize(parameters);
        NColorAssign(trial, NColorValues(parameters.GetPart(0)));
        // The first trial outside the tolerance ends the search; device still holds the last
        // accepted trial, or its original values if there was none.
        if (Distance(trial, colour) > tolerance) return;
        const double total = Total(trial);
        // A trial with no lower total is dropped, yet x keeps rising until the limit is met or the
        // channel reaches its upper bound.
        if (total < best) {
            device = trial;
            best = total;
        }
    } while (best > settings.TAC && x < hi);
}
