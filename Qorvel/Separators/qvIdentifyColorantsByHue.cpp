/*
 * Replaces the generic channels of a model's device space with standard colorants, judged from the
 * predicted colour of each solid. One working list goes through two passes: generic channels are
 * first classified one by one, then channels that share a colorant are grouped and each pair is
 * told apart by hue. The caller's device space is assigned only at the very end, so an exception
 * on the way leaves it as it was.
 */
#include "Separators/qvIdentifyColorantsByHue.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "ColorSpaces/qvDeviceSpace.h"
#include "ForwardModels/qvForwardModel.h"
#include "Utilities/qvException.h"

// Named so that the unit shares no helper names with its unity-build neighbours.
namespace qvHueIdentification {
namespace {

constexpr double kTwoPiHue = 6.28318530717959;  // added to negative hue angles
constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;

constexpr double kMinChroma = 12.0;      // below: achromatic
constexpr double kGrayLightness = 40.0;  // achromatic and lighter: Gray, else Black

// Upper bounds (inclusive) of the hue classes of a chromatic solid; above the
// last bound, and up to the first, Magenta.
struct HueClass {
    double upper;
    qvColorant colorant;
};
constexpr double kMagentaUpper = 0.08;
// The bounds must stay in ascending order, because ClassifySolid returns the first class whose
// bound is not exceeded.
constexpr HueClass kHueClasses[] = {
    {1.04, qvColorantRed},  {2.01, qvColorantYellow}, {3.14, qvColorantGreen},
    {4.54, qvColorantCyan}, {5.59, qvColorantBlue},
};

// The colorants a channel that loses its colorant may take, in the order
// they are tried, with their reference hues.
struct Candidate {
    qvColorant colorant;
    double hue;
};
// On equal distance the earlier entry wins. The hues repeat those in ReferenceHue, so a change to
// one table belongs in the other too.
constexpr Candidate kCandidates[] = {
    {qvColorantRed, 0.51},  {qvColorantYellow, 1.57}, {qvColorantGreen, 2.44},
    {qvColorantCyan, 3.84}, {qvColorantBlue, 5.24},   {qvColorantMagenta, 5.93},
};

double ReferenceHue(qvColorant colorant) {
    switch (colorant) {
        case qvColorantCyan:
            return 3.84;
        case qvColorantMagenta:
            return 5.93;
        case qvColorantYellow:
            return 1.57;
        case qvColorantRed:
        case qvColorantOrange:
            return 0.51;
        case qvColorantGreen:
            return 2.44;
        case qvColorantBlue:
        case qvColorantViolet:
        case qvColorantPurple:
            return 5.24;
        // For these the 0.0 still decides which of two channels keeps the colorant: the one whose
        // hue lies nearer to angle 0.
        default:
            return 0.0;  // Black, Gray and the generic colorants
    }
}

double HueAngle(const qvLabTriple& lab) {
    double h = std::atan2(lab.b, lab.a);
    // atan2 gives -pi to pi, while the class bounds run upwards from 0. For a = 0, b = -50 the
    // angle -1.571 becomes 4.712, which falls in the Blue class.
    if (h < 0.0) h += kTwoPiHue;
    return h;
}

double AngularDistance(double h1, double h2) {
    const double d = std::fabs(h1 - h2);
    // Takes the shorter way round the circle: 0.08 and 5.93 differ by 5.85, which is more than pi,
    // so their distance is about 0.43. Both angles must already lie within one turn.
    return d > kPi ? kTwoPi - d : d;
}

qvLabTriple SolidLab(qvForwardModel& model, uint32_t channel) {
    const uint32_t channels = model.GetNumChannels();
    if (channel >= channels) {
        throw qvArgumentOutOfRangeException("Channel " + std::to_string(channel) +
                                                " is beyond the model's " +
                                                std::to_string(channels) + " channels",
                                            QV_HERE);
    }
    qvDeviceCoord solid(channels);
    solid[channel] = 1.0;
    qvLabTriple lab;  // (0, 0, 0) when the model leaves it alone
    model.Evaluate(solid, lab);
    // A NaN would fail every comparison in ClassifySolid and come out as Magenta, so it is stopped
    // here.
    if (!std::isfinite(lab.L) || !std::isfinite(lab.a) || !std::isfinite(lab.b)) {
        throw qvArgumentInvalidException(
            "The model predicts no colour for the solid of channel " + std::to_string(channel),
            QV_HERE);
    }
    return lab;
}

// Chroma is tested first because the hue of a near-neutral colour means little. For a = 3, b = 4
// the chroma is 5, so L* = 20 gives Black and L* = 60 gives Gray; a = 70, b = 50 has chroma 86 and
// hue 0.62, which gives Red.
qvColorant ClassifySolid(const qvLabTriple& lab) {
    const double chroma = std::sqrt(lab.a * lab.a + lab.b * lab.b);
    if (chroma < kMinChroma) return lab.L > kGrayLightness ? qvColorantGray : qvColorantBlack;
    const double h = HueAngle(lab);
    if (h <= kMagentaUpper) return qvColorantMagenta;
    for (const HueClass& c : kHueClasses)
        if (h <= c.upper) return c.colorant;
    return qvColorantMagenta;
}

}  // namespace
}  // namespace qvHueIdentification

double qvSolidHueAngle(qvForwardModel& model, uint32_t channel) {
    namespace id = qvHueIdentification;
    return id::HueAngle(id::SolidLab(model, channel));
}

void qvIdentifyColorantsByHue(qvForwardModel& model, qvDeviceSpace& colorants) {
    namespace id = qvHueIdentification;
    const qvDeviceSpace& space = model.m_DeviceSpace;
    // Without a generic channel the model is not evaluated at all, and duplicate named colorants
    // are left alone.
    if (!space.HasGenericColorants()) return;
    const uint32_t channels = space.GetNumChannels();

    // Holds the current colorant of each channel throughout; the candidate search below reads it
    // to see what is taken.
    std::vector<qvColorant> working(channels);
    for (uint32_t i = 0; i < channels; ++i) {
        const qvColorant named = space.GetColorant(i);
        working[i] = qvDeviceSpace::IsGenericColorant(named)
                         ? id::ClassifySolid(id::SolidLab(model, i))
                         : named;
    }

    // Groups of channels by colorant, in the order the colorants first occur.
    std::vector<qvColorant> groupColorants;
    std::vector<std::vector<uint32_t>> groups;
    for (uint32_t i = 0; i < channels; ++i) {
        size_t g = 0;
        while (g < groupColorants.size() && groupColorants[g] != working[i]) ++g;
        if (g == groupColorants.size()) {
            groupColorants.push_back(working[i]);
            groups.emplace_back();
        }
        groups[g].push_back(i);
    }

    // The groups need not be rebuilt after a change: a reassigned channel takes a colorant no
    // channel holds, so no new duplicate arises, and later groups see the choice through working.
    for (size_t g = 0; g < groups.size(); ++g) {
        const std::vector<uint32_t>& group = groups[g];
        if (group.size() == 1) continue;
        const qvColorant colorant = groupColorants[g];
        // Named channels count here as well, so a generic channel classified like two named ones
        // also ends in this exception.
        if (group.size() > 2) {
            std::string name;
            qvDeviceSpace::LookupColorant(colorant, &name, nullptr);
            throw qvInvalidOperationException(std::to_string(group.size()) + " channels print as " +
                                                  name + "; colorants cannot be told apart by hue",
                                              QV_HERE);
        }
        const double reference = id::ReferenceHue(colorant);
        const double first = qvSolidHueAngle(model, group[0]);
        const double second = qvSolidHueAngle(model, group[1]);
        // A tie goes to the channel with the lower index. Solids at 3.90 and 4.40 that both
        // classify as Cyan lie 0.06 and 0.56 from the reference 3.84, so the first keeps Cyan.
        const bool firstKeeps =
            id::AngularDistance(first, reference) <= id::AngularDistance(second, reference);
        const uint32_t other = firstKeeps ? group[1] : group[0];
        const double otherHue = firstKeeps ? second : first;
        // The nearest candidate that no channel holds, the group's own
        // colorant included (the keeper holds it).
        bool found = false;
        double best = 0.0;
        qvColorant chosen = colorant;
        // Continuing that example, the channel at 4.40 is 0.84 from Blue, 1.53 from Magenta and
        // 1.96 from Green: it becomes Blue, or Magenta if Blue is held and Magenta is free.
        for (const id::Candidate& c : id::kCandidates) {
            if (std::find(working.begin(), working.end(), c.colorant) != working.end()) continue;
            const double d = id::AngularDistance(otherHue, c.hue);
            if (!found || d < best) {
                found = true;
                best = d;
                chosen = c.colorant;
            }
        }
        if (!found) {
            std::string name;
            qvDeviceSpace::LookupColorant(colorant, &name, nullptr);
            throw qvInvalidOperationException(
                "Two channels print as " + name + " and every other colorant is taken",
                QV_HERE);
        }
        // Written before the next group is handled, so that group cannot pick the same colorant.
        working[other] = chosen;
    }
    colorants = qvDeviceSpace(working);
}
