// The spectral builder's properties measured from a model's predictions
// (densities, Preucil's trap, opacity over black), read and set by parameter
// code. Setting one moves the model parameter behind it (a density
// adjustment, an opacity adjustment, an ink-film-thickness correction curve)
// by a damped secant search until the property lies within its band.
#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "ColorSpaces/qvDensity.h"
#include "SpectralModels/qvSpectralReflectanceModelBuilder.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"

namespace {

// GetParametersByCode and SetParametersByCode switch on these values after casting the signed
// ParameterCode entry. A dictionary without that entry reads as code 0, which matches none of
// them.
constexpr uint32_t kSrmCodeTrap = 0x3000;
constexpr uint32_t kSrmCodeOpacity = 0x3001;
constexpr uint32_t kSrmCodeDensity = 0x3002;
constexpr uint32_t kSrmSearchSteps = 1000;
// First small move of a parameter, in the parameter's own units. It gives the search its starting
// slope, so it has to change the measured property: Run gives up when the measures before and
// after it are equal.
constexpr double kSrmProbe = 0.001;

// Builds a device value with one or two solids and the other channels at zero. The default for b
// is never below n, so it adds no second solid, and a equal to b gives one solid.
qvDeviceCoord SrmPatch(uint32_t n, uint32_t a, uint32_t b = UINT32_MAX) {
    qvDeviceCoord d(n);
    if (a < n) d[a] = 1.0;
    if (b < n) d[b] = 1.0;
    return d;
}

// Of two channels, the one laid down later (the second when both lie at one
// position) and the other.
void SrmLaydownPair(const qvSpectralReflectanceModel& model, uint32_t c1, uint32_t c2, uint32_t& later,
                    uint32_t& earlier) {
    const uint32_t n = model.GetNumChannels();
    // Entries from index 1 hold device channels counted from 1, so position is indexed by channel
    // + 1. With a laydown of {0, 4, 1, 2, 3}, channel 3 gets position 1 and channel 0 gets
    // position 2, which makes channel 0 the later of the two. A channel that the list does not
    // name stays at position 0 and counts as earliest.
    const std::vector<uint32_t> laydown = model.GetLaydownIndexToDevCoordIndex();
    std::vector<uint32_t> position(size_t{n} + 1, 0);
    for (uint32_t i = 1; i < laydown.size() && i <= n; ++i) {
        if (laydown[i] <= n) position[laydown[i]] = i;
    }
    const bool firstLater = position[c1 + 1] > position[c2 + 1];
    later = firstLater ? c1 : c2;
    earlier = firstLater ? c2 : c1;
}

// The search shared by the setters: the property q (measure) through the
// parameter p. probe(step) moves p by the step and returns the step the
// model took (0 when it refused); step(d) moves p by d, limited as the
// setter says, and returns the change made, or NaN when the setter refuses
// the step; stop(q) says whether p sits at its limit for this q. True when q
// ends within tolerance of target.
struct SrmSearch {
    std::function<double()> measure;
    std::function<double(double)> probe;
    std::function<double(double)> step;
    std::function<bool(double)> stop;

    // Estimates the change of p per unit of q from the last move, and steps by a damped share of
    // the remaining error. Nothing is restored on a false result: the parameter stays where the
    // search left it, the probe's move included.
    bool Run(double target, double tolerance) const {
        if (!std::isfinite(target)) return false;
        const auto inside = [&](double q) { return q >= target - tolerance && q <= target + tolerance; };
        const double q0 = measure();
        double s = probe(kSrmProbe);
        // A parameter already at its upper limit refuses the upward probe, so the downward one is
        // tried before giving up.
        if (s == 0.0) s = probe(-kSrmProbe);
        if (s == 0.0) return false;
        const double q1 = measure();
        if (!std::isfinite(q0) || !std::isfinite(q1) || q1 == q0) return false;
        // The slope is parameter per property, the inverse of the usual derivative. If q = 10p, p
        // starts at 0.1 and the target is 1.5, the probe takes q from 1.0 to 1.01 and the slope is
        // 0.001 / 0.01 = 0.1.
        double slope = s / (q1 - q0);
        // Half the secant step is taken. In the example above the error of 0.49 halves at each
        // step, and after eight steps it is about 0.0019, inside a tolerance of 0.002.
        double gain = 0.5;
        double q = q1;
        for (uint32_t n = 0; n < kSrmSearchSteps && !inside(q) && !stop(q); ++n) {
            const double made = step((target - q) * slope * gain);
            if (!std::isfinite(made)) return false;
            const double next = measure();
            if (!std::isfinite(next)) return false;
            // An unchanged property would make the next slope a division by zero, so the search
            // ends here. This is also how a setter's step of zero, taken at a limit, stops the
            // loop.
            if (next == q) return inside(next);
            slope = made / (next - q);
            // The gain is halved when a step leaves q further from the target than before, and it
            // is not raised again. That calms an oscillating search at the price of smaller steps
            // from then on.
            if (std::fabs(next - target) > std::fabs(q - target)) gain *= 0.5;
            q = next;
        }
        return inside(q);
    }
};

// The range check comes before the cast, so a number from a dictionary cannot become an enumerator
// that does not exist. Setters also call this for the exception alone, before they change the
// model.
qvDensityType SrmStandard(int32_t standard) {
    return static_cast<qvDensityType>(qvSpectralReflectanceModelBuilder::CheckDensityStandard(standard));
}

}  // namespace

int32_t qvSpectralReflectanceModelBuilder::CheckDensityStandard(int32_t standard) {
    if (standard < qvDensityStatusA || standard > qvDensityNarrowBand) {
        throw qvArgumentOutOfRangeException("Density filter type must lie in 1 to 6", QV_HERE);
    }
    return standard;
}

// Turns an index among the reported channels into a model channel. With channels 0, 2 and 3
// reported, index 1 gives channel 2. A missing entry returns false and leaves channel alone, while
// an index outside the list throws.
bool qvSpectralReflectanceModelBuilder::ReadKeptChannel(const qvDictionary& dictionary, const char* key,
                                                        const std::vector<uint32_t>& kept, uint32_t& channel) {
    int32_t index = 0;
    if (dictionary.GetSInt32(key, index) != 0) return false;
    // The sign is tested first, because a negative index cast to size_t would become a very large
    // number.
    if (index < 0 || static_cast<size_t>(index) >= kept.size()) {
        throw qvArgumentOutOfRangeException(std::string(key) + " names no separation of the model", QV_HERE);
    }
    channel = kept[static_cast<size_t>(index)];
    return true;
}

// Lists the reported channels in ascending order. The loop is bounded by the flags as well as by
// n, so a channel without a flag counts as not reported.
std::vector<uint32_t> qvSpectralReflectanceModelBuilder::FlaggedChannels(uint32_t n) const {
    std::vector<uint32_t> kept;
    for (uint32_t c = 0; c < n && c < m_ReportedChannels.size(); ++c) {
        if (m_ReportedChannels[c]) kept.push_back(c);
    }
    return kept;
}

double qvSpectralReflectanceModelBuilder::ComputeDensity(const ModelPtr& model, const qvDeviceCoord& device,
                                                         int32_t standard, uint32_t filter) {
    if (model.IsEmpty()) throw qvArgumentNullException("No spectral reflectance model", QV_HERE);
    const qvDensityConvert convert(SrmStandard(standard));
    // Filters run from 0 to 3. A larger number gives density 0 instead of an index past the four
    // values, but the standard has been checked by then.
    if (filter > 3) return 0.0;
    return convert.SpectralToDensity(model->ComputeSpectrum(device))[filter];
}

// Picks the filter that sees the channel's solid as darkest. Ties keep the lower filter, and a NaN
// density never wins the comparison. When no density is above zero the result is filter 0 with
// density 0.
uint32_t qvSpectralReflectanceModelBuilder::DensestSolidFilter(const ModelPtr& model, uint32_t channel,
                                                               int32_t standard, double* density) {
    const qvDeviceCoord solid = SrmPatch(model->GetNumChannels(), channel);
    const qvDensityConvert convert(SrmStandard(standard));
    const qvDensity d = convert.SpectralToDensity(model->ComputeSpectrum(solid));
    uint32_t filter = 0;
    double largest = 0.0;
    for (uint32_t f = 0; f < 4; ++f) {
        if (d[f] > largest) {
            largest = d[f];
            filter = f;
        }
    }
    if (density != nullptr) *density = largest;
    return filter;
}

double qvSpectralReflectanceModelBuilder::ComputeTrap(const ModelPtr& model, uint32_t c1, uint32_t c2,
                                                      int32_t standard) {
    if (model.IsEmpty()) throw qvArgumentNullException("No spectral reflectance model", QV_HERE);
    const uint32_t n = model->GetNumChannels();
    if (c1 >= n || c2 >= n) throw qvArgumentOutOfRangeException("Trap channel outside the model", QV_HERE);
    uint32_t later = 0, earlier = 0;
    SrmLaydownPair(*model, c1, c2, later, earlier);
    // The filter follows the later ink, since the trap says how much of that ink's density arrives
    // on top of the earlier one. The four densities must share this filter to be comparable.
    const uint32_t filter = DensestSolidFilter(model, later, standard);
    const double dLater = ComputeDensity(model, SrmPatch(n, later), standard, filter);
    const double dEarlier = ComputeDensity(model, SrmPatch(n, earlier), standard, filter);
    const double dPaper = ComputeDensity(model, qvDeviceCoord(n), standard, filter);
    const double dOverprint = ComputeDensity(model, SrmPatch(n, c1, c2), standard, filter);
    // With paper 0.1, earlier solid 0.2, later solid 1.5 and overprint 1.25, the trap is 1.05 *
    // 100 / 1.4 = 75 percent. A later solid no denser than paper divides by zero; the callers here
    // test the result for being finite.
    return (dOverprint - dEarlier) * 100.0 / (dLater - dPaper);
}

double qvSpectralReflectanceModelBuilder::ComputeOpacity(const ModelPtr& model, uint32_t channel) {
    if (model.IsEmpty()) throw qvArgumentNullException("No spectral reflectance model", QV_HERE);
    const uint32_t n = model->GetNumChannels();
    // Channel 3 is the dark backing the opacity is measured over.
    if (n < 4) throw qvArgumentOutOfRangeException("An opacity needs a model of four channels or more", QV_HERE);
    if (channel >= n) throw qvArgumentOutOfRangeException("Opacity channel outside the model", QV_HERE);
    // Channel 3 cannot be measured over itself, so it gets a constant. SetOpacity therefore finds
    // no slope for this channel and returns false.
    if (channel == 3) return 0.1;
    const auto y = [&](const qvDeviceCoord& d) { return m_SpectralConvert.SpectralToXYZ(model->ComputeSpectrum(d)).y; };
    const double yPaper = y(qvDeviceCoord(n));
    const double yInk = y(SrmPatch(n, channel));
    const double yInkOverBlack = y(SrmPatch(n, channel, 3));
    const double yBlack = y(SrmPatch(n, 3));
    // Luminance that a fully transparent ink would show over black. With paper 80, ink 40 and
    // black 4 it is 2; a measured 11.5 over black then gives 9.5 * 100 / 38 = 25 percent.
    const double transparent = yBlack * yInk / yPaper;
    return (yInkOverBlack - transparent) * 100.0 / (yInk - transparent);
}

// Writes the result under "Parameters" only when its values are finite. An unknown code or a
// missing entry returns false, while a bad channel index or density standard throws.
bool qvSpectralReflectanceModelBuilder::GetParametersByCode(const ModelPtr& model, qvDictionary& dictionary) {
    if (model.IsEmpty()) throw qvArgumentNullException("No spectral reflectance model", QV_HERE);
    const uint32_t n = model->GetNumChannels();
    const std::vector<uint32_t> kept = FlaggedChannels(n);
    int32_t code = 0;
    if (dictionary.GetSInt32("ParameterCode", code) != 0) code = 0;
    switch (static_cast<uint32_t>(code)) {
        case kSrmCodeTrap: {
            uint32_t c1 = 0, c2 = 0;
            int32_t standard = 0;
            if (!ReadKeptChannel(dictionary, "Channel1ForTrap", kept, c1) ||
                !ReadKeptChannel(dictionary, "Channel2ForTrap", kept, c2) ||
                dictionary.GetSInt32("DensityFilterType", standard) != 0) {
                return false;
            }
            const double trap = ComputeTrap(model, c1, c2, standard);
            return std::isfinite(trap) && dictionary.AddDouble("Parameters", trap, false) == 0;
        }
        case kSrmCodeOpacity: {
            // The leading zero takes the place that the paper has in the density list, so in both
            // lists entry i + 1 belongs to the reported channel i.
            std::vector<double> values{0.0};
            for (uint32_t c : kept) values.push_back(ComputeOpacity(model, c));
            if (!std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); })) return false;
            return dictionary.AddDoubleList("Parameters", values, false) == 0;
        }
        case kSrmCodeDensity: {
            int32_t standard = 0;
            if (dictionary.GetSInt32("DensityFilterType", standard) != 0) return false;
            const qvDensityConvert convert(SrmStandard(standard));
            const auto largest = [&](const qvDeviceCoord& d) {
                const qvDensity density = convert.SpectralToDensity(model->ComputeSpectrum(d));
                double m = 0.0;
                // std::max keeps m when the density is NaN, so a NaN reading is passed over, while
                // an infinite one is caught by the finite check below.
                for (uint32_t f = 0; f < 4; ++f) m = std::max(m, density[f]);
                return m;
            };
            std::vector<double> values{largest(qvDeviceCoord(n))};
            for (uint32_t c : kept) values.push_back(largest(SrmPatch(n, c)));
            if (!std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); })) return false;
            return dictionary.AddDoubleList("Parameters", values, false) == 0;
        }
        default: return false;
    }
}

// Sets one property of one ink or ink pair, with "Parameters" read as a single number and not as
// the lists that GetParametersByCode writes. An unknown code changes nothing and returns true,
// unlike in the getter.
bool qvSpectralReflectanceModelBuilder::SetParametersByCode(const ModelPtr& model, const qvDictionary& dictionary) {
    if (model.IsEmpty()) throw qvArgumentNullException("No spectral reflectance model", QV_HERE);
    const std::vector<uint32_t> kept = FlaggedChannels(model->GetNumChannels());
    int32_t code = 0;
    if (dictionary.GetSInt32("ParameterCode", code) != 0) code = 0;
    double target = 0.0;
    int32_t standard = 0;
    uint32_t c1 = 0, c2 = 0;
    switch (static_cast<uint32_t>(code)) {
        case kSrmCodeDensity: {
            if (dictionary.GetDouble("Parameters", target) != 0) return false;
            if (!ReadKeptChannel(dictionary, "SepNum", kept, c1)) return false;
            if (dictionary.GetSInt32("DensityFilterType", standard) != 0) return false;
            // The filter is chosen once, from the solid as it is before the search. Choosing it
            // again at each measure could make the density jump from one filter to another while
            // the secant slope is being taken.
            const uint32_t filter = DensestSolidFilter(model, c1, standard);
            return SetSolidDensity(target, model, c1, standard, filter);
        }
        case kSrmCodeOpacity:
            if (dictionary.GetDouble("Parameters", target) != 0) return false;
            if (!ReadKeptChannel(dictionary, "SepNum", kept, c1)) return false;
            return SetOpacity(target, model, c1);
        case kSrmCodeTrap:
            if (!ReadKeptChannel(dictionary, "Channel1ForTrap", kept, c1) ||
                !ReadKeptChannel(dictionary, "Channel2ForTrap", kept, c2) ||
                dictionary.GetSInt32("DensityFilterType", standard) != 0) {
                return false;
            }
            if (dictionary.GetDouble("Parameters", target) != 0) return false;
            return SetTrap(target, model, c1, c2, standard);
        default: return true;
    }
}

bool qvSpectralReflectanceModelBuilder::SetSolidDensity(double target, const ModelPtr& model, uint32_t channel,
                                                        int32_t standard, uint32_t filter) {
    if (model.IsEmpty()) throw qvArgumentNullException("No spectral reflectance model", QV_HERE);
    const uint32_t n = model->GetNumChannels();
    if (channel >= n) throw qvArgumentOutOfRangeException("Density channel outside the model", QV_HERE);
    SrmStandard(standard);
    // Targets below 0.1, and NaN, become 0.1. Run then has only a positive infinity left to
    // refuse.
    const double t = std::isnan(target) ? 0.1 : std::max(target, 0.1);
    const uint32_t row = channel + 1;
    const qvDeviceCoord solid = SrmPatch(n, channel);
    double last = model->GetDensityAdjust(row);
    SrmSearch search;
    search.measure = [&] { return ComputeDensity(model, solid, standard, filter); };
    search.probe = [&](double s) {
        const double p = model->GetDensityAdjust(row);
        model->SetDensityAdjust(row, p + s);
        last = model->GetDensityAdjust(row);
        // The value is read back after setting, and one stored below the request means that the
        // model limited it. Returning 0 makes Run try the other direction.
        return last < p + s - 1e-12 ? 0.0 : s;
    };
    search.step = [&](double d) {
        const double p = model->GetDensityAdjust(row);
        // std::clamp passes NaN through, so a NaN sum is replaced by an end of the range before it
        // can reach the model.
        const double next = std::isnan(p + d) ? (d < 0.0 ? -1.0 : 1.0) : std::clamp(p + d, -1.0, 1.0);
        model->SetDensityAdjust(row, next);
        last = next;
        return d;
    };
    search.stop = [&](double) { return std::fabs(last) >= 2.0; };
    return search.Run(t, 0.002);
}

bool qvSpectralReflectanceModelBuilder::SetOpacity(double target, const ModelPtr& model, uint32_t channel) {
    if (model.IsEmpty()) throw qvArgumentNullException("No spectral reflectance model", QV_HERE);
    const uint32_t n = model->GetNumChannels();
    if (channel >= n) throw qvArgumentOutOfRangeException("Opacity channel outside the model", QV_HERE);
    const uint32_t entry = channel + 1;
    std::vector<double> adjust;
    // Reads the whole list, changes one entry and writes the list back, so the other channels keep
    // their adjustments. A list too short for the entry is first extended with zeros to n + 1. The
    // value returned is the one the model stored, which lets the probe notice a refusal.
    const auto set = [&](double value) {
        model->GetOpacityAdjust(adjust);
        if (adjust.size() <= entry) adjust.resize(size_t{n} + 1, 0.0);
        adjust[entry] = value;
        model->SetOpacityAdjust(adjust);
        model->GetOpacityAdjust(adjust);
        return adjust[entry];
    };
    const auto get = [&] {
        model->GetOpacityAdjust(adjust);
        return entry < adjust.size() ? adjust[entry] : 0.0;
    };
    SrmSearch search;
    search.measure = [&] { return ComputeOpacity(model, channel); };
    search.probe = [&](double s) {
        const double requested = get() + s;
        const double stored = set(requested);
        return std::fabs(stored - requested) > 1e-12 ? 0.0 : s;
    };
    search.step = [&](double d) {
        const double p = get();
        const double next = std::isnan(p + d) ? (d < 0.0 ? -0.9999 : 0.9999) : std::clamp(p + d, -0.9999, 0.9999);
        set(next);
        return d;
    };
    search.stop = [&](double q) {
        // Stops only when the limit lies in the direction still needed: opacity too low at the
        // upper end, or too high at the lower end. At the opposite end the search can still move
        // away.
        const double p = get();
        return (q < target - 0.2 && p >= 0.9999) || (q > target + 0.2 && p <= -0.9999);
    };
    return search.Run(target, 0.2);
}

bool qvSpectralReflectanceModelBuilder::SetTrap(double target, const ModelPtr& model, uint32_t c1, uint32_t c2,
                                                int32_t standard) {
    if (model.IsEmpty()) throw qvArgumentNullException("No spectral reflectance model", QV_HERE);
    const uint32_t n = model->GetNumChannels();
    if (c1 >= n || c2 >= n) throw qvArgumentOutOfRangeException("Trap channel outside the model", QV_HERE);
    SrmStandard(standard);
    m_CorrectionGrid = MakeCorrectionGrid(n);
    std::vector<uint32_t> nodes(n, 0);
    nodes[c1] = 1;
    nodes[c2] = 1;
    // The grid element where the two inks are at node 1 and the others at node 0, which is their
    // overprint. Only the later ink's correction curve at this element is changed, so its curves
    // at other overprints stay put.
    const uint32_t element = static_cast<uint32_t>(m_CorrectionGrid.GetElementIndex(nodes));
    uint32_t later = 0, earlier = 0;
    SrmLaydownPair(*model, c1, c2, later, earlier);
    const std::vector<double> base = model->GetTrapCurve(earlier + 1).GetYArray();
    const qv1DHermiteInterpolator start = model->GetInkFilmThicknessCorrCurve(later, element);
    // The correction's knots pair with the trap curve's by position.
    if (start.GetNumKnots() < 3 || base.size() < start.GetNumKnots()) return false;

    // Adds the same amount to the knots of the curve, which moves it up or down without changing
    // its shape. The curve is read from the model each time, so shifts add up.
    const auto shift = [&](double d) {
        qv1DHermiteInterpolator curve = model->GetInkFilmThicknessCorrCurve(later, element);
        std::vector<double> y = curve.GetYArray();
        for (double& v : y) v += d;
        curve.SetKnots(curve.GetXArray(), y);
        model->SetInkFilmThicknessCorrCurve(later, element, curve);
    };
    SrmSearch search;
    search.measure = [&] { return ComputeTrap(model, c1, c2, standard); };
    search.probe = [&](double s) {
        shift(s);
        return s;
    };
    search.step = [&](double d) {
        const std::vector<double> y = model->GetInkFilmThicknessCorrCurve(later, element).GetYArray();
        // The largest step, no larger than d, that keeps every knot plus its
        // trap-curve knot within [0.1, 2.0].
        double low = -HUGE_VAL, high = HUGE_VAL;
        for (size_t i = 0; i < y.size(); ++i) {
            // With trap knots of 1.0 and corrections of 0 and 0.3, low becomes -0.9 and high 0.7,
            // so a requested step of 0.8 is cut to 0.7.
            low = std::max(low, 0.1 - base[i] - y[i]);
            high = std::min(high, 2.0 - base[i] - y[i]);
        }
        // std::clamp requires ordered bounds, hence the min and max. Crossed bounds, or a limited
        // step that points against the requested one, then yield NaN, and Run takes that as a
        // refusal.
        const double limited = std::clamp(d, std::min(low, high), std::max(low, high));
        if (low > high || limited * d < 0.0) return std::nan("");
        shift(limited);
        return limited;
    };
    search.stop = [&](double) {
        const std::vector<double> y = model->GetInkFilmThicknessCorrCurve(later, element).GetYArray();
        for (size_t i = 0; i < 3 && i < y.size(); ++i) {
            if (std::fabs(y[i]) >= 2.0) return true;
        }
        return false;
    };
    return search.Run(target, 0.2);
}
