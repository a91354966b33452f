/*
 * Judges whether measured colours are believable for the ink amounts printed. Single-patch checks
 * for XYZ and spectra convert to Lab and hand over to the Lab check, while densities have rules of
 * their own. The chart check first settles solids and paper, then runs the Lab check on the
 * patches, compares paper and solids with default inks, and finally compares replicates. The
 * outermost function reads the options, runs the chart check and may add a fitted model as a
 * further test. Flags only ever go from passed to failed, and the first problem found decides the
 * status.
 */
#include "ChartConditioning/qvMeasurementDataCheck.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "ChartData/qvSpectralChartData.h"
#include "ColorSpaces/qvCIELabConvert.h"
#include "ColorSpaces/qvSpectralConvert.h"
#include "ModelBuilders/qvPolynomialModelBuilder.h"
#include "System/qvProgressFunction.h"
#include "Utilities/qvException.h"
#include "Utilities/qvMedianDistanceWeightedMean.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDefaultTolerance = 35.0;
constexpr double kDefaultModelTolerance = 20.0;
constexpr double kPaperTolerance = 45.0;
// Wider than the patch tolerance, because measured solids are compared with generic ink colours
// and not with the chart's own.
constexpr double kSolidTolerance = 60.0;
// Inclusive: a chart with four failed patches still gets the model test, one with five does not.
constexpr uint32_t kMaxFailuresForModel = 4;
const qvLabTriple kReferencePaper{95.0, 0.0, 0.0};

struct DefaultInk {
    qvColorant colorant;
    qvLabTriple lab;
};
const DefaultInk kDefaultInks[] = {
    {qvColorantCyan, {58.31, -37.64, -45.38}},  {qvColorantMagenta, {47.83, 75.43, 0.93}},
    {qvColorantYellow, {90.61, -5.42, 98.75}},  {qvColorantBlack, {11.76, 0.31, -0.21}},
    {qvColorantRed, {54.04, 73.47, 46.99}},     {qvColorantGreen, {56.29, -79.43, 2.97}},
    {qvColorantBlue, {46.59, -33.10, -54.96}},  {qvColorantOrange, {62.81, 63.16, 82.59}},
    {qvColorantViolet, {21.79, 47.61, -65.29}}, {qvColorantPurple, {45.42, 68.79, -41.87}},
};

double Chroma(const qvLabTriple& lab) { return std::hypot(lab.a, lab.b); }

// Hue angle in radians. atan2 gives negative angles for negative b*, so a full turn is added to
// bring them into 0 to 2 pi; the default cyan comes out at about 4.02.
double Hue(const qvLabTriple& lab) {
    double h = std::atan2(lab.b, lab.a);
    if (h < 0) h += 2 * kPi;
    return h;
}

// Takes the shorter way round the circle, for angles from 0 to 2 pi. Hues 6.2 and 0.1 differ by
// 6.1, which becomes about 0.18; without this step, reds and magentas on either side of 0 would
// seem far apart.
double HueDistance(double h1, double h2) {
    double d = std::fabs(h1 - h2);
    if (d > kPi) d = 2 * kPi - d;
    return d;
}

double LabDistance(const qvLabTriple& p, const qvLabTriple& q) {
    return std::sqrt((p.L - q.L) * (p.L - q.L) + (p.a - q.a) * (p.a - q.a) +
                     (p.b - q.b) * (p.b - q.b));
}

// Turns a failed lookup into an exception, so callers never go on with a colour that was not set.
qvLabTriple DefaultInkOf(const qvDeviceSpace& space, uint32_t channel) {
    qvLabTriple lab;
    if (!qvDefaultInkColor(space.GetColorant(channel), lab)) {
        throw qvInvalidOperationException("Cannot determine default color for non-standard ink!",
                                          QV_HERE);
    }
    return lab;
}

bool SpectrumInRange(const qvStdSpectrum& spectrum) {
    double largest = spectrum[0];
    double smallest = spectrum[0];
    for (uint32_t i = 1; i < qvStdSpectrum::kNumSamples; ++i) {
        largest = std::max(largest, spectrum[i]);
        smallest = std::min(smallest, spectrum[i]);
    }
    // Written so that NaN samples fail.
    return largest <= 20.0 && largest > 0.0 && smallest >= -0.1;
}

qvDeviceCoord SolidCoord(uint32_t channels, uint32_t channel) {
    qvDeviceCoord coord(channels);
    coord[channel] = 1.0;
    return coord;
}

qvLabTriple WeightedMean(const std::vector<qvLabTriple>& samples) {
    return qvMedianDistanceWeightedMean(samples);
}

}  // namespace

bool qvDefaultInkColor(qvColorant colorant, qvLabTriple& lab) {
    for (const DefaultInk& ink : kDefaultInks) {
        if (ink.colorant == colorant) {
            lab = ink.lab;
            return true;
        }
    }
    return false;
}

// Predicts lightness from paper and solids and allows the tolerance around it. The rule depends on
// how many channels are inked: none means paper, one a tint on a straight line from paper to
// solid, several an overprint with only an upper and a lower bound.
int32_t qvCheckLabMeasurement(const qvDeviceCoord& deviceValues, const qvLabTriple& lab,
                              const std::vector<qvLabTriple>& solids, const qvLabTriple& paper,
                              double tolerance) {
    const double P = paper.L;
    const double T = tolerance;
    // The negated comparison also catches a NaN lightness, which a plain test for below 0 would
    // let through.
    if (!(lab.L >= 0.0)) return qvMeasurementInvalid;

    std::vector<uint32_t> inked;
    for (uint32_t c = 0; c < deviceValues.GetNumChannels(); ++c) {
        if (deviceValues[c] > 0.0) {
            // Keeps the solids[c] lookups in the branches below within range.
            if (c >= solids.size()) return qvMeasurementInvalid;
            inked.push_back(c);
        }
    }

    if (inked.empty()) {
        // Paper may be only half the tolerance darker than expected and has no upper lightness
        // limit. With paper L* 95 and tolerance 35, anything below 77.5 is implausible, as is a
        // strong colour cast.
        const bool implausible = lab.L < P - T / 2 || std::fabs(lab.a) > 30 || std::fabs(lab.b) > 30;
        return implausible ? qvMeasurementImplausible : qvMeasurementPlausible;
    }
    if (inked.size() == 1) {
        const uint32_t c = inked[0];
        const double t = deviceValues[c];
        const qvLabTriple& solid = solids[c];
        int32_t hueResult = qvMeasurementPlausible;
        // Hue says little about light tints or near-neutral colours, so it is compared only when
        // the tint, the solid and the measurement are all strong enough. A black solid with chroma
        // below 1 therefore skips this test.
        if (t > 0.3 && Chroma(solid) > 40 && Chroma(lab) > 20) {
            if (HueDistance(Hue(lab), Hue(solid)) > kPi / 2) hueResult = qvMeasurementImplausible;
        }
        // Linear between paper and solid: paper 95, solid 58.31 and a half tint give 76.655, so
        // with tolerance 35 a measured L* below 41.655 fails.
        const double expected = P - t * (P - solid.L);
        if (std::fabs(lab.L - expected) > T) return qvMeasurementImplausible;
        return hueResult;
    }
    // An overprint should be no lighter than its darkest single tint and no darker than all the
    // darkenings added together, each bound widened by the tolerance. For paper 95 and full solids
    // of L* 58.31 and 47.83, the upper bound is 47.83 + 35 = 82.83; the lower is 95 - 83.86 - 35,
    // below zero, so it cannot fail.
    double darkest = 100.0;
    double darkening = 0.0;
    for (uint32_t c : inked) {
        const double tint = P - deviceValues[c] * (P - solids[c].L);
        darkest = std::min(darkest, tint);
        // A solid lighter than the paper adds nothing here; a negative share would cancel part of
        // the other inks' darkening and raise the lower bound.
        darkening += std::max(0.0, P - tint);
    }
    if (lab.L > darkest + T || lab.L < P - darkening - T) return qvMeasurementImplausible;
    return qvMeasurementPlausible;
}

int32_t qvCheckXYZMeasurement(const qvDeviceCoord& deviceValues, const qvXYZ& xyz,
                              const std::vector<qvLabTriple>& solids, const qvLabTriple& paper,
                              double tolerance) {
    // Written as negated comparisons so that NaN is invalid along with negative values, before the
    // conversion to Lab.
    if (!(xyz.x >= 0.0) || !(xyz.y >= 0.0) || !(xyz.z >= 0.0)) return qvMeasurementInvalid;
    qvCIELabConvert convert;
    const qvLabTriple lab = convert.XYZtoLab(xyz);
    return qvCheckLabMeasurement(deviceValues, lab, solids, paper, tolerance);
}

int32_t qvCheckSpectralMeasurement(const qvDeviceCoord& deviceValues,
                                   const qvStdSpectrum& spectrum,
                                   const std::vector<qvLabTriple>& solids,
                                   const qvLabTriple& paper, double tolerance) {
    // The raw samples are checked first, because a spectrum outside the range could still convert
    // to an ordinary-looking Lab value.
    if (!SpectrumInRange(spectrum)) return qvMeasurementInvalid;
    qvSpectralConvert convert;
    const qvLabTriple lab = convert.SpectralToLab(spectrum);
    return qvCheckLabMeasurement(deviceValues, lab, solids, paper, tolerance);
}

// Only unprinted patches and strong tints of a single ink can be implausible here. For cyan,
// magenta and yellow inks, the filter that the ink absorbs most must show the highest density;
// overprints and light tints pass once the densities lie within 0 to 10.
int32_t qvCheckDensityMeasurement(const qvDeviceCoord& deviceValues, const qvDensity& densities,
                                  const std::vector<qvLabTriple>& solids) {
    double smallest = densities[0];
    double largest = densities[0];
    for (uint32_t i = 1; i < 4; ++i) {
        smallest = std::min(smallest, densities[i]);
        largest = std::max(largest, densities[i]);
    }
    if (!(smallest >= 0.0) || !(largest <= 10.0)) return qvMeasurementInvalid;

    std::vector<uint32_t> inked;
    for (uint32_t c = 0; c < deviceValues.GetNumChannels(); ++c) {
        if (deviceValues[c] > 0.0) inked.push_back(c);
    }
    if (inked.empty()) return largest > 0.4 ? qvMeasurementImplausible : qvMeasurementPlausible;
    if (inked.size() >= 2) return qvMeasurementPlausible;

    const uint32_t c = inked[0];
    if (deviceValues[c] <= 0.8) return qvMeasurementPlausible;
    if (c >= solids.size()) return qvMeasurementInvalid;
    const qvLabTriple& solid = solids[c];
    const double chroma = Chroma(solid);
    const double hue = Hue(solid);
    if (solid.L < 20 && chroma < 20) return qvMeasurementPlausible;  // a black ink
    // Without a strong colour there is no filter that must dominate.
    if (chroma <= 50) return qvMeasurementPlausible;
    uint32_t expected = 0;
    // The ink is recognised by the hue and lightness of its solid, not by its channel number. The
    // hue centres are in radians and match the default inks: about 4.02 for cyan, 0.01 for magenta
    // and 1.63 for yellow. The default red has hue 0.57, which is 0.56 from magenta's centre, so
    // it matches none and passes.
    if (solid.L > 50 && HueDistance(hue, 4.02) < 0.5) {
        expected = 0;  // cyan: red filter
    } else if (solid.L > 40 && HueDistance(hue, 0.01) < 0.5) {
        expected = 1;  // magenta: green filter
    } else if (solid.L > 80 && HueDistance(hue, 1.63) < 0.5) {
        expected = 2;  // yellow: blue filter
    } else {
        return qvMeasurementPlausible;
    }
    // Exact comparison works because largest is a copy of one of the densities. The fourth density
    // competes too, and a tie passes.
    return largest == densities[expected] ? qvMeasurementPlausible : qvMeasurementImplausible;
}

const qvChartCheckServices& qvEngineChartCheckServices() {
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const qvChartCheckServices services{&WeightedMean, &qvEngineStandardCharts()};
    return services;
}

std::vector<bool> qvCheckChartMeasurements(const qvChartData& chart, uint32_t& status,
                                           bool& standardChart, bool useStandardSolids,
                                           double tolerance,
                                           const qvChartCheckServices& services) {
    if (!services.weightedMean || services.standardCharts == nullptr) {
        throw qvArgumentNullException(QV_HERE);
    }
    const qvDeviceSpace& space = chart.GetDeviceSpace();
    const std::vector<qvDeviceCoord>& coords = chart.GetDeviceCoords();
    const std::vector<qvLabTriple>& labs = chart.GetLabValues();
    // The shortest of the three bounds every loop below, so coords[i] and labs[i] stay in range.
    const size_t patches = std::min<size_t>({chart.GetPatchCount(), coords.size(), labs.size()});

    // 1. Default solids, one per channel of the device space.
    std::vector<qvLabTriple> defaultSolids;
    // Runs before the test for an empty chart, so a colorant without a default colour raises the
    // exception even when there are no patches.
    for (uint32_t c = 0; c < space.GetNumChannels(); ++c) {
        defaultSolids.push_back(DefaultInkOf(space, c));
    }
    if (patches == 0) {
        status = qvChartCheckPlausible;
        standardChart = false;
        return std::vector<bool>();
    }
    const uint32_t n = coords[0].GetNumChannels();
    const qvDeviceCoordLess8Bit less;

    // 2. Measured solids: the robust mean of each channel's solid patches.
    auto measuredSolids = [&]() {
        std::vector<qvLabTriple> solids;
        for (uint32_t c = 0; c < n; ++c) {
            const qvDeviceCoord target = SolidCoord(n, c);
            std::vector<qvLabTriple> found;
            for (size_t i = 0; i < patches; ++i) {
                // Neither being less means equal at 8 bits. A channel at 0.999 rounds to 255 and
                // counts as solid, while 0.997 rounds to 254 and does not.
                if (!less(coords[i], target) && !less(target, coords[i])) found.push_back(labs[i]);
            }
            // A channel without a solid patch falls back to its default ink, which then passes the
            // solid check further down.
            solids.push_back(found.empty() ? DefaultInkOf(space, c) : services.weightedMean(found));
        }
        return solids;
    };
    std::vector<qvLabTriple> measured;
    // With standard solids the measured ones play no part in the patch loop and are worked out
    // only afterwards, for the chart status.
    if (!useStandardSolids) measured = measuredSolids();

    // 3. Paper: the robust mean of the unprinted patches.
    const qvDeviceCoord zero(n);
    std::vector<qvLabTriple> paperPatches;
    for (size_t i = 0; i < patches; ++i) {
        if (coords[i] == zero) paperPatches.push_back(labs[i]);
    }
    const qvLabTriple paper =
        paperPatches.empty() ? kReferencePaper : services.weightedMean(paperPatches);

    // 4. and 5. The patch loop.
    const std::vector<qvLabTriple>& solids = useStandardSolids ? defaultSolids : measured;
    // Null for a chart without spectra; its patches are then judged by Lab alone.
    const auto* spectral = dynamic_cast<const qvSpectralChartData*>(&chart);
    std::vector<bool> flags(patches, true);
    bool anyFailed = false;
    for (size_t i = 0; i < patches; ++i) {
        if (spectral != nullptr) {
            const std::vector<qvStdSpectrum>& spectra = spectral->GetSpectra();
            // A patch without a spectrum fails just like one out of range, and its Lab value is
            // not looked at.
            if (i >= spectra.size() || !SpectrumInRange(spectra[i])) {
                flags[i] = false;
                anyFailed = true;
                continue;
            }
        }
        // Invalid and implausible results both count as failed.
        flags[i] = qvCheckLabMeasurement(coords[i], labs[i], solids, paper, tolerance) == 0;
        if (!flags[i]) anyFailed = true;
    }

    // 6. and 7. Paper and solids against the default inks.
    if (useStandardSolids) measured = measuredSolids();
    status = qvChartCheckPlausible;
    // A coordinate without ink selects the paper rule. Against the reference L* of 95 and
    // tolerance 45, the paper fails below 72.5 or with a* or b* beyond 30 either way.
    if (qvCheckLabMeasurement(qvDeviceCoord(static_cast<uint32_t>(measured.size())), paper,
                              defaultSolids, kReferencePaper, kPaperTolerance) != 0) {
        status = qvChartCheckPaperImplausible;
    } else {
        for (uint32_t c = 0; c < measured.size(); ++c) {
            // At full tint the expected lightness is that of the default solid, so a solid fails
            // when its L* is more than 60 away or its hue more than a quarter turn off.
            if (qvCheckLabMeasurement(SolidCoord(static_cast<uint32_t>(measured.size()), c),
                                      measured[c], defaultSolids, paper, kSolidTolerance) != 0) {
                status = qvChartCheckSolidImplausible;
                break;
            }
        }
    }
    // Paper and solid problems take precedence, since they concern the whole chart; the failed
    // patches still show in the flags.
    if (status == qvChartCheckPlausible && anyFailed) status = qvChartCheckPatchesFailed;

    // 8. Replicates: patches of three or more with the same 8-bit values.
    const double limit = tolerance * 27.0 / 70.0;
    std::map<qvDeviceCoord, std::vector<size_t>, qvDeviceCoordLess8Bit> groups;
    for (size_t i = 0; i < patches; ++i) groups[coords[i]].push_back(i);
    uint32_t replicateStatus = qvChartCheckPlausible;
    for (const auto& group : groups) {
        // With only two measurements their mean cannot show which one is off.
        if (group.second.size() < 3) continue;
        std::vector<qvLabTriple> members;
        for (size_t i : group.second) members.push_back(labs[i]);
        const qvLabTriple mean = services.weightedMean(members);
        for (size_t i : group.second) {
            if (LabDistance(labs[i], mean) > limit) {
                // The flag is cleared even when an earlier problem already holds the status.
                flags[i] = false;
                replicateStatus = qvChartCheckPatchesFailed;
            }
        }
    }
    if (status == qvChartCheckPlausible) status = replicateStatus;

    // 9.
    standardChart = qvIsStandardChart(chart, *services.standardCharts);
    return flags;
}

std::vector<bool> qvCheckChartMeasurements(const qvChartData& chart, uint32_t& status,
                                           bool& standardChart, bool useStandardSolids,
                                           double tolerance) {
    return qvCheckChartMeasurements(chart, status, standardChart, useStandardSolids, tolerance,
                                    qvEngineChartCheckServices());
}

std::vector<bool> qvMeasurementDataCheck(const qvChartData& chart, uint32_t& status,
                                         const qvDictionary* options, bool& standardChart,
                                         const qvChartCheckServices& services) {
    bool physicalModel = false;
    bool standardSolids = false;
    double tolerance = kDefaultTolerance;
    double modelTolerance = kDefaultModelTolerance;
    if (options != nullptr) {
        int32_t value = 0;
        // A return of 0 means the option was found, so a missing one keeps its default.
        if (options->GetSInt32("PhysicalModel", value) == 0) physicalModel = value == 1;
        value = 0;
        if (options->GetSInt32("StandardSolids", value) == 0) standardSolids = value == 1;
        double given = 0.0;
        if (options->GetDouble("Tolerance", given) == 0) {
            // PhysicalModel has to be read before this point, as it decides which limit the value
            // replaces. With the model on and Tolerance 5, the model limit is 5 while the chart
            // check stays at 35.
            if (physicalModel) {
                modelTolerance = given;
            } else {
                tolerance = given;
            }
        }
    }
    std::vector<bool> flags =
        qvCheckChartMeasurements(chart, status, standardChart, standardSolids, tolerance, services);
    if (physicalModel) {
        const auto failed = static_cast<uint32_t>(std::count(flags.begin(), flags.end(), false));
        if (failed <= kMaxFailuresForModel) {
            std::vector<bool> modelFlags(flags.size(), true);
            uint32_t modelStatus = qvChartCheckPlausible;
            qvPolynomialModelBuilder builder;
            builder.m_TwoStageFit = true;
            qvProgressFunction progress(0.0, 100.0);
            // The fit uses the whole chart, including the patches that have already failed.
            qvCountedPointer<qvForwardModel> model = builder.BuildForwardModel(chart, progress);
            // An ill-conditioned or missing model leaves modelFlags all true, so the chart check's
            // result stands unchanged.
            if (!builder.m_FitIllConditioned && !model.IsEmpty()) {
                const auto& coords = chart.GetDeviceCoords();
                const auto& labs = chart.GetLabValues();
                const size_t n = std::min({flags.size(), coords.size(), labs.size()});
                for (size_t p = 0; p < n; ++p) {
                    qvLabTriple lab{0.0, 0.0, 0.0};
                    model->Evaluate(coords[p], lab);
                    const double d = std::sqrt((lab.L - labs[p].L) * (lab.L - labs[p].L) +
                                               (lab.a - labs[p].a) * (lab.a - labs[p].a) +
                                               (lab.b - labs[p].b) * (lab.b - labs[p].b));
                    if (d > modelTolerance) {
                        modelFlags[p] = false;
                        modelStatus = qvChartCheckPatchesFailed;
                    }
                }
            }
            // Combined with and, so the model can fail further patches but never clear an earlier
            // failure.
            for (size_t p = 0; p < flags.size(); ++p) flags[p] = flags[p] && modelFlags[p];
            if (status == qvChartCheckPlausible) status = modelStatus;
        }
    }
    return flags;
}

std::vector<bool> qvMeasurementDataCheck(const qvChartData& chart, uint32_t& status,
                                         const qvDictionary* options, bool& standardChart) {
    return qvMeasurementDataCheck(chart, status, options, standardChart,
                                  qvEngineChartCheckServices());
}
