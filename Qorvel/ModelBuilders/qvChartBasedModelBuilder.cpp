/*
 * Drives the building of a forward model from a measured chart and supplies the chart preparation
 * that concrete builders share. BuildForwardModel settles the discontinuity curves first, then
 * calls the derived class's Build, which can pass its chart through the same curves and wrap its
 * model with BehindDiscontinuities. Input positions wait in m_XDiscontinuities until a chart is
 * there to yield the output positions; after that m_DiscontinuityTransformation holds the finished
 * curves and later builds reuse them. The progress members form one state, live only while
 * BuildForwardModel holds the caller's progress object, and outside that time progress calls
 * report nothing. The chart helpers are static and leave their source chart unchanged.
 */
#include "ModelBuilders/qvChartBasedModelBuilder.h"

#include <algorithm>
#include <cmath>

#include <map>
#include <string>

#include "ChartData/qvCreateAveragedChart.h"
#include "ChartData/qvExtractSubChart.h"
#include "ChartData/qvSpectralChartData.h"
#include "CoordinateTransforms/qvCurveDeviceCoordTransformation.h"
#include "Curves/qvCurve.h"
#include "ForwardModels/qvTransformedForwardModel.h"
#include "Curves/qvFit1DPolyCurve.h"
#include "Interpolation/qv1DLinearInterpolator.h"
#include "Utilities/qvException.h"

namespace {

// Limits v to lo..hi. A NaN fails both comparisons and comes back as NaN, so the result is in
// range only for real numbers.
double qvChartBasedModelBuilderClamp(double v, double lo, double hi) {
    if (v < lo) return lo;
    if (v > hi) return hi;
    return v;
}

}  // namespace

qvChartBasedModelBuilder::qvChartBasedModelBuilder()
    : m_DiscontinuityAutoDetect(false),
      m_ProgressFunction(nullptr),
      m_Progress(0.0),
      m_ProgressStepRate(1.0),
      m_ProgressMinimumStep(0.4),
      m_LastProgressClock(0),
      m_ProgressTarget(0.0) {}

qvChartBasedModelBuilder::~qvChartBasedModelBuilder() = default;

bool qvChartBasedModelBuilder::IsChartSupported(const qvChartData& chart) {
    return chart.GetPatchCount() > 0;
}

// Maps a percentage of this build onto the range the caller's progress object was given: with a
// range of 20 to 60, 50 per cent is sent as 40. This lets a build be one stage of a longer job.
void qvChartBasedModelBuilder::Report(double percent) {
    if (m_ProgressFunction == nullptr) return;
    const double start = m_ProgressFunction->m_RangeStart;
    const double end = m_ProgressFunction->m_RangeEnd;
    const double value = start + (end - start) * percent / 100.0;
    m_ProgressFunction->Update(value);
}

// Drops the pointer to the caller's progress object, which need not outlive the build. The step
// rate and minimum step are not reset, so a builder that wants its own values sets them in Build.
void qvChartBasedModelBuilder::ResetProgress() {
    m_Progress = 0.0;
    m_LastProgressClock = 0;
    m_ProgressTarget = 1.0;
    m_ProgressFunction = nullptr;
}

qvCountedPointer<qvForwardModel> qvChartBasedModelBuilder::BuildForwardModel(
    const qvChartData& chart, qvProgressFunction& progress) {
    m_Progress = 0.0;
    m_LastProgressClock = 0;
    m_ProgressTarget = 1.0;
    m_ProgressFunction = &progress;
    try {
        // Detection runs only while no curves exist, so curves set by the caller or found in an
        // earlier build win. It is needed when auto-detection is on or when input positions are
        // still waiting for output positions.
        if (m_DiscontinuityTransformation.IsEmpty() &&
            (m_DiscontinuityAutoDetect || !m_XDiscontinuities.empty())) {
            // The copy matters: DetectDiscontinuities changes x, and SetDiscontinuities clears
            // m_XDiscontinuities before it reads its arguments.
            std::vector<double> x = m_XDiscontinuities;
            std::vector<double> y;
            if (DetectDiscontinuities(chart, x, y)) {
                SetDiscontinuities(chart.GetDeviceSpace(), true, x, y);
            }
        }
        if (m_Progress != 1.0) {
            m_Progress = 1.0;
            Report(1.0);
        }
        qvCountedPointer<qvForwardModel> model = Build(chart);
        // Build may return an empty pointer for no model; that is passed on to the caller and
        // still ends with the 100 per cent report.
        if (!model.IsEmpty()) model->SetChartData(chart.GetChartText());
        m_ProgressTarget = 100.0;
        if (m_Progress != 100.0) {
            m_Progress = 100.0;
            Report(100.0);
        }
        ResetProgress();
        return model;
    } catch (...) {
        // The progress object belongs to the caller, so the pointer has to go on the failure path
        // too, or a later progress call could use a dead object.
        ResetProgress();
        throw;
    }
}

void qvChartBasedModelBuilder::SetDiscontinuities(const qvDeviceSpace& space, bool enabled,
                                                  const std::vector<double>& x,
                                                  const std::vector<double>& y) {
    // Old state goes first, so disabling or replacing discontinuities never leaves earlier curves
    // behind. As a consequence x must not be a reference to m_XDiscontinuities itself, which would
    // be empty by the time it is read.
    m_XDiscontinuities.clear();
    m_DiscontinuityTransformation = qvCountedPointer<qvDeviceCoordTransformation>();
    if (!enabled) return;
    // Differing counts mean the output positions are not known yet. The input positions are kept
    // and the transformation stays empty, which is the condition that makes BuildForwardModel run
    // the detection.
    if (static_cast<uint32_t>(y.size()) != static_cast<uint32_t>(x.size())) {
        m_XDiscontinuities = x;
        return;
    }
    std::vector<qvCountedPointer<qvCurve>> curves;
    // One curve per channel, in channel order. Both coordinates are limited to 0..1 here, so
    // callers may pass positions slightly outside.
    for (size_t i = 0; i < x.size(); ++i) {
        curves.push_back(qvCountedPointer<qvCurve>(
            new qvCurve(true, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0.0,
                        qvChartBasedModelBuilderClamp(x[i], 0.0, 1.0),
                        qvChartBasedModelBuilderClamp(y[i], 0.0, 1.0), 1.0)));
    }
    m_DiscontinuityTransformation = qvCountedPointer<qvDeviceCoordTransformation>(
        new qvCurveDeviceCoordTransformation(space, curves));
}

namespace {

// Half width of the match window. It is smaller than one 8-bit step (1/255, about 0.0039), so a
// patch lying exactly on such a step matches that step's probe and not its neighbours.
constexpr double kCBMBMatchTolerance = 0.0025;
// Slope of normalised colour difference against tone that counts as a jump; an even response has
// slope 1. Over one 1/255 step the difference must rise by more than 5.5/255, about 0.0216 of the
// full-tone difference.
constexpr double kCBMBSlopeThreshold = 5.5;
// A first steep step above about 0.102 is not taken as a discontinuity near paper.
constexpr double kCBMBHighestJump = 26.0 / 255.0;
// Puts a position just under a measured step. It exceeds 1/65535 (about 1.53e-5), so the distance
// survives 16-bit rounding.
constexpr double kCBMBOffset = 2.2e-5;

// Mean Lab of the patches within the match tolerance of the probe in every
// channel; false when none matches.
bool qvChartBasedModelBuilderProbe(const std::vector<qvDeviceCoord>& coords,
                                   const std::vector<qvLabTriple>& labs, size_t patches,
                                   const qvDeviceCoord& probe, qvLabTriple& mean) {
    double sum[3] = {0.0, 0.0, 0.0};
    size_t count = 0;
    const uint32_t n = probe.GetNumChannels();
    for (size_t p = 0; p < patches; ++p) {
        // A patch with fewer channels than the probe cannot match and must be skipped before its
        // values are indexed. Additional channels of a patch are not compared.
        if (coords[p].GetNumChannels() < n) continue;
        bool match = true;
        for (uint32_t i = 0; i < n && match; ++i) {
            const double v = coords[p][i];
            match = probe[i] - kCBMBMatchTolerance <= v && v <= probe[i] + kCBMBMatchTolerance;
        }
        if (!match) continue;
        sum[0] += labs[p].L;
        sum[1] += labs[p].a;
        sum[2] += labs[p].b;
        ++count;
    }
    // On failure mean keeps its old value, so callers must test the result before using it.
    if (count == 0) return false;
    mean = {sum[0] / count, sum[1] / count, sum[2] / count};
    return true;
}

}  // namespace

// Works in three passes: check that the chart has the needed steps, find each channel's jump from
// its single-channel ramp, then fit the response above the jump to get y. All-zero or empty x
// means the positions are to be found; any x above 0 means the given ones are used. Both x and y
// may have been changed even when the result is false.
bool qvChartBasedModelBuilder::DetectDiscontinuities(const qvChartData& chart,
                                                     std::vector<double>& x,
                                                     std::vector<double>& y) {
    const uint32_t n = chart.GetDeviceSpace().GetNumChannels();
    const auto& coords = chart.GetDeviceCoords();
    const auto& labs = chart.GetLabValues();
    const size_t patches = chart.GetPatchCount();
    // Checked up front because the probes index both lists up to the patch count without further
    // tests.
    if (coords.size() < patches || labs.size() < patches) {
        throw qvArgumentOutOfRangeException("Chart lists shorter than its patch count", QV_HERE);
    }
    if (x.empty()) x.assign(n, 0.0);
    if (x.size() != n) {
        throw qvArgumentInvalidException(
            "Mismatch of number of discontinuities and number of channels in chart", QV_HERE);
    }
    double maxX = 0.0;
    for (double v : x) maxX = std::max(maxX, v);
    y.assign(n, 0.0);

    qvDeviceCoord probe(n);
    qvLabTriple mean;
    // Finding positions needs a fine ramp in each channel: 0 to 5 in steps of 1/255, then 1, 2 and
    // 3 per cent, with the other channels at 0. A single missing step ends the search, since a
    // jump could not be located reliably. Given positions skip this demand.
    if (maxX == 0.0) {
        for (uint32_t c = 0; c < n; ++c) {
            for (uint32_t k = 0; k < 9; ++k) {
                for (uint32_t i = 0; i < n; ++i) probe[i] = 0.0;
                probe[c] = k < 6 ? k / 255.0 : (k - 5) / 100.0;
                if (!qvChartBasedModelBuilderProbe(coords, labs, patches, probe, mean)) return false;
            }
        }
    }

    for (uint32_t i = 0; i < n; ++i) probe[i] = 0.0;
    qvLabTriple paper;
    // Without a paper patch the differences are measured from a default Lab triple instead of
    // failing.
    if (!qvChartBasedModelBuilderProbe(coords, labs, patches, probe, paper)) paper = qvLabTriple();

    std::vector<std::vector<double>> positions(n);
    std::vector<std::vector<double>> deltas(n);
    std::vector<size_t> chosen(n, 0);
    std::vector<bool> usable(n, true);
    bool anyJump = false;
    for (uint32_t c = 0; c < n; ++c) {
        std::vector<double> p;
        std::vector<double> d;
        for (uint32_t i = 0; i < n; ++i) probe[i] = 0.0;
        // Samples the channel alone at all 256 8-bit levels and skips levels with no patch, so p
        // holds only measured steps in rising order. Each d is the Euclidean Lab distance from
        // paper.
        for (uint32_t k = 0; k <= 255; ++k) {
            probe[c] = k / 255.0;
            if (!qvChartBasedModelBuilderProbe(coords, labs, patches, probe, mean)) continue;
            p.push_back(k / 255.0);
            d.push_back(std::sqrt((mean.L - paper.L) * (mean.L - paper.L) +
                                  (mean.a - paper.a) * (mean.a - paper.a) +
                                  (mean.b - paper.b) * (mean.b - paper.b)));
        }
        // A full tone with paper's colour gives no scale: such a channel has
        // no jump (its differences stay unnormalised and are not used).
        const double full = d.empty() ? 0.0 : d.back();
        if (full > 0.0) {
            // Dividing by it puts channels of different strength on one scale: distances 0, 12 and
            // 60 become 0, 0.2 and 1.
            for (double& v : d) v /= full;
        } else {
            usable[c] = false;
        }
        qv1DLinearInterpolator knots;
        knots.SetKnots(p, d);
        positions[c] = knots.GetXArray();
        deltas[c] = knots.GetYArray();
        if (!usable[c]) continue;
        const std::vector<double>& ps = positions[c];
        const std::vector<double>& ds = deltas[c];
        const size_t count = ps.size();
        size_t star = 0;
        // Takes the first step whose rise is too steep. From 2/255 to 3/255 a rise of 0.03 gives
        // 0.03 * 255 = 7.65, above 5.5, so index 3 is chosen on a full 8-bit ramp; a rise of 0.01
        // gives 2.55 and the search goes on. The ramp check above has made sure that there are
        // several steps to compare.
        if (maxX == 0.0) {
            for (size_t i = 0; i < count; ++i) {
                const double s = i == 0 ? ds[0] / (ps[1] - ps[0])
                                        : (ds[i] - ds[i - 1]) / (ps[i] - ps[i - 1]);
                if (s > kCBMBSlopeThreshold) {
                    star = i;
                    break;
                }
            }
            // Index 0 stands for no jump, both here and when the loop finds nothing steep.
            if (ps[star] > kCBMBHighestJump) star = 0;
        } else {
            const double limit = qvChartBasedModelBuilderClamp(x[c] - kCBMBOffset, 0.0, 1.0);
            star = count;
            for (size_t i = 0; i < count; ++i) {
                if (ds[i] > limit) {
                    star = i;
                    break;
                }
            }
        }
        chosen[c] = star;
        if (star != 0) anyJump = true;
    }
    // With no jump in any channel y stays all zero, and the result depends only on whether the
    // caller gave a position above 0.
    if (!anyJump) return *std::max_element(x.begin(), x.end()) > 0.0;

    for (uint32_t c = 0; c < n; ++c) {
        const std::vector<double>& ps = positions[c];
        const std::vector<double>& ds = deltas[c];
        const size_t count = ps.size();
        size_t j = std::min(chosen[c], count);
        // Once one channel jumps, the others are fitted as well; those without a jump start at
        // their first step above paper, because index 0 is paper itself.
        if (j == 0) j = 1;
        // A channel without a usable scale, or whose chosen step is its last
        // (or lies past it), has nothing above the jump to fit: no jump.
        if (!usable[c] || j + 1 >= count) {
            y[c] = 0.0;
            continue;
        }
        double xc = maxX == 0.0 ? ps[j] - kCBMBOffset : x[c];
        // Low positions lying less than 0.00035 above an 8-bit step move to just under it, so that
        // the step itself falls above the jump. For 0.0080 the nearest step is 2/255 = 0.007843,
        // only 0.000157 lower, and xc becomes about 0.007821.
        if (xc < 0.018) {
            const double r = std::floor(255.0 * xc + 0.5) / 255.0;
            if (r < xc && xc - r < 0.00035) xc = r - kCBMBOffset;
        }
        // Keeps the position above zero, then rounds it down to a multiple of 1/65535. A channel
        // starting at 1/255 has 0.0038996 after the offset, is raised to 0.0039 and ends as
        // 255/65535, about 0.003891, still below the step.
        if (xc < 0.0039) xc = 0.0039;
        if (xc > 1.0) xc = 1.0;
        xc = std::floor(65535.0 * xc) / 65535.0;
        x[c] = xc;

        // Positive because the test above leaves at least one step beyond j. The part from step j
        // to the last is stretched to 0..1, so the fitted curve at 0 is the smoothed response at
        // step j.
        const double span = ps[count - 1] - ps[j];
        std::vector<double> fx;
        std::vector<double> fy;
        for (size_t i = j; i < count; ++i) {
            fx.push_back((ps[i] - ps[j]) / span);
            fy.push_back(ds[i]);
        }
        qvFit1DPolyCurve fit;
        fit.SetDegreesOfFreedom(7);
        fit.yEndPointsConstrained = false;
        qvCountedPointer<qvCurve> f = fit.Fit(fx, fy);
        const double d = ps[j] - xc;
        // The jump lies d below the first fitted step, so y is carried back from there along a
        // line. With f0 = 0.10, slope 1, ps[j] = 0.02 and d = 0.005, t is 0.08 and y is 0.10 -
        // 0.005 * 0.02 / 0.02 = 0.095. Limiting t to 0 or more keeps a weak response from going
        // negative on the way to zero tone.
        if (xc > 0.0 && d > 0.0) {
            const double f0 = f->Evaluate(0.0);
            const double f1 = f->Evaluate(kCBMBOffset);
            const double slope = qvChartBasedModelBuilderClamp((f1 - f0) / kCBMBOffset, 0.0, 1.0);
            const double t = qvChartBasedModelBuilderClamp(f0 - slope * ps[j], 0.0, 1.0);
            y[c] = qvChartBasedModelBuilderClamp(f0 - d * (f0 - t) / ps[j], 0.0, 1.0);
        } else {
            // The position coincides with the fitted step or lies above it, so there is nothing to
            // carry back.
            y[c] = f->Evaluate(0.0);
        }
    }
    return *std::max_element(x.begin(), x.end()) > 0.0;
}

qvCountedPointer<qvChartData> qvChartBasedModelBuilder::TransformChartDeviceCoords(
    const qvCountedPointer<qvChartData>& chart,
    const qvCountedPointer<qvDeviceCoordTransformation>& transformation) {
    if (chart.IsEmpty() || transformation.IsEmpty()) return chart;
    const qvChartData& source = *chart;
    const uint32_t n = source.GetPatchCount();
    const auto& coords = source.GetDeviceCoords();
    const auto& labs = source.GetLabValues();
    // The dynamic type decides which copy is made, so a spectral chart passed through a base
    // pointer keeps its spectra.
    const auto* spectral = dynamic_cast<const qvSpectralChartData*>(chart.Get());
    if (coords.size() < n || labs.size() < n ||
        (spectral != nullptr && spectral->GetSpectra().size() < n)) {
        throw qvArgumentOutOfRangeException("Chart lists shorter than its patch count", QV_HERE);
    }
    std::vector<qvDeviceCoord> keptCoords;
    std::vector<qvLabTriple> keptLabs;
    std::vector<qvStdSpectrum> keptSpectra;
    std::vector<std::string> keptIds;
    for (uint32_t p = 0; p < n; ++p) {
        const qvDeviceCoord& in = coords[p];
        qvDeviceCoord out(transformation->outputDeviceSpace.GetNumChannels());
        transformation->DeviceToDevice(in, out);
        bool dropped = false;
        for (uint32_t j = 0; j < out.GetNumChannels() && j < in.GetNumChannels(); ++j) {
            // Such a patch would carry the colour of a printed tone at the device value of bare
            // paper and pull the paper point away. A patch that was already 0 in that channel
            // stays.
            if (out[j] == 0.0 && in[j] > 0.0) dropped = true;
        }
        if (dropped) continue;
        keptCoords.push_back(out);
        keptLabs.push_back(labs[p]);
        if (spectral != nullptr) keptSpectra.push_back(spectral->GetSpectra()[p]);
        // Coordinates, colours, spectra and identifiers are appended together, which keeps the
        // lists aligned after patches are dropped.
        keptIds.push_back(source.GetSampleId(p));
    }
    qvChartData* result = nullptr;
    if (spectral != nullptr) {
        // Starting from a copy of the source carries over its other data; the lists are then
        // replaced. The result is labelled with the source's device space, not the
        // transformation's output space.
        auto* copy = new qvSpectralChartData(*spectral);
        result = copy;
        // If no patch is left, or the setter refuses the lists, the copy would still hold the
        // source's patches. It is therefore reset with the same reference white and given only the
        // kept coordinates.
        if (keptCoords.empty() ||
            !copy->SetSpectralData(source.GetDeviceSpace(), keptCoords, keptSpectra)) {
            copy->Reset(source.GetReferenceWhite());
            copy->SetDeviceData(source.GetDeviceSpace(), keptCoords);
        }
    } else {
        result = new qvChartData(source);
        if (keptCoords.empty() ||
            !result->SetLabData(source.GetDeviceSpace(), keptCoords, keptLabs)) {
            result->Reset(source.GetReferenceWhite());
            result->SetDeviceData(source.GetDeviceSpace(), keptCoords);
        }
    }
    qvCountedPointer<qvChartData> owner(result);
    owner->SetSampleIds(keptIds);
    return owner;
}

qvCountedPointer<qvChartData> qvChartBasedModelBuilder::CreateSpatiallyAveragedChart(
    const qvCountedPointer<qvChartData>& chart) {
    if (chart.IsEmpty()) return chart;
    qvCountedPointer<qvChartData> averaged;
    qvCountedPointer<qvSpectralChartData> spectral =
        qvCountedPointerCast<qvSpectralChartData>(chart);
    // The element type of the list selects the averaging overload, so spectral charts need a list
    // of their own to be averaged as spectral charts.
    if (!spectral.IsEmpty()) {
        std::vector<qvCountedPointer<qvSpectralChartData>> list{spectral};
        averaged = qvCountedPointer<qvChartData>(qvCreateAveragedChart(list, true));
    } else {
        std::vector<qvCountedPointer<qvChartData>> list{chart};
        averaged = qvCountedPointer<qvChartData>(qvCreateAveragedChart(list, true));
    }
    if (!averaged.IsEmpty()) averaged->SetSampleIds(chart->GetSampleIds());
    return averaged;
}

qvCountedPointer<qvChartData> qvChartBasedModelBuilder::AverageDuplicatePatches(
    const qvCountedPointer<qvChartData>& chart) {
    qvCountedPointer<qvChartData> averaged = CreateSpatiallyAveragedChart(chart);
    if (averaged.IsEmpty()) return averaged;
    const uint32_t n = averaged->GetPatchCount();
    const auto& coords = averaged->GetDeviceCoords();
    const auto& labs = averaged->GetLabValues();
    const auto* spectral = dynamic_cast<const qvSpectralChartData*>(averaged.Get());
    if (coords.size() < n || labs.size() < n ||
        (spectral != nullptr && spectral->GetSpectra().size() < n)) {
        throw qvArgumentOutOfRangeException("Chart lists shorter than its patch count", QV_HERE);
    }
    std::map<std::string, uint32_t> records;
    std::string key;
    for (uint32_t p = 0; p < n; ++p) {
        coords[p].ToString(key, 4);
        // emplace does not replace an existing entry, so the first patch of each key is kept and
        // later ones are dropped. No averaging happens here; it was done above.
        records.emplace(key, p);
    }
    std::vector<qvDeviceCoord> keptCoords;
    std::vector<qvLabTriple> keptLabs;
    std::vector<qvStdSpectrum> keptSpectra;
    std::vector<std::string> keptIds;
    // The map yields its keys in text order, which sets the patch order of the result.
    for (const auto& record : records) {
        const uint32_t p = record.second;
        keptCoords.push_back(coords[p]);
        keptLabs.push_back(labs[p]);
        if (spectral != nullptr) keptSpectra.push_back(spectral->GetSpectra()[p]);
        keptIds.push_back(averaged->GetSampleId(p));
    }
    if (spectral != nullptr) {
        auto* result = new qvSpectralChartData(*spectral);
        qvCountedPointer<qvChartData> owner(result);
        result->SetSpectralData(averaged->GetDeviceSpace(), keptCoords, keptSpectra);
        owner->SetSampleIds(keptIds);
        return owner;
    }
    qvCountedPointer<qvChartData> owner(new qvChartData(*averaged));
    owner->SetLabData(averaged->GetDeviceSpace(), keptCoords, keptLabs);
    owner->SetSampleIds(keptIds);
    return owner;
}

qvCountedPointer<qvChartData> qvChartBasedModelBuilder::ExtractSubChartAt(
    const qvCountedPointer<qvChartData>& chart, const std::vector<double>& values,
    const std::vector<bool>& freeChannels) {
    if (chart.IsEmpty()) return chart;
    const uint32_t n = chart->GetDeviceSpace().GetNumChannels();
    qvDeviceCoord lower(n);
    qvDeviceCoord upper(n);
    for (uint32_t i = 0; i < n; ++i) {
        // A mask shorter than the channel count treats the missing channels as fixed.
        const bool free = i < freeChannels.size() && freeChannels[i];
        if (free) {
            lower[i] = 0.0;
            upper[i] = 1.0;
        } else {
            // values is indexed by channel, not by position among the fixed ones, and may be short
            // only where the remaining channels are free.
            if (i >= values.size()) {
                throw qvArgumentOutOfRangeException("Fewer fixed values than channels", QV_HERE);
            }
            const double v = values[i];
            // A fixed value of 0.5 gives the window 0.4975 to 0.5025, and 0 gives 0 to 0.0025
            // because the window is cut at the device range.
            lower[i] = qvChartBasedModelBuilderClamp(v - kCBMBMatchTolerance, 0.0, 1.0);
            upper[i] = qvChartBasedModelBuilderClamp(v + kCBMBMatchTolerance, 0.0, 1.0);
        }
    }
    qvCountedPointer<qvChartData> result = qvExtractSubChart(*chart, lower, upper, freeChannels);
    // An extracted chart without patches becomes an empty pointer, so callers have a single case
    // to test.
    if (!result.IsEmpty() && result->GetPatchCount() == 0) return qvCountedPointer<qvChartData>();
    return result;
}

void qvChartBasedModelBuilder::SetProgress(double percent) {
    if (m_ProgressFunction == nullptr || percent == m_Progress) return;
    m_Progress = qvChartBasedModelBuilderClamp(percent, 0.0, 100.0);
    Report(m_Progress);
}

// Only stores the goal; nothing is reported until StepProgress moves towards it.
void qvChartBasedModelBuilder::SetProgressTarget(double percent) {
    m_ProgressTarget = qvChartBasedModelBuilderClamp(percent, 0.0, 100.0);
}

// rate is the percentage of the remaining distance covered per step, and minimumStep is added on
// top in percentage points, so progress still moves when little distance is left.
void qvChartBasedModelBuilder::SetProgressStepSize(double rate, double minimumStep) {
    m_ProgressStepRate = qvChartBasedModelBuilderClamp(rate, 0.0, 100.0);
    m_ProgressMinimumStep = qvChartBasedModelBuilderClamp(minimumStep, 0.0, 1.0);
}

// Meant to be called often from long loops. From 1 towards 100 with rate 1 and minimum step 0.4,
// one step gives 1 + 0.99 + 0.4 = 2.39. The sum is limited to 0..100, not to the target.
void qvChartBasedModelBuilder::StepProgress() {
    if (m_ProgressFunction == nullptr) return;
    const uint64_t now = static_cast<uint64_t>(std::clock());
    // Calls that come too soon after the last report return at once. std::clock counts processor
    // time, so time spent waiting does not bring the next report nearer.
    if (now - m_LastProgressClock < 33334) return;
    m_Progress = qvChartBasedModelBuilderClamp(
        m_Progress + (m_ProgressTarget - m_Progress) * m_ProgressStepRate / 100.0 +
            m_ProgressMinimumStep,
        0.0, 100.0);
    Report(m_Progress);
    m_LastProgressClock = now;
}

bool qvChartBasedModelBuilder::GetAverageLabAt(const qvChartData& chart,
                                               const qvDeviceCoord& coord, qvLabTriple& lab,
                                               double tolerance) {
    const auto& coords = chart.GetDeviceCoords();
    const auto& labs = chart.GetLabValues();
    // Uses only the entries present in all lists, so short lists reduce the scan instead of
    // raising an exception.
    const size_t n = std::min<size_t>({chart.GetPatchCount(), coords.size(), labs.size()});
    double sum[3] = {0, 0, 0};
    size_t count = 0;
    // A scan of the whole chart per call: the values are read from the lists.
    const uint32_t channels = coord.GetNumChannels();
    const double* wanted = coord.GetCoords().data();
    for (size_t p = 0; p < n; ++p) {
        bool match = true;
        const uint32_t patchChannels = coords[p].GetNumChannels();
        const double* values = coords[p].GetCoords().data();
        for (uint32_t i = 0; i < channels && match; ++i) {
            // NaN fails both comparisons, so a patch lacking a wanted channel never matches.
            const double v = i < patchChannels ? values[i] : NAN;
            match = wanted[i] - tolerance <= v && v <= wanted[i] + tolerance;
        }
        if (!match) continue;
        sum[0] += labs[p].L;
        sum[1] += labs[p].a;
        sum[2] += labs[p].b;
        ++count;
    }
    if (count == 0) {
        // Unlike the probe used by the detection, a miss overwrites the caller's value with a
        // default triple.
        lab = qvLabTriple();
        return false;
    }
    lab = {sum[0] / count, sum[1] / count, sum[2] / count};
    return true;
}

// Compares the model's prediction with the measured Lab of each patch by Euclidean distance:
// differences of 3, 4 and 0 give 5. A chart without patches gives 0 for both results.
void qvChartBasedModelBuilder::ComputeAverageAndMaxDeltaE(const qvChartData& chart,
                                                          qvForwardModel& model, double& average,
                                                          double& maximum) {
    average = 0.0;
    maximum = 0.0;
    const auto& coords = chart.GetDeviceCoords();
    const auto& labs = chart.GetLabValues();
    const uint32_t n = chart.GetPatchCount();
    if (coords.size() < n || labs.size() < n) {
        throw qvArgumentOutOfRangeException("Chart lists shorter than its patch count", QV_HERE);
    }
    for (uint32_t p = 0; p < n; ++p) {
        qvLabTriple lab;
        model.Evaluate(coords[p], lab);
        const double d = std::sqrt((lab.L - labs[p].L) * (lab.L - labs[p].L) +
                                   (lab.a - labs[p].a) * (lab.a - labs[p].a) +
                                   (lab.b - labs[p].b) * (lab.b - labs[p].b));
        if (d > maximum) maximum = d;
        average += d;
    }
    if (n > 0) average /= n;
}

bool qvChartBasedModelBuilder::IsModelWithinLimits(const qvChartData& chart, qvForwardModel& model,
                                                   double averageLimit, double maximumLimit) {
    double average = 0.0, maximum = 0.0;
    ComputeAverageAndMaxDeltaE(chart, model, average, maximum);
    // Both limits are exclusive. A NaN prediction makes the average NaN, so the comparison fails
    // and the model is rejected, although the maximum alone would not show it.
    return average < averageLimit && maximum < maximumLimit;
}

qvCountedPointer<qvForwardModel> qvChartBasedModelBuilder::BehindDiscontinuities(
    const qvCountedPointer<qvForwardModel>& model) const {
    // Without curves the model is returned as it is, even when empty. With curves the model must
    // exist, since its device space is read.
    if (m_DiscontinuityTransformation.IsEmpty()) return model;
    qvCountedPointer<qvDeviceCoordTransformation> copy = m_DiscontinuityTransformation->CloneReference();
    auto* curveCopy = dynamic_cast<qvCurveDeviceCoordTransformation*>(copy.Get());
    // The space is set on the clone, so the builder's own transformation stays as it was for the
    // next build.
    if (curveCopy != nullptr) curveCopy->SetDeviceSpace(model->m_DeviceSpace);
    return qvCountedPointer<qvForwardModel>(new qvTransformedForwardModel(copy, model));
}
