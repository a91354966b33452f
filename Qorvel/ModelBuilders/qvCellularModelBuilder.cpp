/*
 * Turns a measured chart into a forward model that predicts Lab values from device coordinates.
 * Build checks the chart, smooths outliers, applies an optional device transformation, averages
 * the patches, and then takes either the P2P path or the cellular one. CreateCellularModel grows a
 * grid in three stages, the later ones seeded by the model before them, and RefineCellularModel
 * may then replace the result. The fits run a Levenberg-Marquardt minimiser that calls back into
 * this builder, so the residual methods depend on members that FitModel sets before the run and
 * clears after it.
 */
#include "ModelBuilders/qvCellularModelBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "ChartData/qvExtractSubChart.h"
#include "ForwardModels/qvForwardModelFactory.h"
#include "ForwardModels/qvTransformedForwardModel.h"
#include "Minimization/qvLevenbergMarquardt.h"
#include "Minimization/qvParameterVector.h"
#include "ModelBuilders/qvPolynomialModelBuilder.h"
#include "System/qvProgressFunction.h"
#include "Utilities/qvException.h"
#include "Utilities/qvLogger.h"

namespace {

// How far a patch may lie from a grid node and still be taken as its measurement. The rounded
// levels in GetGridLevels rely on it: 0.467 still finds a patch at 7/15 = 0.46667.
constexpr double kCellularTolerance = 0.0025;
const std::vector<double> kCellularCurveKnots = {0.0, 0.1, 0.2, 0.4, 0.6, 0.8, 1.0};

// Registers the builder during static initialisation. The comma expression yields true after the
// call, so the constant exists just to make the call run.
const bool kCellularBuilderRegistered =
    (qvForwardModelFactory::RegisterChartBuilder(qvForwardModelFactory::kCellularBuilder,
                                                 &qvCellularModelBuilder::CreateForChart),
     true);

double CellularLabDistance(const qvLabTriple& p, const qvLabTriple& q) {
    return std::sqrt((p.L - q.L) * (p.L - q.L) + (p.a - q.a) * (p.a - q.a) + (p.b - q.b) * (p.b - q.b));
}

qvDeviceCoord CellularCoord(const std::vector<double>& v) {
    qvDeviceCoord d(static_cast<uint32_t>(v.size()));
    for (uint32_t i = 0; i < v.size(); ++i) d[i] = v[i];
    return d;
}

// Sorted, each position once: a grid needs rising positions.
std::vector<double> CellularSortedLevels(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
}

}  // namespace

qvCellularModelBuilder::qvCellularModelBuilder(const qvStandardChartSource* charts)
    : m_NFactor(2.0),
      m_BlackChannel(-1),
      m_FitChart(nullptr),
      m_FitModel(nullptr),
      m_EvaluationCount(0),
      m_JacobianWorkers(1),
      m_Charts(charts) {}

qvCellularModelBuilder::~qvCellularModelBuilder() = default;

// The caller receives a newly allocated builder and becomes responsible for it; the argument is
// ignored.
qvChartBasedModelBuilder* qvCellularModelBuilder::CreateForChart(uint32_t) {
    return new qvCellularModelBuilder();
}

bool qvCellularModelBuilder::Matches(const qvChartData& chart, const std::string& process,
                                     const char* name) const {
    try {
        const std::string type = process + " " + name;
        return m_Charts != nullptr ? qvChartMatchesChartType(chart, type, *m_Charts)
                                   : qvChartMatchesChartType(chart, type);
    } catch (const qvNotSupportedException& e) {
        // A chart name the inkings do not know, or colorants they have no
        // charts for, is no match.
        if (e.GetMessage() == "Unsupported chart" || e.GetMessage() == "Unsupported colorant specified") {
            return false;
        }
        // Other unsupported-feature errors travel on. The two message texts compared above are
        // thus part of the contract: rewording one where it is thrown would turn a plain non-match
        // into a failure.
        throw;
    }
}

bool qvCellularModelBuilder::IsCellularChart(const qvChartData& chart) const {
    const std::string& process = chart.GetDeviceSpace().GetDeviceSpaceID();
    bool result = false;
    // The IT873 layout is tried for CMYK alone, while the compact layout is tried for whatever
    // process the chart has.
    if (process == qvCMYKColorants) result = Matches(chart, qvCMYKColorants, qvIT873Chart);
    return Matches(chart, process, qvCompactChart) || result;
}

bool qvCellularModelBuilder::IsP2PChart(const qvChartData& chart) const {
    if (chart.GetDeviceSpace().GetDeviceSpaceID() != qvCMYKColorants) return false;
    const bool p25 = Matches(chart, qvCMYKColorants, qvP2P25Chart);
    const bool p51 = Matches(chart, qvCMYKColorants, qvP2P51Chart);
    return p25 || p51;
}

bool qvCellularModelBuilder::IsChartSupported(const qvChartData& chart) {
    return IsCellularChart(chart) || IsP2PChart(chart);
}

// Works on copies of the chart's lists, so the caller's chart keeps its measurements. Steps must
// keep their order: smoothing needs the original device space, the transformation comes before
// averaging, and the finished model is wrapped so that callers can go on using untransformed
// coordinates.
qvCountedPointer<qvForwardModel> qvCellularModelBuilder::Build(const qvChartData& chart) {
    const qvDeviceSpace& space = chart.GetDeviceSpace();
    const uint32_t n = space.GetNumChannels();
    const std::string& process = space.GetDeviceSpaceID();
    qvCountedPointer<qvForwardModel> result;
    qvCountedPointer<qvCellularForwardModel> refined;

    // A plenar chart is let in here although IsChartSupported does not report it as supported.
    if (!IsChartSupported(chart) && !Matches(chart, process, qvPlenarChart)) {
        throw qvArgumentInvalidException("Invalid chart", QV_HERE);
    }
    m_BlackChannel = -1;
    bool compactChart = false;
    // With fewer than four channels m_BlackChannel stays -1, which the later steps read as having
    // no separate black levels. From four channels on, a black channel is required, named either
    // as black or as the fourth numbered colorant.
    if (n >= 4) {
        uint32_t index = 0;
        if (!space.FindColorant(qvColorantBlack, index) &&
            !space.FindColorant(qvColorantCOL_1 + 3, index)) {
            throw qvArgumentInvalidException("Unable to find black channel", QV_HERE);
        }
        m_BlackChannel = static_cast<int32_t>(index);
        // The full layout takes precedence: a four-channel chart that matches both layouts is not
        // treated as compact.
        const bool full = n == 4 && Matches(chart, process, qvFullChart);
        compactChart = !full && Matches(chart, process, qvCompactChart);
    }

    // The pace by channel count; the count is checked before the smoothing's
    // polynomial fits, which grow steeply with the channels.
    switch (n) {
        case 3: SetProgressStepSize(1.0, 0.5); break;
        case 4: SetProgressStepSize(2.0, 0.2); break;
        case 5: SetProgressStepSize(1.8, 0.2); break;
        case 6: SetProgressStepSize(1.6, 0.2); break;
        case 7: SetProgressStepSize(0.5, 0.2); break;
        default: throw qvArgumentOutOfRangeException("Unsupported number of channels", QV_HERE);
    }

    const uint32_t patches = chart.GetPatchCount();
    if (chart.GetDeviceCoords().size() < patches || chart.GetLabValues().size() < patches) {
        throw qvArgumentInvalidException("Invalid chart", QV_HERE);
    }
    // Entries beyond the patch count are dropped; lists shorter than the count were rejected
    // above.
    std::vector<qvDeviceCoord> coords(chart.GetDeviceCoords().begin(),
                                      chart.GetDeviceCoords().begin() + patches);
    std::vector<qvLabTriple> labs(chart.GetLabValues().begin(), chart.GetLabValues().begin() + patches);
    const bool cellChart = IsCellularChart(chart);
    // Two passes of clipping, the second with tighter limits. The result is ignored because an
    // unchanged chart is just as usable.
    if (cellChart) SmoothChartOutliers(space, coords, labs, 10.0, 15.0, 7.5, 10.0);

    qvCountedPointer<qvChartData> working(new qvChartData(chart.GetReferenceWhite()));
    working->SetLabData(space, coords, labs);
    std::vector<std::string> names = chart.GetSampleIds();
    // Pads a short name list with empty strings, which the test below then treats as missing.
    // Names A1, A1, B1 likewise become 1, 2, 3.
    names.resize(working->GetPatchCount());
    // The averaging and the P2P pruning find patches by name: a chart whose
    // names are missing or repeated gets its patch numbers instead.
    const std::set<std::string> distinct(names.begin(), names.end());
    if (distinct.size() != names.size() || distinct.count(std::string()) != 0) {
        for (size_t i = 0; i < names.size(); ++i) names[i] = std::to_string(i + 1);
    }
    working->SetSampleIds(names);
    if (working->GetPatchCount() == 0) throw qvArgumentInvalidException("Invalid chart", QV_HERE);
    if (!m_DiscontinuityTransformation.IsEmpty()) {
        // From here on the working chart is in transformed coordinates, which is why GetGridLevels
        // and the curve knots map their positions the same way.
        working = TransformChartDeviceCoords(working, m_DiscontinuityTransformation);
    }
    working = CreateSpatiallyAveragedChart(working);
    if (working.IsEmpty() || working->GetPatchCount() == 0) {
        throw qvArgumentInvalidException("Invalid chart", QV_HERE);
    }

    // A chart that matches both families is treated as cellular, since cellChart rules this branch
    // out.
    if (!cellChart && IsP2PChart(chart)) {
        result = BuildFromP2PChart(*working);
        if (!m_DiscontinuityTransformation.IsEmpty() && !result.IsEmpty()) {
            result = qvCountedPointer<qvForwardModel>(
                new qvTransformedForwardModel(m_DiscontinuityTransformation, result));
        }
        return result;
    }

    bool supportedChart = true;
    bool notEci2002Chart = false;
    bool highError = false;
    m_EvaluationCount = 0;
    SetProgressTarget(15.0);
    result = CreateCellularModel(*working, highError, compactChart);
    if (result.IsEmpty()) {
        throw qvInvalidOperationException("Unable to instantiate forward model", QV_HERE);
    }
    if (m_BlackChannel != -1) {
        std::vector<bool> mask(n, false);
        for (uint32_t c = 0; c < 4 && c < n; ++c) mask[c] = true;
        // Matching uses the caller's chart rather than the working one, whose coordinates may have
        // been transformed and whose patches have been averaged. The subchart keeps the first four
        // channels, with the further ones at zero.
        const qvCountedPointer<qvChartData> copy(new qvChartData(chart));
        const qvCountedPointer<qvChartData> cmyk =
            ExtractSubChartAt(copy, std::vector<double>(n, 0.0), mask);
        if (cmyk.IsEmpty()) throw qvInvalidOperationException("Unable to extract chart data", QV_HERE);
        const bool eci2002 = Matches(*cmyk, qvCMYKColorants, qvECI2002Chart);
        if (!compactChart && !eci2002) {
            // A chart that is neither compact nor ECI2002 is refined only if its CMYK part matches
            // IT873. Three-channel charts skip this block and stay supported.
            notEci2002Chart = true;
            supportedChart = Matches(*cmyk, qvCMYKColorants, qvIT873Chart);
        }
    }
    if (supportedChart && !highError) {
        try {
            refined = RefineCellularModel(*working, result, notEci2002Chart, compactChart);
        } catch (const qvCancelledException&) {
            // Caught ahead of the wider handlers so that a cancel ends the build. Other failures
            // of the refinement merely leave refined empty, and the model from CreateCellularModel
            // is kept.
            throw;
        } catch (const qvException&) {
            refined = qvCountedPointer<qvCellularForwardModel>();
        } catch (const std::exception&) {
            refined = qvCountedPointer<qvCellularForwardModel>();
        }
    }
    if (refined.IsEmpty()) {
        qvLogger::Log(2, "Less accurate model created due to chart data integrity");
    } else {
        result = qvCountedPointer<qvForwardModel>(refined);
    }
    if (!m_DiscontinuityTransformation.IsEmpty()) {
        // The model was fitted in transformed coordinates, so the wrapper has to apply the
        // transformation before each evaluation.
        result = qvCountedPointer<qvForwardModel>(
            new qvTransformedForwardModel(m_DiscontinuityTransformation, result));
    }
    if (!highError && !supportedChart) {
        qvLogger::Log(2, "Less accurate model created due to unsupported chart");
    }
    SetProgressTarget(100.0);
    StepProgress();
    return result;
}

// Uses a smooth polynomial model as the reference and pulls measurements that lie far from it back
// towards it. Returns whether a measurement was moved; labs stays untouched when the polynomial
// cannot be built or fits too badly to judge outliers.
bool qvCellularModelBuilder::SmoothChartOutliers(const qvDeviceSpace& space,
                                                 const std::vector<qvDeviceCoord>& coords,
                                                 std::vector<qvLabTriple>& labs, double t1, double t2,
                                                 double t3, double t4) {
    if (coords.size() != labs.size()) {
        throw qvArgumentInvalidException("Inconsistent initialization data specified", QV_HERE);
    }
    const std::vector<std::string> names(coords.size());
    qvChartData a;
    a.SetLabData(space, coords, labs);
    a.SetSampleIds(names);
    qvPolynomialModelBuilder polynomial(3u, 4u);
    polynomial.m_TwoStageFit = true;
    polynomial.m_RidgeWeight = 0.0;
    qvProgressFunction quiet(0.0, 100.0);
    qvCountedPointer<qvForwardModel> model = polynomial.BuildForwardModel(a, quiet);
    if (model.IsEmpty()) return false;
    double average = 0.0;
    double maximum = 0.0;
    ComputeAverageAndMaxDeltaE(a, *model, average, maximum);
    if (average > 4.0) return false;
    if (average > 3.0) {
        // Loosens the limits when the reference fits less well: an average of 3.5 gives f = 1.5,
        // which turns limits of 10 and 15 into 15 and 22.5. Averages above 4 have already
        // returned, so f does not exceed 2 here.
        const double f = std::min(2.0, std::max(1.0, average - 2.0));
        t1 *= f;
        t2 *= f;
        t3 *= f;
        t4 *= f;
    }
    const std::vector<qvDeviceCoord> fixedCoords = coords;
    const bool r1 = SoftClipMeasurements(*model, fixedCoords, labs, t1, t2);
    if (r1) {
        qvChartData b;
        b.SetLabData(space, fixedCoords, labs);
        b.SetSampleIds(names);
        // Refits on the clipped values, so the second pass measures distances from a reference
        // that outliers distort less. If the refit fails, the first model serves again.
        qvCountedPointer<qvForwardModel> refitted = polynomial.BuildForwardModel(b, quiet);
        if (!refitted.IsEmpty()) model = refitted;
    }
    const bool r2 = SoftClipMeasurements(*model, fixedCoords, labs, t3, t4);
    return r1 || r2;
}

bool qvCellularModelBuilder::SoftClipMeasurements(qvForwardModel& model,
                                                  const std::vector<qvDeviceCoord>& coords,
                                                  std::vector<qvLabTriple>& labs, double lo, double hi) {
    bool changed = false;
    // The distance from which the result stays at hi. With lo = 10 and hi = 15 it is 20, and this
    // choice also makes the cubic term below vanish.
    const double c = 2.0 * hi - lo;
    const size_t count = std::min(coords.size(), labs.size());
    for (size_t i = 0; i < count; ++i) {
        qvLabTriple p;
        model.Evaluate(coords[i], p);
        const qvLabTriple m = labs[i];
        const double d = CellularLabDistance(p, m);
        if (d > 0.0) {
            double distance = d;
            if (d <= lo) {
                distance = d;
            } else if (d >= c) {
                distance = hi;
                changed = true;
            } else {
                const double t = (d - lo) / (c - lo);
                // Joins smoothly at both ends: it starts at lo with slope 1 in d and reaches hi at
                // c with slope 0. For lo = 10, hi = 15 and d = 15, t is 0.5 and the new distance
                // is 13.75.
                distance = (lo + c - 2.0 * hi) * t * t * t + (3.0 * hi - 2.0 * c - lo) * t * t +
                           (c - lo) * t + lo;
                changed = true;
            }
            // Shrinks the offset from the model without changing its direction, so a clipped patch
            // keeps the side on which it deviated. The division needs the d > 0 test above.
            const double s = distance / d;
            labs[i].L = p.L + (m.L - p.L) * s;
            labs[i].a = p.a + (m.a - p.a) * s;
            labs[i].b = p.b + (m.b - p.b) * s;
        } else if (d == 0.0) {
            // A distance that is not a number fails both tests and leaves the measurement as it
            // was.
            labs[i] = p;
        }
    }
    return changed;
}

namespace {

// Changed nodes up to which a residual evaluation re-evaluates only the
// patches they can move; more (a trial step of the whole vector) evaluate all.
constexpr size_t kCellularIncrementalNodes = 8;
// Stored in a patch's first cell entry when the model reports no cell for it. Such a patch is
// evaluated again whenever something has changed.
constexpr uint32_t kCellularNoCell = 0xFFFFFFFFu;

// Comparing bits rather than values tells 0.0 from -0.0 and treats an identical NaN as unchanged,
// as the bit-for-bit promise of the cache requires.
bool CellularSameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Whether a patch in grid cell `cell` can see a change of the node at `node`
// (element coordinates): the node is a corner of the cell, or lies on a grid
// line through a corner close enough to change that corner's slope. A slope
// along a line depends on the values of the node and its two neighbours, and
// an end slope also on the next one inwards.
bool CellularCellSeesNode(const uint32_t* cell, const uint32_t* node, const std::vector<uint32_t>& sizes) {
    uint32_t outside = 0;
    uint32_t channel = 0;
    for (uint32_t c = 0; c < sizes.size(); ++c) {
        if (node[c] != cell[c] && node[c] != cell[c] + 1) {
            // A node that is outside in two channels lies on no grid line through a corner of the
            // cell, so it can change neither a corner value nor a corner slope.
            if (++outside > 1) return false;
            channel = c;
        }
    }
    if (outside == 0) return true;
    const int64_t count = sizes[channel];
    // With six levels and the node at index 3, lo is 2 and hi widens from 4 to 5, so cells 1 to 4
    // see the node and cell 0 does not.
    int64_t lo = static_cast<int64_t>(node[channel]) - 1;
    int64_t hi = static_cast<int64_t>(node[channel]) + 1;
    if (lo <= 1) lo = 0;
    if (hi >= count - 2) hi = count - 1;
    const int64_t k = cell[channel];
    return k + 1 >= lo && k <= hi;
}

// The residuals of one model at the composite vector's values. Between two
// calls of one fit the model changes only here, so a call re-evaluates just
// the patches that the changed node values and curve knots can move and keeps
// the others' residuals from the cache: the result is the same, bit for bit,
// as evaluating every patch.
void CellularFillResiduals(const qvChartData& chart, qvCellularForwardModel& model,
                           const qvParameterVector& parameters, std::vector<double>& residuals,
                           std::vector<double>& scratch, qvCellularResidualCache& cache) {
    // Part 0 holds the node values and part 1 + ch the curve of channel ch, the layout FitModel
    // builds.
    const auto* composite = dynamic_cast<const qvCompositeParameterVector*>(&parameters);
    if (composite == nullptr) {
        throw qvDynamicCastException("Parameter vector is not a composite vector", QV_HERE);
    }
    const uint32_t patches = chart.GetPatchCount();
    const auto& coords = chart.GetDeviceCoords();
    const auto& labs = chart.GetLabValues();
    if (coords.size() < patches || labs.size() < patches) {
        throw qvArgumentOutOfRangeException("Chart lists shorter than its patch count", QV_HERE);
    }
    const uint32_t channels = model.GetNumChannels();
    residuals.resize(3 * static_cast<size_t>(patches));
    bool full = !cache.valid || cache.residuals.size() != residuals.size() ||
                cache.cells.size() != static_cast<size_t>(patches) * channels ||
                cache.curveValues.size() != channels;
    if (full) {
        // Marked unusable before the lists change size, so an exception before the full evaluation
        // ends cannot leave a half-filled cache looking valid.
        cache.valid = false;
        cache.residuals.resize(residuals.size());
        cache.cells.resize(static_cast<size_t>(patches) * channels);
        cache.curveValues.resize(channels);
        cache.curveLow.resize(channels);
        cache.curveHigh.resize(channels);
        cache.changedNodes.reserve(kCellularIncrementalNodes + 1);
        cache.nodeCoords.reserve((kCellularIncrementalNodes + 1) * channels);
    }
    cache.changedNodes.clear();
    bool curvesChanged = false;
    for (uint32_t ch = 0; ch < channels; ++ch) {
        // Low above high is the empty interval: a coordinate between 0 and 1 fails the range test
        // below until a changed knot widens it.
        cache.curveLow[ch] = 1.0;
        cache.curveHigh[ch] = 0.0;
    }

    if (composite->GetPartCount() > 0) {
        const qvParameterVector& nodes = composite->GetPart(0);
        if (nodes.GetParameterCount() > 0) {
            nodes.GetValues(scratch);
            // The comparison must come before SetFreeNodeValues, because the model's own list
            // serves as the record of the previous call.
            const std::vector<double>& current = model.m_FreeNodeValues;
            if (!full && current.size() != scratch.size()) full = true;
            for (size_t i = 0; i < scratch.size() && !full; ++i) {
                if (CellularSameBits(current[i], scratch[i])) continue;
                // A node owns three consecutive values, one per Lab component, so changes at
                // indices 15 and 17 both give node 5. As the indices rise, checking the last entry
                // is enough to list it once.
                const uint64_t node = model.m_FreeNodeIndices[i] / 3;
                if (!cache.changedNodes.empty() && cache.changedNodes.back() == node) continue;
                // A ninth changed node switches to a full evaluation. The values still have to be
                // set below, so just this loop ends.
                if (cache.changedNodes.size() >= kCellularIncrementalNodes) {
                    full = true;
                    break;
                }
                cache.changedNodes.push_back(node);
            }
            model.SetFreeNodeValues(scratch);
        }
    }
    for (uint32_t ch = 0; ch < channels && ch + 1 < composite->GetPartCount(); ++ch) {
        const qvParameterVector& part = composite->GetPart(ch + 1);
        // A curve without free values cannot have moved in this fit; FitModel also leaves these
        // parts empty when it fits nodes alone.
        if (part.GetFreeCount() == 0) continue;
        part.GetValues(scratch);
        std::vector<double>& last = cache.curveValues[ch];
        if (!full) {
            if (last.size() != scratch.size()) {
                full = true;
            } else {
                // The knots whose values changed move the curve between the
                // knots around them (their slopes and their neighbours').
                const std::vector<double>& x = model.GetCurveKnots(ch);
                const int64_t count = static_cast<int64_t>(x.size());
                bool changed = false;
                for (int64_t j = 0; j < count && j < static_cast<int64_t>(scratch.size()); ++j) {
                    if (CellularSameBits(last[j], scratch[j])) continue;
                    changed = true;
                    int64_t lo = j - 1;
                    int64_t hi = j + 1;
                    if (lo <= 1) lo = 0;
                    if (hi >= count - 2) hi = count - 1;
                    // Widens by one more segment on both sides, from the knots whose slopes change
                    // to the segments that use those slopes. With seven knots and j = 3, the range
                    // runs from knot 1 to knot 5.
                    lo = std::max<int64_t>(lo - 1, 0);
                    hi = std::min<int64_t>(hi + 1, count - 1);
                    cache.curveLow[ch] = std::min(cache.curveLow[ch], x[lo]);
                    cache.curveHigh[ch] = std::max(cache.curveHigh[ch], x[hi]);
                    // Values outside the knots take the end segments.
                    if (lo == 0) cache.curveLow[ch] = -HUGE_VAL;
                    if (hi == count - 1) cache.curveHigh[ch] = HUGE_VAL;
                }
                if (!changed) continue;
                curvesChanged = true;
            }
        }
        model.SetCurveValues(ch, scratch);
        last.assign(scratch.begin(), scratch.end());
    }

    qvLabTriple lab;
    auto evaluate = [&](uint32_t i) {
        model.Evaluate(coords[i], lab);
        // Residuals are model minus measurement, three per patch in the order L, a, b.
        cache.residuals[3 * i] = lab.L - labs[i].L;
        cache.residuals[3 * i + 1] = lab.a - labs[i].a;
        cache.residuals[3 * i + 2] = lab.b - labs[i].b;
        uint32_t* cell = &cache.cells[static_cast<size_t>(i) * channels];
        // Must directly follow the evaluation of this patch, since it asks for the cell the model
        // used last.
        if (!model.GetLastCell(cell)) cell[0] = kCellularNoCell;
    };
    if (full) {
        for (uint32_t i = 0; i < patches; ++i) evaluate(i);
        // Set only after every patch has been evaluated; until then the cached residuals must not
        // be reused.
        cache.valid = true;
    } else if (!cache.changedNodes.empty() || curvesChanged) {
        const qvGridIndices& grid = model.GetGrid().GetGrid();
        const std::vector<uint32_t>& sizes = grid.GetGridSizes();
        cache.nodeCoords.resize(cache.changedNodes.size() * channels);
        for (size_t v = 0; v < cache.changedNodes.size(); ++v) {
            // Splits the element number into coordinates, with the last channel varying fastest.
            // For sizes 3, 3, 3, element 14 gives 2, then 1, then 1, that is node (1, 1, 2).
            uint64_t element = cache.changedNodes[v];
            for (uint32_t c = channels; c-- > 0;) {
                cache.nodeCoords[v * channels + c] = static_cast<uint32_t>(element % sizes[c]);
                element /= sizes[c];
            }
        }
        for (uint32_t i = 0; i < patches; ++i) {
            const uint32_t* cell = &cache.cells[static_cast<size_t>(i) * channels];
            bool affected = cell[0] == kCellularNoCell;
            for (uint32_t ch = 0; ch < channels && !affected && curvesChanged; ++ch) {
                const double d = coords[i][ch];
                // The negated form includes both ends of the range and also counts a NaN
                // coordinate as affected.
                affected = !(d < cache.curveLow[ch] || d > cache.curveHigh[ch]);
            }
            for (size_t v = 0; v < cache.changedNodes.size() && !affected; ++v) {
                affected = CellularCellSeesNode(cell, &cache.nodeCoords[v * channels], sizes);
            }
            if (affected) evaluate(i);
        }
    }
    // When nothing has changed, this copy is the only work done for the residuals.
    std::copy(cache.residuals.begin(), cache.residuals.end(), residuals.begin());
}

}  // namespace

// Called back by the minimiser while FitModel runs; outside a fit it throws, because the chart and
// model pointers are null. The results go into residuals, and the return value is a constant 0.
double qvCellularModelBuilder::Residuals(const qvParameterVector& parameters,
                                         std::vector<double>& residuals) {
    if (dynamic_cast<const qvCompositeParameterVector*>(&parameters) == nullptr) {
        throw qvDynamicCastException("Parameter vector is not a composite vector", QV_HERE);
    }
    if (m_FitChart == nullptr || m_FitModel == nullptr) {
        throw qvInvalidOperationException("No fit is running", QV_HERE);
    }
    CellularFillResiduals(*m_FitChart, *m_FitModel, parameters, residuals, m_PartValues, m_ResidualCache);
    ++m_EvaluationCount;
    // Progress moves on every fifth evaluation made here. WorkerResiduals touches neither the
    // counter nor the progress, so extra workers do not change the pace.
    if (m_EvaluationCount % 5 == 0) StepProgress();
    return 0.0;
}

uint32_t qvCellularModelBuilder::ResidualWorkers() const {
    // Counts the main evaluator as well as the model copies, so the worker numbers accepted by
    // WorkerResiduals run from 1 to this value minus 1.
    return m_FitModel == nullptr ? 1 : static_cast<uint32_t>(m_WorkerModels.size() + 1);
}

double qvCellularModelBuilder::WorkerResiduals(uint32_t worker, const std::vector<double>& freeValues,
                                               std::vector<double>& residuals) {
    if (m_FitChart == nullptr || worker == 0 || worker > m_WorkerModels.size()) {
        throw qvArgumentOutOfRangeException("Invalid residual worker", QV_HERE);
    }
    // Each worker has its own parameters, model, scratch list and cache, all at index worker - 1.
    // Evaluations under different numbers share just the fit chart, which they read but do not
    // change.
    qvCompositeParameterVector& parameters = m_WorkerParameters[worker - 1];
    parameters.SetFreeValues(freeValues);
    CellularFillResiduals(*m_FitChart, *m_WorkerModels[worker - 1], parameters, residuals,
                          m_WorkerScratch[worker - 1], m_WorkerCaches[worker - 1]);
    return 0.0;
}

double qvCellularModelBuilder::SumOfSquares(const qvParameterVector& parameters) {
    Residuals(parameters, m_Residuals);
    double sum = 0.0;
    for (double r : m_Residuals) sum += r * r;
    return sum;
}

// Fits the unmasked nodes, the unmasked curve knots, or both. True in a mask means held fixed, and
// an empty mask leaves that whole group out of the fit. The model is changed in place.
void qvCellularModelBuilder::FitModel(const qvChartData& chart, qvCellularForwardModel& model,
                                      const std::vector<bool>& nodeMask,
                                      const std::vector<bool>& knotMask) {
    const uint32_t c = model.GetNumChannels();
    std::vector<uint64_t> free;
    qvParameterVector nodes;
    if (!nodeMask.empty()) {
        const uint64_t count = model.GetGrid().GetGrid().GetNumElements();
        if (nodeMask.size() != count) {
            throw qvArgumentInvalidException("Node mask does not match the grid", QV_HERE);
        }
        for (uint64_t i = 0; i < count; ++i) {
            if (nodeMask[i]) continue;
            free.push_back(3 * i);
            free.push_back(3 * i + 1);
            free.push_back(3 * i + 2);
        }
        // Must come before the values are read, since m_FreeNodeValues depends on which parameters
        // are free.
        model.SetFreeNodeParameters(free);
        const uint32_t k = static_cast<uint32_t>(model.m_FreeNodeValues.size());
        nodes.Resize(k);
        nodes.SetValues(model.m_FreeNodeValues);
        // Node values are bounded in the scale set by m_NFactor: with its initial value of 2, the
        // upper bound is the square root of 150, about 12.25.
        nodes.SetBounds(std::vector<double>(k, 0.0),
                        std::vector<double>(k, std::pow(150.0, 1.0 / m_NFactor)));
        nodes.SetStatus(std::vector<qvParameterStatus>(k, qvParameterBounded));
    }
    StepProgress();
    // The list keeps its 1 + c entries even when a group is left out, so that
    // CellularFillResiduals finds channel ch at part 1 + ch.
    std::vector<qvParameterVector> parts(1 + c);
    parts[0] = nodes;
    if (!knotMask.empty()) {
        for (uint32_t ch = 0; ch < c; ++ch) {
            const std::vector<double> values = model.GetCurveValues(ch);
            const uint32_t k = static_cast<uint32_t>(values.size());
            qvParameterVector& part = parts[1 + ch];
            part.Resize(k);
            part.SetValues(values);
            part.SetBounds(std::vector<double>(k, 0.0), std::vector<double>(k, 1.0));
            std::vector<qvParameterStatus> status(k);
            for (uint32_t i = 0; i < k; ++i) {
                // Knots beyond the end of the mask count as free within their bounds.
                status[i] = i < knotMask.size() && knotMask[i] ? qvParameterFixed : qvParameterBounded;
            }
            part.SetStatus(status);
        }
    }
    StepProgress();
    qvLevenbergMarquardt minimizer(this);
    minimizer.maxIterations = 10;
    minimizer.relativeTolerance = 0.005;
    minimizer.restart = false;
    m_FitChart = &chart;
    m_FitModel = &model;
    qvCompositeParameterVector composite(parts);
    // Each further worker differences its Jacobian columns on a copy of the
    // model with the same free parameters.
    const uint32_t workers = std::max(1u, std::min(m_JacobianWorkers, 4u));
    // Every evaluator starts the fit without cached residuals.
    m_ResidualCache.valid = false;
    // The fit pointers refer to the caller's objects, so both the normal and the failing path must
    // clear them. m_WorkerScratch is not cleared and can keep its storage for the next fit.
    auto release = [this] {
        m_FitChart = nullptr;
        m_FitModel = nullptr;
        m_ResidualCache.valid = false;
        m_WorkerModels.clear();
        m_WorkerParameters.clear();
        m_WorkerCaches.clear();
    };
    try {
        // A single free parameter gives just one Jacobian column, so no copies are made for it.
        for (uint32_t w = 1; w < workers && composite.GetFreeCount() > 1; ++w) {
            m_WorkerModels.emplace_back(new qvCellularForwardModel(model));
            m_WorkerModels.back()->SetFreeNodeParameters(free);
        }
        m_WorkerScratch.resize(m_WorkerModels.size());
        m_WorkerParameters.assign(m_WorkerModels.size(), composite);
        m_WorkerCaches.assign(m_WorkerModels.size(), qvCellularResidualCache());
        StepProgress();
        // With nothing left to fit, the minimiser is skipped and the model keeps its values.
        if (composite.GetFreeCount() > 0) minimizer.Minimize(composite);
    } catch (...) {
        release();
        throw;
    }
    release();
    // The model may still hold the values of a trial step or a Jacobian difference, so the final
    // parameters are written back into it.
    const qvParameterVector& fittedNodes = composite.GetPart(0);
    if (fittedNodes.GetParameterCount() > 0) {
        fittedNodes.GetValues(m_PartValues);
        model.SetFreeNodeValues(m_PartValues);
    }
    for (uint32_t ch = 0; ch < c; ++ch) {
        const qvParameterVector& part = composite.GetPart(1 + ch);
        if (part.GetFreeCount() == 0) continue;
        part.GetValues(m_PartValues);
        model.SetCurveValues(ch, m_PartValues);
    }
    model.SetFreeNodeParameters(free);
    StepProgress();
}

// Adjusts the curves alone: the empty node mask leaves the grid as it is, and fixing the first and
// last knot keeps the ends of each curve in place.
void qvCellularModelBuilder::FitCurves(const qvChartData& chart, qvCellularForwardModel& model) {
    if (model.GetCurveCount() == 0) throw qvArgumentOutOfRangeException("Invalid channel", QV_HERE);
    const size_t k = model.GetCurveKnots(0).size();
    std::vector<bool> mask(k, false);
    mask.front() = true;
    mask.back() = true;
    FitModel(chart, model, {}, mask);
}

// Maps a level by sending a coordinate with just this channel set through the transformation and
// reading the same channel back. Without a transformation the level is returned unchanged.
double qvCellularModelBuilder::MapLevel(uint32_t channel, double v) const {
    if (m_DiscontinuityTransformation.IsEmpty()) return v;
    const uint32_t n = m_DiscontinuityTransformation->inputDeviceSpace.GetNumChannels();
    qvDeviceCoord in(n);
    if (channel < n) in[channel] = v;
    qvDeviceCoord out(m_DiscontinuityTransformation->outputDeviceSpace.GetNumChannels());
    if (!m_DiscontinuityTransformation->DeviceToDevice(in, out) || channel >= out.GetNumChannels()) {
        throw qvInvalidOperationException("Unable to transform device coordinates", QV_HERE);
    }
    return out[channel];
}

std::vector<double> qvCellularModelBuilder::DiscontinuityKnots(uint32_t channel,
                                                               const std::vector<double>& knots) const {
    const qvDeviceCoord& x = m_DiscontinuityTransformation->XDiscontinuities;
    const double start = channel < x.GetNumChannels() ? x[channel] : 0.0;
    std::vector<double> result(1, 0.0);
    for (double v : knots) {
        double t = MapLevel(channel, start + (1.0 - start) * v);
        // Keeps mapped knots apart from the leading 0, and the negated test also catches NaN.
        // Knots that become equal are merged by CellularSortedLevels in InitCurves.
        if (!(t >= 1e-6)) t = 1e-6;
        if (t > 1.0) t = 1.0;
        result.push_back(t);
    }
    return result;
}

void qvCellularModelBuilder::InitCurves(qvCellularForwardModel& model, const std::vector<double>& knots) {
    const uint32_t n = model.GetNumChannels();
    for (uint32_t ch = 0; ch < n; ++ch) {
        model.SetCurveKnots(ch, m_DiscontinuityTransformation.IsEmpty()
                                    ? knots
                                    : CellularSortedLevels(DiscontinuityKnots(ch, knots)));
    }
}

// Fills one Lab value per grid node, in element order. A measured node is blended with the model
// if there is one, and a missing one is taken from the model. Without a model, each node must have
// a patch, or the call throws.
void qvCellularModelBuilder::GetNodeMeasurements(const qvChartData* chart, qvForwardModel* model,
                                                 const qvGridIndices& grid,
                                                 std::vector<qvLabTriple>& out) {
    qvGridIndices nodes = grid;
    const uint64_t count = nodes.GetNumElements();
    const uint32_t channels = nodes.GetNumChannels();
    out.clear();
    out.reserve(count);
    qvDeviceCoord p(channels);
    for (uint64_t e = 0; e < count; ++e) {
        const std::vector<double>& position = nodes.GetNodeCoordinates(e);
        for (uint32_t c = 0; c < channels; ++c) p[c] = position[c];
        qvLabTriple measured;
        const bool found = chart != nullptr && GetAverageLabAt(*chart, p, measured, kCellularTolerance);
        qvLabTriple value;
        if (!found) {
            if (model == nullptr) {
                throw qvArgumentInvalidException("Required patches missing from chart", QV_HERE);
            }
            model->Evaluate(p, value);
        } else if (model != nullptr) {
            qvLabTriple q;
            model->Evaluate(p, q);
            // Trusts measurements less as the fourth channel rises: at 0 the weight is 1, at 0.5
            // it is 0.6, and at 1 only 0.2, the rest coming from the model.
            const double w = channels >= 4 ? 1.0 - 0.8 * p[3] : 1.0;
            value.L = q.L + w * (measured.L - q.L);
            value.a = q.a + w * (measured.a - q.a);
            value.b = q.b + w * (measured.b - q.b);
        } else {
            value = measured;
        }
        out.push_back(value);
        if (e % 2000 == 0) StepProgress();
    }
}

// The order within a list is the order of use, not of size: the first two levels form the corner
// grid, the third joins in stage 2 and the rest in stage 3.
void qvCellularModelBuilder::GetGridLevels(const qvChartData& chart, bool compactChart,
                                           std::vector<std::vector<double>>& levels) {
    const uint32_t n = chart.GetDeviceSpace().GetNumChannels();
    std::vector<double> defaults = n < 5 ? std::vector<double>{0, 1, 0.4, 0.7, 0.2}
                                         : std::vector<double>{0, 1, 0.4, 0.7};
    std::vector<double> black;
    if (m_BlackChannel != -1) {
        black = compactChart ? std::vector<double>{0, 1, 0.4, 0.7, 0.2}
                             : std::vector<double>{0, 1, 0.4, 0.8, 0.2, 0.6};
    }
    if (n == 3) {
        // The counts are 16, 14 and 12 cubed. With evenly spaced steps, 7/15, 6/13 and 5/11 round
        // to the third levels 0.467, 0.462 and 0.455. Other three-channel counts are refused.
        switch (chart.GetPatchCount()) {
            case 4096: defaults = {0, 1, 0.467, 0.8, 0.2}; break;
            case 2744: defaults = {0, 1, 0.462, 0.846, 0.231}; break;
            case 1728: defaults = {0, 1, 0.455, 0.818, 0.182}; break;
            default: throw qvNotSupportedException("Unsupported chart", QV_HERE);
        }
    }
    levels.assign(n, defaults);
    if (m_BlackChannel >= 0 && static_cast<uint32_t>(m_BlackChannel) < n) levels[m_BlackChannel] = black;
    if (!m_DiscontinuityTransformation.IsEmpty()) {
        for (uint32_t ch = 0; ch < n; ++ch) {
            // The chart's coordinates were transformed earlier; unmapped levels would miss their
            // patches.
            for (double& level : levels[ch]) level = MapLevel(ch, level);
        }
    }
}

// Returns the third-stage model, or the second-stage one when the third misses the error limit,
// which highError reports. Missing corner patches or a second stage outside its limits throw, and
// Build does not catch that.
qvCountedPointer<qvForwardModel> qvCellularModelBuilder::CreateCellularModel(const qvChartData& chart,
                                                                             bool& highError,
                                                                             bool compactChart) {
    highError = false;
    const uint32_t n = chart.GetDeviceSpace().GetNumChannels();
    StepProgress();
    std::vector<std::vector<double>> levels;
    GetGridLevels(chart, compactChart, levels);
    qvGridIndices grid(n);

    qvCountedPointer<qvCellularForwardModel> a(new qvCellularForwardModel(chart.GetDeviceSpace(), m_NFactor));
    InitCurves(*a, kCellularCurveKnots);
    StepProgress();
    for (uint32_t ch = 0; ch < n; ++ch) {
        grid.SetChannelGridSpec(ch, CellularSortedLevels({levels[ch][0], levels[ch][1]}));
    }
    std::vector<qvLabTriple> nodeLabs;
    // The null model makes measured patches compulsory for the corners: with four channels that
    // means 16 of them.
    GetNodeMeasurements(&chart, nullptr, grid, nodeLabs);
    a->SetGrid(grid, nodeLabs);

    qvDeviceCoord zeros(n);
    qvDeviceCoord ones(n);
    for (uint32_t c = 0; c < n; ++c) ones[c] = 1.0;
    qvLabTriple lab0;
    qvLabTriple lab1;
    a->Evaluate(zeros, lab0);
    a->Evaluate(ones, lab1);
    // Finds which end of the device range is the lighter one. The lighter corner, element 0 or the
    // last element, is then held fixed in the node fits.
    const bool fixLast = lab0.L <= lab1.L;
    auto whiteMask = [&](const qvGridIndices& g) {
        std::vector<bool> mask(g.GetNumElements(), false);
        if (!mask.empty()) mask[fixLast ? mask.size() - 1 : 0] = true;
        return mask;
    };
    // Nodes are adjusted just for fewer than five channels and charts that are not compact;
    // otherwise they keep their initial values and the curves alone are fitted.
    const bool nodeFits = n < 5 && !compactChart;
    std::vector<bool> mask = whiteMask(grid);
    if (nodeFits) {
        // Curves first, so that the node fit does not have to absorb errors of the curve shape;
        // the curves are then fitted again around the moved nodes.
        FitCurves(chart, *a);
        FitModel(chart, *a, mask, {});
    }
    FitCurves(chart, *a);
    StepProgress();

    // Stage 2: the third level of every channel.
    for (uint32_t ch = 0; ch < n; ++ch) {
        if (levels[ch].size() <= 2) continue;
        std::vector<double> positions = grid.GetChannelGridSpec(ch);
        positions.push_back(levels[ch][2]);
        grid.SetChannelGridSpec(ch, CellularSortedLevels(positions));
    }
    // The model still carries the corner grid here and supplies values for the larger one, so this
    // has to run before SetGrid replaces it.
    GetNodeMeasurements(&chart, a.Get(), grid, nodeLabs);
    mask = whiteMask(grid);
    if (m_BlackChannel != -1) {
        qvGridIndices nodes = grid;
        for (uint64_t e = 0; e < nodes.GetNumElements(); ++e) {
            const std::vector<double>& position = nodes.GetNodeCoordinates(e);
            if (position[static_cast<uint32_t>(m_BlackChannel)] > 0.99) {
                // Nodes at full black take the model's value instead of the blended measurement,
                // and the mask keeps the node fit from moving them.
                a->Evaluate(CellularCoord(position), nodeLabs[e]);
                mask[e] = true;
            }
        }
    }
    a->SetGrid(grid, nodeLabs);
    if (nodeFits) {
        FitCurves(chart, *a);
        FitModel(chart, *a, mask, {});
    }
    FitCurves(chart, *a);
    if (!IsModelWithinLimits(chart, *a, 10.0, 100.0)) {
        throw qvModelIntegrityException("Unable to build forward model", QV_HERE);
    }
    StepProgress();

    // Stage 3: the full grid of levels, from the second-stage model.
    qvCountedPointer<qvCellularForwardModel> b(new qvCellularForwardModel(chart.GetDeviceSpace(), m_NFactor));
    // A separate model with fresh curves leaves the second-stage one intact, both as the source of
    // node values and as the fallback.
    InitCurves(*b, kCellularCurveKnots);
    for (uint32_t ch = 0; ch < n; ++ch) {
        if (levels[ch].size() <= 3) continue;
        std::vector<double> positions = grid.GetChannelGridSpec(ch);
        // Adds whatever levels remain after the first three: two for a channel with five levels,
        // one for a channel with four.
        positions.insert(positions.end(), levels[ch].begin() + 3, levels[ch].end());
        grid.SetChannelGridSpec(ch, CellularSortedLevels(positions));
    }
    GetNodeMeasurements(&chart, a.Get(), grid, nodeLabs);
    b->SetGrid(grid, nodeLabs);
    FitCurves(chart, *b);

    qvCountedPointer<qvCellularForwardModel> result = b;
    // With five or more channels the error is not computed, so highError stays false and the third
    // stage is used.
    if (n < 5) {
        double average = 0.0;
        double maximum = 0.0;
        ComputeAverageAndMaxDeltaE(chart, *b, average, maximum);
        // The limit on the average error is wider when a transformation is in use. Falling back
        // also makes Build skip the refinement.
        highError = average > (m_DiscontinuityTransformation.IsEmpty() ? 2.0 : 3.5);
        if (highError) result = a;
    }
    StepProgress();
    // A last curve fit on whichever model was chosen; after a fallback it works on the
    // second-stage grid.
    FitCurves(chart, *result);
    StepProgress();
    return qvCountedPointer<qvForwardModel>(result);
}
