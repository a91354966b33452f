/*
 * Computes the colour table of an ICC device link and writes it with its companion tags into a
 * profile. Initialize checks the two models and picks the grid size; Build also needs a grid model
 * and separators, which a derived class must have set by then. The grid build maps each node to a
 * target colour in a first pass, settles easy nodes directly and lets worker threads separate the
 * others from one shared queue. Node data sits in flat arrays in which a worker writes only the
 * nodes it has claimed. Repair, smoothing, the ink limit and the transfer curves follow on the
 * calling thread.
 */
#include "ProfileBuilders/qvDeviceLinkBuilder.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>
#include <memory>
#include <string>
#include <typeinfo>

#include "ChartConditioning/qvChartTypeIdentification.h"
#include "ChartData/qvChartData.h"
#include "ChartInkings/qv4ColorChartInkings.h"
#include "ChartInkings/qvNColorChartInkings.h"
#include "ChartReaders/qvCGATSReader.h"
#include "ColorSpaces/qvCIELabConvert.h"
#include "CoordinateTransforms/qvDeviceLinkTransformation.h"
#include "ForwardModels/qvTransformedForwardModel.h"
#include "ForwardModels/qvLutAtoBForwardModel.h"
#include "GamutGeometry/qvPotentialGamut.h"
#include "GamutMapping/qvGamutObjectMapping.h"
#include "ICC/qvICCCurveTags.h"
#include "ICC/qvICCLookupTable.h"
#include "ICC/qvICCLutABTags.h"
#include "ICC/qvICCLutTags.h"
#include "ICC/qvICCSimpleTags.h"
#include "ICC/qvICCTagRegistry.h"
#include "ICC/qvICCTextTags.h"
#include "ICCSupport/qvICCCurveFactory.h"
#include "Interpolation/qv1DInterpolator.h"
#include "Interpolation/qv1DLinearInterpolator.h"
#include "Interpolation/qvGridIndices.h"
#include "Iteration/qvIterateCMYKDeviceLink.h"
#include "Separators/qvLutBtoASeparator.h"
#include "System/qvFunctionTask.h"
#include "System/qvThread.h"
#include "Utilities/qvException.h"
#include "Utilities/qvLogger.h"

namespace {

// Grid points per input channel, by quality (rows) and channel count 1..7.
constexpr uint32_t kDeviceLinkGridSizes[3][7] = {
    {99, 49, 21, 10, 7, 5, 4},
    {129, 65, 33, 17, 12, 9, 7},
    {129, 65, 17, 17, 9, 9, 9},
};

constexpr uint32_t kDeviceLinkRGB = 0x52474220u;   // 'RGB '
constexpr uint32_t kDeviceLinkCMYK = 0x434D594Bu;  // 'CMYK'

// The distance stays squared to save the root, so the limits compared with it are squares as well:
// 1e-4 stands for a difference of 0.01, 0.0625 for 0.25 and 1.0 for 1.
double DeviceLinkSquaredDistance(const qvLabTriple& a, const qvLabTriple& b) {
    const double dL = a.L - b.L, da = a.a - b.a, db = a.b - b.b;
    return dL * dL + da * da + db * db;
}

double DeviceLinkChroma(const qvLabTriple& c) { return std::sqrt(c.a * c.a + c.b * c.b); }

// One node of the table. The device values live in the build's flat arrays
// (I source values and O result values per node), so that the node loops
// never allocate.
struct DeviceLinkNode {
    // Set when the separator throws or gives no valid result. The node still gets a table value,
    // and its index is handed to the post-processing for repair.
    bool failed = false;
    // While this is set, the node's slots in the results array hold device values proposed by the
    // gamut mapping; otherwise the first pass has zeroed them.
    bool hasHint = false;
    // The grid model's colour before any correction or mapping. It is also what a hint is checked
    // against in the dealing.
    qvLabTriple sourceColour{0.0, 0.0, 0.0};
    // The colour the separator aims at, taken back through the inverse visual correction after the
    // mappings.
    qvLabTriple targetColour{0.0, 0.0, 0.0};
};

struct DeviceLinkNodes {
    uint32_t I = 0;
    uint32_t O = 0;
    std::vector<DeviceLinkNode> nodes;
    std::vector<double> sources;  // I per node
    std::vector<double> results;  // O per node
};

// One work list: node indices in dealing order (the order of the
// post-processing) and, for lists that are separated, their own separator and
// scratch coordinates.
struct DeviceLinkWorkList {
    qvSeparatorPtr separator;
    qvProgressFunctionPtr progress;
    std::vector<uint64_t> nodes;
    // The next percentage to report. It starts where the first pass ended and grows by 0.9 with
    // each report.
    double progressStart = 0.0;
    qvDeviceCoord source;
    qvDeviceCoord result;
};

// The nodes left to separate, in node order, shared by the workers: each
// takes the next few at a time, so that none idles while another still holds
// a long run of costly nodes. A node's separation does not depend on the
// worker or on the nodes before it, so the table is the same for any count.
struct DeviceLinkSeparationQueue {
    std::vector<uint64_t> nodes;
    // The index of the next unclaimed queue entry. Each worker adds a whole batch even when
    // nothing is left, so the counter ends beyond the size of the queue.
    std::atomic<size_t> next{0};
};

// Separates nodes of the shared queue with one list's separator and scratch
// (the calling thread runs list 0 itself, the one that reports progress).
class qvDVLSeparatorTask : public qvRunnable {
public:
    // The task keeps references only, so the list, the nodes and the queue must outlive its
    // thread. The grid build ensures this by waiting for each started thread before it leaves the
    // block.
    qvDVLSeparatorTask(DeviceLinkWorkList& list, DeviceLinkNodes& all, DeviceLinkSeparationQueue& queue)
        : list_(list), all_(all), queue_(queue) {}
    void Run() override;

    // Asks a worker to give up. It is read after a finished batch, so up to one more batch of
    // nodes is separated after it is set.
    std::atomic<bool> stop{false};
    // Becomes true only when the worker found the queue used up. A worker that ended in another
    // way leaves it false, which is how the grid build notices.
    std::atomic<bool> completed{false};

private:
    DeviceLinkWorkList& list_;
    DeviceLinkNodes& all_;
    DeviceLinkSeparationQueue& queue_;
};

constexpr size_t kDeviceLinkSeparationBatch = 16;

void qvDVLSeparatorTask::Run() {
    qvSeparator& separator = *list_.separator;
    const uint32_t I = all_.I, O = all_.O;
    const size_t size = queue_.nodes.size();
    // About a hundred reports cover the queue: 10000 nodes give a step of 100. Queues shorter than
    // 100 nodes use a step of 1, as a step of zero would keep the report loop below from ending.
    const size_t step = size >= 100 ? size / 100 : 1;
    size_t reported = 0;  // progress steps reported so far
    for (;;) {
        // The atomic addition hands each batch to exactly one worker. Relaxed order is enough
        // because the counter guards no other data: the queue is filled before the threads start,
        // and the results are read after they are joined.
        const size_t first = queue_.next.fetch_add(kDeviceLinkSeparationBatch, std::memory_order_relaxed);
        if (first >= size) break;
        if (!list_.progress.IsEmpty()) {
            // The other workers move the counter too, so this one may find several steps passed at
            // once and catches up in the loop. With a step of 100, a batch starting at 96 adds no
            // report to the first one, and a batch starting at 112 adds the second. The call
            // stands outside the try below, so a cancellation raised by the report leaves Run
            // instead of marking a node as failed.
            for (; reported * step <= first; ++reported) {
                qvReportProgress(list_.progress, std::clamp(list_.progressStart, 0.0, 100.0));
                list_.progressStart += 0.9;
            }
        }
        const size_t end = std::min(size, first + kDeviceLinkSeparationBatch);
        for (size_t q = first; q < end; ++q) {
            const uint64_t k = queue_.nodes[q];
            DeviceLinkNode& node = all_.nodes[k];
            double* src = &all_.sources[k * I];
            double* res = &all_.results[k * O];
            for (uint32_t c = 0; c < I; ++c) list_.source[c] = src[c];
            // The result goes in holding the start values from the dealing, so the separator has a
            // first guess to begin from.
            for (uint32_t o = 0; o < O; ++o) list_.result[o] = res[o];
            try {
                const double v = separator.Separate(list_.source, node.targetColour, list_.result);
                // Written as a negation so that a NaN counts as a failure along with negative
                // values.
                node.failed = !(v >= 0.0);
            } catch (...) {
                // An exception costs this one node and the batch goes on. The node index is logged
                // at level 4.
                if (qvLogger::IsLogged(4)) {
                    char line[64];
                    std::snprintf(line, sizeof line, "[DVLSep] --> {%ld}", static_cast<long>(k));
                    qvLogger::Log(4, line);
                }
                node.failed = true;
            }
            // The values are copied back for failed nodes as well. They stay in the table if the
            // repair finds no good neighbours.
            for (uint32_t o = 0; o < O; ++o) res[o] = list_.result[o];
        }
        if (stop.load()) return;
    }
    completed.store(true);
}

// The inverse of a rising curve by bisection, as the node positions need it.
double DeviceLinkBisect(const qv1DFunction& f, double target, double lo, double hi) {
    // Halves the interval until it is at most 1e-8 wide, which takes 27 rounds from a width of 1.
    // On a flat stretch equal to the target the upper end moves down, so the result is the left
    // edge of the stretch. A target the curve does not reach ends at hi.
    double mid = (lo + hi) / 2.0;
    while (hi - lo > 1e-8) {
        if (f.Evaluate(mid) < target)
            lo = mid;
        else
            hi = mid;
        mid = (lo + hi) / 2.0;
    }
    return mid;
}

// The knots of a function when it is a knot interpolator, else 0.
uint32_t DeviceLinkKnotCount(const qvCountedPointer<qv1DFunction>& f) {
    const auto* interpolator = dynamic_cast<const qv1DInterpolator*>(f.Get());
    return interpolator == nullptr ? 0u : interpolator->GetNumKnots();
}

// The input (A) curves of a lookup-table model whose discontinuity handling
// is switched off, so that it evaluates its table without them; empty
// otherwise (a model that applies its own curves is sampled like any other).
const qvLutCurveList* DeviceLinkSourceCurves(const qvForwardModel& model) {
    const auto* lut = dynamic_cast<const qvLutAtoBForwardModel*>(&model);
    // A model with a discontinuity, or one that evaluates its input curves itself, is refused
    // here, because the link would otherwise apply those curves a second time.
    if (lut == nullptr || model.m_DiscontinuityType == 1 || lut->GetInterpolator().doACurveEval) return nullptr;
    const qvLutCurveList& curves = lut->GetInterpolator().GetACurves();
    if (curves.size() != model.GetNumChannels()) return nullptr;
    for (const auto& c : curves)
        if (c.IsEmpty()) return nullptr;
    // The caller gets a pointer to the list and no copy, so the model must stay alive and
    // unchanged while it is in use.
    return &curves;
}

// The output (A) curves of a table separator that leaves them to its user.
const qvLutCurveList* DeviceLinkDestinationCurves(const qvSeparator& separator, uint32_t outputs) {
    const auto* lut = dynamic_cast<const qvLutBtoASeparator*>(&separator);
    // With curve evaluation on, the separator's values have already passed through the output
    // curves, and the link must not add them again.
    if (lut == nullptr || lut->GetInterpolator().doACurveEval) return nullptr;
    const qvLutCurveList& curves = lut->GetInterpolator().GetACurves();
    if (curves.size() != outputs || outputs == 0) return nullptr;
    for (const auto& c : curves)
        if (c.IsEmpty()) return nullptr;
    return &curves;
}


// The channel curve of a model from its full distance ramp: the normalised
// accumulated colour difference along the channel (the others 0) at 1024
// steps, read directly (toPosition) or inverted, each value kept where a
// 16-bit curve stays strictly rising. The full ramp keeps the steep toe of a
// pure power-law channel, which a curve through a few knots flattens (a
// link into such a space then misses by up to 1.6 ΔE between its first
// nodes).
void DeviceLinkChannelCurve(qvForwardModel& model, bool toPosition, uint32_t channel, uint32_t entries,
                            std::vector<double>& curve) {
    constexpr uint32_t kSteps = 1024;
    const uint32_t n = model.GetNumChannels();
    qvDeviceCoord device(n);
    std::vector<double> x(kSteps + 1), y(kSteps + 1);
    qvLabTriple previous{0.0, 0.0, 0.0};
    for (uint32_t i = 0; i <= kSteps; ++i) {
        for (uint32_t c = 0; c < n; ++c) device[c] = 0.0;
        x[i] = static_cast<double>(i) / kSteps;
        device[channel] = x[i];
        qvLabTriple lab{0.0, 0.0, 0.0};
        model.Evaluate(device, lab);
        // Adds up the colour differences between neighbouring steps, so y cannot fall even where
        // the colour doubles back. This is what lets the curve be inverted below.
        y[i] = i == 0 ? 0.0 : y[i - 1] + std::sqrt(DeviceLinkSquaredDistance(lab, previous));
        previous = lab;
    }
    // A channel that hardly changes the colour has no usable length to divide by, so it gets a
    // straight line. The negated test sends a NaN the same way.
    if (!(y[kSteps] >= 1e-4)) {
        y = x;
    } else {
        const double total = y[kSteps];
        for (double& v : y) v /= total;
    }
    // Swapping the knots inverts the curve. One direction reads a position from a device value,
    // the other a device value from a position.
    qv1DLinearInterpolator f;
    if (toPosition)
        f.SetKnots(x, y);
    else
        f.SetKnots(y, x);
    curve.resize(entries);
    for (uint32_t i = 0; i < entries; ++i) {
        const double p = i / (entries - 1.0);
        // Leaves one 16-bit step of room for each entry still to come. With 256 entries the first
        // may reach at most 1 - 255/65535, about 0.9961, and the last may reach 1. Without this
        // room the rising pass below could push the end of the curve above 1.
        const double limit = 1.0 - (1.0 - p) * (entries - 1.0) / 65535.0;
        curve[i] = std::clamp(f.Evaluate(p), 0.0, limit);
    }
    // Strictly rising, one 16-bit step apart at least.
    for (uint32_t i = 1; i < entries; ++i) curve[i] = std::max(curve[i], curve[i - 1] + 1.0 / 65535.0);
    // Applies the same ceiling again, from the end to the start, to catch what rounding in the
    // additions may have pushed over it.
    for (uint32_t i = entries; i-- > 0;) {
        const double top = 1.0 - (entries - 1.0 - i) / 65535.0;
        curve[i] = std::min(curve[i], top);
    }
}

}  // namespace

// ------------------------------------------------------------------ builder

qvDeviceLinkBuilder::qvDeviceLinkBuilder() {
    m_Description = "link.icc";
    m_Header.SetDeviceClass(qvICCSignature("link"));
}

qvDeviceLinkBuilder::~qvDeviceLinkBuilder() {
    // Separators and mappings are let go before the models, since a separator holds a forward
    // model of its own.
    m_BlackLimitSeparator = qvSeparatorPtr();
    m_Separators.clear();
    m_GamutMapping = qvCountedPointer<qvGamutMapping>();
    m_BlackPointConnector = qvCountedPointer<qvConnector>();
    m_VisualCorrection = qvCountedPointer<qvVisualCorrection>();
    m_GridModel = qvForwardModelPtr();
    m_DestinationModel = qvForwardModelPtr();
    m_SourceModel = qvForwardModelPtr();
}

uint32_t qvDeviceLinkBuilder::GridPointsFor(uint32_t quality, uint32_t channels) {
    // Quality picks the row and the channel count the column: quality 1 with four channels gives
    // 17. A zero means there is no grid for the combination, and the grid build refuses sizes
    // below 2.
    if (quality > 2 || channels < 1 || channels > 7) return 0;
    return kDeviceLinkGridSizes[quality][channels - 1];
}

void qvDeviceLinkBuilder::SetParameters(const qvDictionary& options) {
    qvProfileBuilder::SetParameters(options);
    int32_t value = 0;
    if (options.GetSInt32("Quality", value) == 0) {
        // The cast makes one comparison cover both ends of the range, as -1 turns into 4294967295
        // and is rejected too.
        if (static_cast<uint32_t>(value) > 2)
            throw qvArgumentOutOfRangeException("Unknown quality setting", QV_HERE);
        m_Quality = static_cast<uint32_t>(value);
    }
    // A missing key leaves the current setting alone. A present one switches the option on for the
    // value 1 and off for other values.
    if (options.GetSInt32("ForceWhitePoint", value) == 0) m_ForceWhitePoint = value == 1;
    if (options.GetSInt32("RefineDVL", value) == 0) m_RefineDVL = value == 1;
}

void qvDeviceLinkBuilder::SetSourceModel(const qvForwardModelPtr& model) {
    if (&model != &m_SourceModel) m_SourceModel = model;
    // A provisional size from the middle quality row. Initialize replaces it using the quality
    // that is set by then.
    if (!m_SourceModel.IsEmpty()) m_GridPoints = GridPointsFor(1, m_SourceModel->GetNumChannels());
}

void qvDeviceLinkBuilder::SetDestinationModel(const qvForwardModelPtr& model) {
    if (&model != &m_DestinationModel) m_DestinationModel = model;
}

void qvDeviceLinkBuilder::Initialize(const qvProgressFunctionPtr& progress) {
    qvReportProgressIfGiven(progress, 0.0);
    if (m_SourceModel.IsEmpty())
        throw qvArgumentInvalidException("Invalid source model specified", QV_HERE);
    const uint32_t source = m_SourceModel->m_DeviceSpace.GetICCDeviceSpace();
    m_Header.SetColorSpace(source);
    if (m_DestinationModel.IsEmpty())
        throw qvArgumentInvalidException("Invalid destination model specified", QV_HERE);
    const uint32_t destination = m_DestinationModel->m_DeviceSpace.GetICCDeviceSpace();
    m_Header.SetPCS(destination);
    if (m_Quality > 2) throw qvArgumentOutOfRangeException("Unknown quality setting", QV_HERE);
    // This is the size for ordinary links; the special cases below overwrite it. It is set again
    // on each call, so a size left by an earlier special case does not linger.
    m_GridPoints = GridPointsFor(m_Quality, m_SourceModel->GetNumChannels());

    const qvColorantSelectionSettings& s = m_ColorantSelectionSettings;
    const bool pureBlack = s.PureBlack == 1 || s.PureBlack == 2;
    const bool pureBlackNeutral = s.PureBlackNeutral == 2;
    if (source == kDeviceLinkRGB && destination == kDeviceLinkCMYK) {
        // Pure-black rules from RGB use a finer grid than the middle quality's 33 points. With 65
        // points per channel the table has 274625 nodes.
        if (pureBlack || pureBlackNeutral) m_GridPoints = 65;
    } else if (source == kDeviceLinkCMYK && destination == kDeviceLinkCMYK) {
        // Black generation type 2 is tested first and so wins over the neutral pure-black rule
        // when both are set. The two sizes mean 194481 and 390625 nodes for four inputs.
        if (s.BlackGenType == 2)
            m_GridPoints = 21;
        else if (pureBlackNeutral)
            m_GridPoints = 25;
    }
}

void qvDeviceLinkBuilder::Build(const qvICCProfilePtr& profile, const qvProgressFunctionPtr& progress) {
    const uint32_t version = m_Header.GetVersion();
    // Initialize above creates neither the grid model nor the separators, so a derived class has
    // to do it before this point. The check turns a forgotten step into an exception instead of a
    // half-written profile.
    if (m_GridModel.IsEmpty() || m_Separators.empty() || m_Separators[0].IsEmpty())
        throw qvArgumentNullException("Unable to build device link", QV_HERE);
    qvReportProgressIfGiven(progress, 1.0);
    const uint32_t channels = m_GridModel->GetNumChannels();
    if (channels < 1 || channels > 7)
        throw qvArgumentOutOfRangeException("Unsupported number of channels", QV_HERE);

    qvSetProgressRange(progress, 5.0, 98.0);
    const qvProgressFunctionPtr gridProgress =
        progress.IsEmpty() ? qvProgressFunctionPtr(new qvProgressFunction(5.0, 98.0)) : progress;
    qvICCLookupTableTagPtr table = qvBuildDeviceLinkGrid(*this, version, gridProgress);
    profile->SetTag(qvICCSignature("A2B0"), table);
    qvSetProgressRange(progress, 0.0, 100.0);

    qvAddColorantTableTag(qvICCSignature("clrt"), version, *m_SourceModel, profile);
    qvAddColorantTableTag(qvICCSignature("clot"), version, *m_DestinationModel, profile);
    qvReportProgressIfGiven(progress, 99.0);

    // Two anonymous entries; the builders that know the profiles replace them.
    profile->SetTag(qvICCSignature("pseq"), AnonymousProfileSequence(version));

    // The chart that a model was made from travels with the link when there is one. The refinement
    // below reads the source chart back from this tag, so the tag has to be set first.
    const qvCountedPointer<std::string> sourceChart = m_SourceModel->GetChartData();
    if (!sourceChart.IsEmpty()) profile->SetTag(kSourceChartTag, qvICCTextTag::Create(sourceChart->c_str()));
    const qvCountedPointer<std::string> destinationChart = m_DestinationModel->GetChartData();
    if (!destinationChart.IsEmpty())
        profile->SetTag(kDestinationChartTag, qvICCTextTag::Create(destinationChart->c_str()));

    if (m_RefineDVL) {
        qvICCProfilePtr refined = profile;
        // The call may point its argument at a different profile object. It gets a second pointer
        // so that the comparison below can tell whether this happened.
        RefineDeviceLink(refined);
        // The caller's profile object carries the refined table.
        if (refined.Get() != profile.Get())
            profile->SetTag(qvICCSignature("A2B0"), refined->GetTag(qvICCSignature("A2B0")));
    }
    qvReportProgressIfGiven(progress, 100.0);
}

void qvDeviceLinkBuilder::Finish(const qvProgressFunctionPtr& progress) { qvReportProgressIfGiven(progress, 100.0); }

namespace {

// The patches of the link's own source chart ('SC05'); false when the link
// has none that reads as a chart.
bool DeviceLinkSourceChartPatches(const qvICCProfile& profile, std::vector<qvDeviceCoord>& patches) {
    if (!profile.HasTag(qvDeviceLinkBuilder::kSourceChartTag)) return false;
    qvCountedPointer<const qvICCTextTag> text;
    try {
        // The tag can be present and still not be text, which leaves an empty pointer after the
        // cast. That case and a chart that cannot be read both return false, and the caller falls
        // back to a standard chart.
        text = qvCountedPointerCast<const qvICCTextTag>(profile.GetTag(qvDeviceLinkBuilder::kSourceChartTag));
    } catch (const qvICCTagNotFoundException&) {
        return false;
    }
    if (text.IsEmpty()) return false;
    qvCGATSReader reader;
    const qvCountedPointer<qvChartData> chart = reader.ReadChartDataFromString(text->GetString());
    if (chart.IsEmpty()) return false;
    patches = chart->GetDeviceCoords();
    return true;
}

}  // namespace

void qvDeviceLinkBuilder::RefineDeviceLink(qvICCProfilePtr& profile) {
    // Refinement is for CMYK destinations; a link to another space is left as built.
    if (m_DestinationModel.IsEmpty() || m_DestinationModel->m_DeviceSpace.GetICCDeviceSpace() != kDeviceLinkCMYK)
        return;
    // A refinement that cannot be done leaves the link as built.
    try {
        if (m_SourceModel.IsEmpty() || profile.IsEmpty()) return;
        const qvDeviceSpace& space = m_SourceModel->m_DeviceSpace;
        const uint32_t n = space.GetNumChannels();
        std::vector<qvDeviceCoord> patches;
        // The link's own source chart is preferred. Otherwise a standard chart is made for four
        // inputs or for five to seven, and other channel counts end here without refinement.
        if (!DeviceLinkSourceChartPatches(*profile, patches)) {
            if (n == 4)
                qv4ColorChartInkings(space).MakeChart(space.GetDeviceSpaceID() + " " + qvIT874Chart, patches);
            else if (n >= 5 && n <= 7)
                qvNColorChartInkings(space).MakeChart(space.GetDeviceSpaceID() + " " + qvCompactChart, patches);
            else
                return;
        }
        // This applies to links that do carry a source chart: with fewer than four source channels
        // they are not refined either.
        if (n < 4) return;

        const qvDeviceCoordTransformationPtr link(new qvDeviceLinkTransformation(*profile));
        // Chains the link with the destination model, so evaluating it gives the colour that the
        // finished link would produce for a source patch.
        qvTransformedForwardModel linked(link, m_DestinationModel);
        std::vector<qvLabTriple> target, proof;
        std::vector<std::string> names;
        target.reserve(patches.size());
        proof.reserve(patches.size());
        names.reserve(patches.size());
        qvDeviceCoord device;
        char name[24];
        for (size_t i = 0; i < patches.size(); ++i) {
            device = patches[i];
            qvLabTriple lab;
            m_SourceModel->Evaluate(device, lab);
            // Target and proof are filled in the same loop, so entry i of both belongs to patch i.
            // The target is the source model's colour and the proof is what the link and
            // destination make of the same values.
            target.push_back(lab);
            lab = qvLabTriple();
            linked.Evaluate(device, lab);
            proof.push_back(lab);
            // Names run P0, P1 and so on. Both charts get the same list, so a patch has one id in
            // either of them.
            std::snprintf(name, sizeof name, "P%d", static_cast<int>(i));
            names.emplace_back(name);
        }
        qvCountedPointer<qvChartData> targetChart(new qvChartData());
        targetChart->SetLabData(space, patches, target);
        targetChart->SetSampleIds(names);
        qvCountedPointer<qvChartData> proofChart(new qvChartData());
        proofChart->SetLabData(space, patches, proof);
        proofChart->SetSampleIds(names);

        qvIterateCMYKDeviceLink iteration;
        iteration.SetProoferModel(m_DestinationModel);
        iteration.SetTargetChart(targetChart);
        iteration.SetProofChart(proofChart);
        iteration.SetDeviceLink(profile);
        // The pointer changes only if Iterate returns. An exception before that leaves the
        // caller's profile pointer as it was, and the handlers below log the reason and let the
        // build go on.
        profile = iteration.Iterate();
    } catch (const qvException& e) {
        qvLogger::Log(2, "qvDeviceLinkBuilder: the link is not refined (" + e.GetDescription() + ")");
    } catch (const std::exception& e) {
        qvLogger::Log(2, std::string("qvDeviceLinkBuilder: the link is not refined (") + e.what() + ")");
    } catch (...) {
        qvLogger::Log(2, "qvDeviceLinkBuilder: the link is not refined");
    }
}

void qvDeviceLinkBuilder::CheckProfileList(const std::vector<qvICCProfilePtr>& profiles,
                                           const std::vector<uint32_t>& intents) {
    if (profiles.size() < 2)
        throw qvArgumentInvalidException("Must have at least two profiles to concatenate", QV_HERE);
    if (profiles.size() > 2)
        throw qvNotImplementedException("Currently support concatenation of 2 profiles only", QV_HERE);
    // One intent belongs to the step from the first profile to the second, so two profiles need
    // exactly one.
    if (intents.size() != 1)
        throw qvArgumentInvalidException("Profile list and rendering intent list are inconsistent", QV_HERE);
}

qvICCProfileSequenceDescriptionTagPtr qvDeviceLinkBuilder::AnonymousProfileSequence(const uint32_t& version) {
    qvICCTagRegistry::GetInstance()->Register(
        qvICCTagFactoryClass<qvICCProfileSequenceDescriptionTag>::GetInstance());
    qvICCProfileSequenceDescriptionTagPtr sequence = qvICCProfileSequenceDescriptionTag::Create();
    qvICCStringTagPtr manufacturer, model;
    // The ICC version keeps its major number in the top byte, so 0x04000000 is the first version 4
    // value. From there on descriptions are multi-localized text; older profiles use the text
    // description type.
    if (version >= 0x04000000u) {
        manufacturer = qvICCMultiLocalizedUnicodeTag::Create();
        model = qvICCMultiLocalizedUnicodeTag::Create();
    } else {
        manufacturer = qvICCTextDescriptionTag::Create();
        model = qvICCTextDescriptionTag::Create();
    }
    const qvICCProfileDescription entry(0, 0, {0u, 0u}, 0, manufacturer, model);
    // The same entry is added twice, for source and destination, and both carry the same two newly
    // created text tags.
    sequence->AddDescription(entry);
    sequence->AddDescription(entry);
    return sequence;
}

qvICCProfileSequenceDescriptionTagPtr qvDeviceLinkBuilder::BuildProfileSequence(
    const std::vector<qvICCProfilePtr>& profiles, const uint32_t& version) {
    // The registry must know these tag types before the loop below reads tags of the given
    // profiles.
    const qvICCTagRegistryPtr& registry = qvICCTagRegistry::GetInstance();
    registry->Register(qvICCTagFactoryClass<qvICCMultiLocalizedUnicodeTag>::GetInstance());
    registry->Register(qvICCTagFactoryClass<qvICCTextDescriptionTag>::GetInstance());
    registry->Register(qvICCTagFactoryClass<qvICCTextTag>::GetInstance());
    registry->Register(qvICCTagFactoryClass<qvICCSignatureTag>::GetInstance());
    registry->Register(qvICCTagFactoryClass<qvICCProfileSequenceDescriptionTag>::GetInstance());

    const bool v4 = version >= 0x04000000u;
    auto makeEmpty = [v4]() -> qvICCStringTagPtr {
        if (v4) return qvICCMultiLocalizedUnicodeTag::Create();
        return qvICCTextDescriptionTag::Create();
    };
    // The profile's text in a description of the link's type: a clone when
    // the types agree, the text alone otherwise.
    auto describe = [&](const qvICCProfile& p, uint32_t signature) -> qvICCStringTagPtr {
        qvICCStringTagPtr result = makeEmpty();
        // A profile without the tag, or with a tag that is not a string type, gives an empty
        // description and no error.
        if (!p.HasTag(signature)) return result;
        const qvICCConstTagPtr tag = p.GetTag(signature);
        const auto* text = dynamic_cast<const qvICCStringTag*>(tag.Get());
        if (text == nullptr) return result;
        if (text->GetTypeSignature() == result->GetTypeSignature()) {
            qvICCTagPtr copy = text->Clone();
            auto* typed = dynamic_cast<qvICCStringTag*>(copy.Get());
            if (typed != nullptr) return qvCountedPointerCast<qvICCStringTag>(copy);
        }
        result->SetString(text->GetString());
        return result;
    };

    qvICCProfileSequenceDescriptionTagPtr sequence = qvICCProfileSequenceDescriptionTag::Create();
    for (const qvICCProfilePtr& p : profiles) {
        if (p.IsEmpty()) throw qvArgumentNullException("Invalid profile specified", QV_HERE);
        qvICCStringTagPtr manufacturer = describe(*p, qvICCSignature("dmnd"));
        qvICCStringTagPtr model = describe(*p, qvICCSignature("dmdd"));
        // Stays 0 when the profile has no technology tag or when that tag is not a signature.
        uint32_t technology = 0;
        if (p->HasTag(qvICCSignature("tech"))) {
            const qvICCConstTagPtr tag = p->GetTag(qvICCSignature("tech"));
            const auto* signature = dynamic_cast<const qvICCSignatureTag*>(tag.Get());
            if (signature != nullptr) technology = signature->GetSignature();
        }
        const qvICCProfileHeader& header = p->GetHeader();
        const uint32_t(&attributes)[2] = header.GetAttributes();
        sequence->AddDescription(qvICCProfileDescription(header.GetManufacturer(), header.GetModel(),
                                                         {attributes[0], attributes[1]}, technology,
                                                         manufacturer, model));
    }
    return sequence;
}

// ---------------------------------------------------------------- first pass

namespace {

// What every run of the first pass reads (its nodes' storage it writes).
struct DeviceLinkFirstPassInput {
    // The members are mostly references to locals of the grid build. That function waits for its
    // threads before these go out of scope, also when a run fails.
    const std::vector<std::vector<double>>& positions;
    DeviceLinkNodes& all;
    // Filled with NaN in all channels. A channel the mapping did not write can be told by its NaN
    // from one it set to zero.
    const qvDeviceCoord& emptyHint;
    uint32_t I;
    uint32_t O;
    uint64_t N;      // nodes
    uint64_t step;   // nodes between progress reports
};

// One run of the first pass, through its own grid indices, scratch
// coordinates and (for a run on a further thread) its own copies of the grid
// model, the visual correction and the connectors.
struct DeviceLinkFirstPass {
    // The node code uses these raw pointers only. In the first run they point at the builder's own
    // objects; in further runs they point at the copies held by the owning members below. A null
    // correction, connector or mapping means that the stage is skipped.
    qvForwardModel* gridModel = nullptr;
    qvVisualCorrection* visualCorrection = nullptr;
    qvConnector* blackPointConnector = nullptr;
    qvGamutMapping* gamutMapping = nullptr;
    qvForwardModelPtr ownGridModel;
    qvCountedPointer<qvVisualCorrection> ownVisualCorrection;
    qvCountedPointer<qvConnector> ownBlackPointConnector;
    qvCountedPointer<qvGamutMapping> ownGamutMapping;
    qvGridIndices grid;
    qvDeviceCoord source;
    qvDeviceCoord hint;
};

// Nodes a run takes at a time from the pass's shared counter: the cost of a
// node varies across the grid, so runs take small batches until none is left.
constexpr uint64_t kDeviceLinkFirstPassBatch = 256;

// A mapping of its own for a further run of the first pass, over the same
// potential gamut, which is only read once built (its searches keep their
// scratch per thread and cache nothing, so every node maps as on one
// thread): a mapping onto that gamut, or a connector followed by such a
// mapping (the connector copied). Gamut mappings do not copy themselves; any
// other kind, or another gamut object (an octree gamut caches its last
// search), gives an empty pointer, and the pass stays on one thread.
qvCountedPointer<qvGamutMapping> DeviceLinkMappingCopy(const qvGamutMapping& mapping) {
    // The exact type is compared, because a cast would accept derived classes as well, and the
    // copy made here would lose whatever they add.
    if (typeid(mapping) == typeid(qvGamutObjectMapping)) {
        const auto& onto = static_cast<const qvGamutObjectMapping&>(mapping);
        if (dynamic_cast<const qvPotentialGamut*>(onto.gamutObject.Get()) == nullptr)
            return qvCountedPointer<qvGamutMapping>();
        qvGamutObjectMapping* copy = new qvGamutObjectMapping();
        qvCountedPointer<qvGamutMapping> result(copy);
        copy->convertXYZLab = onto.convertXYZLab;
        copy->SetGamutObject(onto.gamutObject);
        return result;
    }
    if (typeid(mapping) == typeid(qvConnectedGamutMapping)) {
        const auto& connected = static_cast<const qvConnectedGamutMapping&>(mapping);
        qvConnectedGamutMapping* copy = new qvConnectedGamutMapping();
        qvCountedPointer<qvGamutMapping> result(copy);
        copy->convertXYZLab = connected.convertXYZLab;
        if (!connected.connector.IsEmpty()) copy->connector = connected.connector->CloneReference();
        if (!connected.mapping.IsEmpty()) {
            // The inner mapping is copied by the same rules, so connected mappings may be nested.
            // If an inner part cannot be copied, the whole copy is given up, since a chain without
            // its inner mapping would map nodes differently on different threads.
            copy->mapping = DeviceLinkMappingCopy(*connected.mapping);
            if (copy->mapping.IsEmpty()) return qvCountedPointer<qvGamutMapping>();
        }
        return result;
    }
    return qvCountedPointer<qvGamutMapping>();
}

// The further runs' copies; a part that cannot be copied leaves one run.
void DeviceLinkFirstPassCopies(const qvDeviceLinkBuilder& builder, size_t count,
                               std::vector<DeviceLinkFirstPass>& passes) {
    try {
        // Growing the vector keeps entry 0, which the caller has already filled. If a copy fails,
        // the vector shrinks back to that entry. Only the not-implemented exception is treated in
        // this way; other exceptions go up to the caller.
        passes.resize(count);
        for (size_t i = 1; i < count; ++i) {
            DeviceLinkFirstPass& pass = passes[i];
            pass.ownGridModel = builder.m_GridModel->Clone();
            pass.gridModel = pass.ownGridModel.Get();
            if (!builder.m_VisualCorrection.IsEmpty()) {
                pass.ownVisualCorrection = builder.m_VisualCorrection->Clone();
                pass.visualCorrection = pass.ownVisualCorrection.Get();
            }
            if (!builder.m_BlackPointConnector.IsEmpty()) {
                pass.ownBlackPointConnector = builder.m_BlackPointConnector->CloneReference();
                pass.blackPointConnector = pass.ownBlackPointConnector.Get();
            }
            if (!builder.m_GamutMapping.IsEmpty()) {
                pass.ownGamutMapping = DeviceLinkMappingCopy(*builder.m_GamutMapping);
                pass.gamutMapping = pass.ownGamutMapping.Get();
                if (pass.gamutMapping == nullptr) throw qvNotImplementedException("Mapping not copied", QV_HERE);
            }
            // Catches clones that came back empty without an exception. A run without the visual
            // correction would give its nodes other colours than the first run does.
            if (pass.gridModel == nullptr || (pass.visualCorrection == nullptr) != builder.m_VisualCorrection.IsEmpty())
                throw qvNotImplementedException("Incomplete copy", QV_HERE);
        }
    } catch (const qvNotImplementedException&) {
        passes.resize(1);
    }
}

// Maps one node: its source colour, its target colour after the
// corrections and the mappings and, where the mapping found them, the
// destination's device values as the separation's hint.
void DeviceLinkFirstPassNode(const DeviceLinkFirstPassInput& in, DeviceLinkFirstPass& pass, uint64_t k) {
    const uint32_t I = in.I, O = in.O;
    qvDeviceCoord& source = pass.source;
    qvDeviceCoord& hint = pass.hint;
    const std::vector<uint32_t>& indices = pass.grid.GetNodeIndices(k);
    double* src = &in.all.sources[k * I];
    // The device values are stored for the later stages while the scratch coordinate is filled for
    // the evaluation.
    for (uint32_t c = 0; c < I; ++c) source[c] = src[c] = in.positions[c][indices[c]];
    DeviceLinkNode& node = in.all.nodes[k];
    qvLabTriple colour{0.0, 0.0, 0.0};
    pass.gridModel->Evaluate(source, colour);
    node.sourceColour = colour;
    bool hasHint = false;
    // The stages run in a fixed order: visual correction, black-point connector, gamut mapping,
    // and at the end the inverse correction. The connector and the mapping work on corrected
    // colours, so the last step is needed to bring the target back to the scale of the source
    // colour.
    const qvLabTriple c1 = pass.visualCorrection == nullptr ? colour : pass.visualCorrection->Correct(colour);
    qvLabTriple c2 = c1;
    if (pass.blackPointConnector != nullptr) pass.blackPointConnector->Convert(source, c1, c2);
    qvLabTriple c3 = c2;
    if (pass.gamutMapping != nullptr) {
        // The hint starts empty (not a number); a mapping that finds the
        // destination's device values writes them. The copy reuses the
        // hint's storage unless a mapping cleared it.
        hint = in.emptyHint;
        pass.gamutMapping->ConvertWithDeviceCoord(c2, c3, hint);
        // A hint counts if it has one value per output and none is still NaN. A mapping that
        // cleared the coordinate or filled only part of it gives no hint.
        hasHint = hint.GetNumChannels() == O;
        for (uint32_t o = 0; o < O && hasHint; ++o) hasHint = !std::isnan(hint[o]);
        // In the dark half, a mapping that makes a colour both darker and clearly more colourful
        // is undone. For example, L 20 with chroma 5 mapped to L 18 with chroma 7 gains 2 in
        // chroma, so the unmapped colour is kept. The hint belongs to the rejected colour and is
        // dropped with it.
        if (c2.L < 50.0 && c3.L < c2.L && DeviceLinkChroma(c3) - DeviceLinkChroma(c2) > 1.0) {
            c3 = c2;
            hasHint = false;
        }
    }
    node.targetColour = pass.visualCorrection == nullptr ? c3 : pass.visualCorrection->InverseCorrect(c3);
    node.failed = false;
    double* res = &in.all.results[k * O];
    // If the hinted target lies within 0.25 of the source colour, the source colour itself becomes
    // the target. The hint was found for the slightly different colour, so it is given up and the
    // node goes on to be settled or separated.
    if (hasHint && DeviceLinkSquaredDistance(node.targetColour, node.sourceColour) < 0.0625) {
        node.targetColour = node.sourceColour;
        hasHint = false;
    }
    node.hasHint = hasHint;
    for (uint32_t o = 0; o < O; ++o) res[o] = hasHint ? hint[o] : 0.0;
}

// One run of the first pass. Alone (no counter) it maps every node in order;
// beside others it takes batches from the shared counter until none is left
// or the pass is stopped. A run given the progress reports it.
void DeviceLinkFirstPassRun(const DeviceLinkFirstPassInput& in, DeviceLinkFirstPass& pass,
                            std::atomic<uint64_t>* next, const std::atomic<bool>* stop,
                            const qvProgressFunctionPtr* progress) {
    if (next == nullptr) {
        double p = 0.0;
        for (uint64_t k = 0; k < in.N; ++k) {
            DeviceLinkFirstPassNode(in, pass, k);
            if (progress != nullptr && k % in.step == 0) {
                // The count of reports made here matches the loop in the grid build that works out
                // where the separation's progress starts.
                qvReportProgress(*progress, std::clamp(p, 0.0, 100.0));
                p += 0.1;
            }
        }
        return;
    }
    for (;;) {
        if (stop != nullptr && stop->load(std::memory_order_relaxed)) return;
        // The returned start is unique to this run, so no node is mapped twice. Once the nodes are
        // used up, each run makes one last claim beyond the end and returns.
        const uint64_t start = next->fetch_add(kDeviceLinkFirstPassBatch);
        if (start >= in.N) return;
        const uint64_t end = std::min(start + kDeviceLinkFirstPassBatch, in.N);
        for (uint64_t k = start; k < end; ++k) DeviceLinkFirstPassNode(in, pass, k);
        if (progress != nullptr)
            qvReportProgress(*progress, std::clamp(0.1 * static_cast<double>(start / in.step), 0.0, 100.0));
    }
}

}  // namespace

// ---------------------------------------------------------------- grid build

qvICCLookupTableTagPtr qvBuildDeviceLinkGrid(const qvDeviceLinkBuilder& builder, const uint32_t& version,
                                             const qvProgressFunctionPtr& progress) {
    if (builder.m_SourceModel.IsEmpty() || builder.m_DestinationModel.IsEmpty() ||
        builder.m_GridModel.IsEmpty())
        throw qvArgumentNullException("Unable to build device link", QV_HERE);
    qvForwardModel& sourceModel = *builder.m_SourceModel;
    qvForwardModel& gridModel = *builder.m_GridModel;
    const qvColorantSelectionSettings& settings = builder.m_ColorantSelectionSettings;
    const uint32_t I = sourceModel.GetNumChannels();
    const uint32_t O = builder.m_DestinationModel->GetNumChannels();
    // The count has to fit the single byte that the table and tag take. A value of 256 would
    // become 0 here and be rejected by the check below.
    const uint32_t g = builder.m_GridPoints & 0xFFu;
    // The nodes are evaluated through the grid model with the source's
    // channel count: the two must agree.
    if (I < 1 || I > 15 || gridModel.GetNumChannels() != I)
        throw qvArgumentInvalidException("Grid model does not match the source model", QV_HERE);
    if (O < 1 || O > 15) throw qvArgumentOutOfRangeException("Unsupported number of channels", QV_HERE);
    if (g < 2) throw qvArgumentOutOfRangeException("Invalid number of grid points", QV_HERE);
    // The break is honoured only when the model gives a position for each input channel.
    const bool discontinuous = sourceModel.m_DiscontinuityType == 1 &&
                               sourceModel.m_XDiscontinuities.GetNumChannels() == I;

    // 1. Sizes, tag and CLUT.
    const qvLutCurveList* sourceCurves = DeviceLinkSourceCurves(gridModel);
    // An empty separator list is tolerated up to the dealing, where it raises an error. The
    // conditional makes a temporary pointer, and the reference keeps it alive to the end of the
    // function.
    const qvSeparatorPtr& first = builder.m_Separators.empty() ? qvSeparatorPtr() : builder.m_Separators[0];
    const qvLutCurveList* destinationCurves =
        first.IsEmpty() ? nullptr : DeviceLinkDestinationCurves(*first, O);
    // Number of entries in the input curves. The knot count of the first channel's curve replaces
    // it for all channels if it lies between 2 and 4096, the range a 16-bit lookup tag can hold.
    uint32_t E = discontinuous ? 4081u : 256u;
    if (sourceCurves != nullptr) {
        const uint32_t knots = DeviceLinkKnotCount((*sourceCurves)[0]);
        if (knots >= 2 && knots <= 4096) E = knots;
    }
    // The same choice for the output curves, again judged by the first channel.
    uint32_t F = 256;
    if (destinationCurves != nullptr) {
        const uint32_t knots = DeviceLinkKnotCount((*destinationCurves)[0]);
        if (knots >= 2 && knots <= 4096) F = knots;
    }
    const bool v4 = version >= 0x04000000u;
    qvICCLookupTableTagPtr tag;
    if (v4)
        tag = qvICCLutAtoBTag::Create(static_cast<uint8_t>(I), static_cast<uint8_t>(O));
    else
        tag = qvICCLut16Tag::Create(static_cast<uint8_t>(I), static_cast<uint8_t>(O), static_cast<uint8_t>(g),
                                    static_cast<uint16_t>(E), static_cast<uint16_t>(F));
    qvICCLookupTablePtr table =
        qvICCLookupTable::Create(static_cast<uint8_t>(I), static_cast<uint8_t>(O), static_cast<uint8_t>(g), 2);
    qvGridIndices grid = table->GetGridIndices();
    // The node count is the grid size raised to the number of inputs: 17 points and four inputs
    // give 83521.
    const uint64_t N = grid.GetNumElements();
    qvReportProgress(progress, 0.0);

    // 2. Input curves and node positions.
    std::vector<std::vector<double>> inputCurves(I, std::vector<double>(E, 0.0));
    if (sourceCurves != nullptr) {
        for (uint32_t c = 0; c < I; ++c)
            for (uint32_t j = 0; j < E; ++j) inputCurves[c][j] = (*sourceCurves)[c]->Evaluate(j / (E - 1.0));
    } else {
        // At most the first three channels are averaged, so the fourth channel of a CMYK source
        // keeps a curve of its own.
        const uint32_t m = std::min(I, 3u);
        std::vector<double> mean(E, 0.0);
        for (uint32_t c = 0; c < I; ++c) {
            std::vector<double>& curve = inputCurves[c];
            if (discontinuous)
                qvProfileBuilder::CreateDiscontinuousDDECurve(gridModel, true, c, E, curve, g,
                                                              sourceModel.m_XDiscontinuities[c]);
            else
                DeviceLinkChannelCurve(gridModel, true, c, E, curve);
            if (curve.size() != E) throw qvInvalidOperationException("Invalid channel curve", QV_HERE);
            if (settings.BlackGenType == 2) {
                for (uint32_t j = 1; j < E; ++j) {
                    const double y = curve[j];
                    curve[j] = y < 0.25 ? std::sqrt(y / 1.5625) : 0.8 * y + 0.2;
                }
            }
            if (c < m)
                for (uint32_t j = 0; j < E; ++j) mean[j] += curve[j];
        }
        for (double& v : mean) v /= m;
        const bool rgbPure = sourceModel.m_DeviceSpace.GetICCDeviceSpace() == kDeviceLinkRGB &&
                             (settings.PureBlack == 1 || settings.PureBlack == 2 ||
                              settings.PureBlackNeutral == 2);
        // With one shared curve, equal values in the first three channels land on equal grid
        // positions. Neutral source values then lie along the grid's diagonal instead of beside
        // it.
        if (rgbPure || settings.BlackGenType == 2)
            for (uint32_t c = 0; c < m; ++c) inputCurves[c] = mean;
    }
    // A lookup-table source evaluates without its input curves, which the
    // link applies instead: its nodes sit on the link's own grid, uniformly.
    // Any other source is evaluated at device values, the inverse of the
    // link's input curves at the grid nodes.
    std::vector<std::vector<double>> positions(I, std::vector<double>(g, 0.0));
    for (uint32_t c = 0; c < I; ++c) {
        // The curve must be in the tag before the node positions are found, because they are
        // computed from the curve read back out of it.
        tag->SetInputCurve(c, qvICCCurveTag::Create(inputCurves[c]));
        if (sourceCurves != nullptr) {
            for (uint32_t j = 0; j < g; ++j) positions[c][j] = j / (g - 1.0);
            continue;
        }
        const qvICCConstCurveFunctionTagPtr read = static_cast<const qvICCLookupTableTag&>(*tag).GetInputCurve(
            static_cast<uint8_t>(c));
        const qvCountedPointer<qv1DFunction> f = qvICCCurveFactory::CreateFunction(*read);
        const double x = discontinuous ? sourceModel.m_XDiscontinuities[c] : 0.0;
        std::vector<double>& p = positions[c];
        // The ends are set exactly, as the bisection comes no closer than its tolerance and the
        // end nodes should mean no colorant and full colorant.
        p[0] = 0.0;
        p[g - 1] = 1.0;
        for (uint32_t j = 1; j + 1 < g; ++j) {
            // Node 1 sits right on the break, so the jump between 0 and x falls into the first
            // grid cell. The nodes after it describe the smooth part of the channel only.
            if (discontinuous && sourceCurves == nullptr && j == 1) {
                p[j] = x;
                continue;
            }
            const double lower = discontinuous ? x : 0.0;
            // The search starts at the previous node, so the positions cannot run backwards, and
            // on a channel with a break they stay at or above it.
            const double lo = std::clamp(p[j - 1], lower, 1.0);
            double mid = DeviceLinkBisect(*f, j / (g - 1.0), lo, 1.0);
            if (discontinuous && mid > 0.0) mid = std::clamp(mid, x, 1.0);
            p[j] = mid;
        }
    }

    // 3. Output curves and encoders.
    std::vector<qv1DLinearInterpolator> encoders(O);
    // Table values for a white node, for destinations whose white is at zero colorant or at full
    // colorant. The defaults hold unless the separator brings output curves of its own.
    std::vector<double> whiteAtZero(O, 0.0), whiteAtOne(O, 1.0);
    if (destinationCurves != nullptr) {
        for (uint32_t o = 0; o < O; ++o) {
            const qv1DFunction& curve = *(*destinationCurves)[o];
            std::vector<double> y(F);
            const double atZero = curve.Evaluate(0.0), atOne = curve.Evaluate(1.0);
            for (uint32_t j = 0; j < F; ++j) {
                // Samples at positions rounded down to a 16-bit step, which a table entry can hold
                // exactly.
                const double x = std::floor(j / (F - 1.0) * 65535.0) / 65535.0;
                y[j] = curve.Evaluate(x);
                // Looks for the flat ends of the curve. The first value becomes the last sample
                // that still gives the curve's start value. The second lies 1/F past the last
                // sample that differs from its end value. If 256 entries are level from entry 250
                // on, the last different one is 249, at about 0.9765, and the result is about
                // 0.9804.
                if (y[j] == atZero) whiteAtZero[o] = x;
                if (y[j] != atOne) whiteAtOne[o] = x + 1.0 / F;
            }
            whiteAtOne[o] = std::min(whiteAtOne[o], 1.0);
            tag->SetOutputCurve(o, qvICCCurveTag::Create(y));
            // These separator results are still without the output curves, so they are table
            // positions already and the encoder is the identity.
            encoders[o].SetKnots(std::vector<double>{0.0, 1.0}, std::vector<double>{0.0, 1.0});
        }
    } else {
        // The destination model stands in for a missing separator, whose
        // absence the dealing reports.
        qvForwardModel& destinationModel = first.IsEmpty() || first->forwardModel.IsEmpty()
                                               ? *builder.m_DestinationModel
                                               : *first->forwardModel;
        if (destinationModel.GetNumChannels() != O)
            throw qvArgumentInvalidException("Separator does not match the destination model", QV_HERE);
        std::vector<double> curve;
        std::vector<double> y(F);
        for (uint32_t j = 0; j < F; ++j) y[j] = j / (F - 1.0);
        for (uint32_t o = 0; o < O; ++o) {
            DeviceLinkChannelCurve(destinationModel, false, o, F, curve);
            if (curve.size() != F) throw qvInvalidOperationException("Invalid channel curve", QV_HERE);
            tag->SetOutputCurve(o, qvICCCurveTag::Create(curve));
            // The knots are swapped, so this encoder undoes the output curve: it turns a device
            // value into the table position from which the curve gives that value back. It needs
            // the strictly rising curve that DeviceLinkChannelCurve makes.
            encoders[o].SetKnots(curve, y);
        }
    }

    // Node storage, made before the node loops so that they allocate nothing.
    DeviceLinkNodes all;
    all.I = I;
    all.O = O;
    all.nodes.resize(N);
    all.sources.assign(N * I, 0.0);
    all.results.assign(N * O, 0.0);
    qvDeviceCoord source(I), emptyHint(O);
    // NaN marks a channel for which no hint has been given.
    for (uint32_t o = 0; o < O; ++o) emptyHint[o] = std::numeric_limits<double>::quiet_NaN();

    // 4. First pass: node colours. With several separators as many runs map
    // the nodes, batch by batch, the further ones on threads through their
    // own copies of the grid model, the corrections and the mappings (the
    // gamut objects under them are shared, read-only). A mapping that cannot
    // be copied keeps the whole pass on this thread.
    const uint64_t step = N >= 100 ? N / 100 : 1;
    std::vector<DeviceLinkFirstPass> passes(1);
    passes[0].gridModel = &gridModel;
    passes[0].visualCorrection = builder.m_VisualCorrection.Get();
    passes[0].blackPointConnector = builder.m_BlackPointConnector.Get();
    passes[0].gamutMapping = builder.m_GamutMapping.Get();
    // A run is worth starting for every 64 nodes, and there is at most one for each separator. A
    // grid of 100 nodes is mapped by the calling thread alone.
    const size_t passCount = std::min<uint64_t>(builder.m_Separators.size(), N / 64);
    if (passCount > 1) DeviceLinkFirstPassCopies(builder, passCount, passes);
    double p = 0.0;
    // Adds up what the reports of a first pass on one thread come to, so that the separation goes
    // on from there. For 83521 nodes these are 101 steps of 0.1, or about 10 percent.
    for (uint64_t k = 0; k < N; k += step) p += 0.1;
    {
        const size_t m = passes.size();
        for (size_t i = 0; i < m; ++i) {
            // Done after the copies are made, because the vector may have grown or shrunk until
            // then.
            passes[i].grid = grid;
            passes[i].source = qvDeviceCoord(I);
            passes[i].hint = qvDeviceCoord(O);
        }
        DeviceLinkFirstPassInput input{positions, all, emptyHint, I, O, N, step};
        if (m == 1) {
            DeviceLinkFirstPassRun(input, passes[0], nullptr, nullptr, &progress);
        } else {
            std::vector<qvCountedPointer<qvFunctionTask>> tasks(m);
            std::vector<std::unique_ptr<qvThread>> threads(m);
            // Counts from 1 because run 0 belongs to the calling thread. It moves on only after
            // Start has returned, so the wait loop below touches no thread that was not started.
            size_t started = 1;
            std::atomic<bool> stop{false};
            std::atomic<uint64_t> next{0};
            std::exception_ptr own;
            try {
                for (size_t i = 1; i < m; ++i) {
                    DeviceLinkFirstPass& pass = passes[i];
                    tasks[i] = qvCountedPointer<qvFunctionTask>(new qvFunctionTask([&input, &pass, &next, &stop]() {
                        DeviceLinkFirstPassRun(input, pass, &next, &stop, nullptr);
                    }));
                    threads[i] = std::make_unique<qvThread>(qvCountedPointer<qvRunnable>(tasks[i]));
                    threads[i]->Start();
                    started = i + 1;
                }
                DeviceLinkFirstPassRun(input, passes[0], &next, &stop, &progress);
            } catch (...) {
                // An error or a cancellation on this thread is held back until the others have
                // ended. They still use locals of this function, and leaving at once would pull
                // these away from them.
                own = std::current_exception();
                stop.store(true);
            }
            for (size_t i = 1; i < started; ++i) threads[i]->Wait();
            for (size_t i = 1; i < m; ++i) threads[i].reset();
            if (own) std::rethrow_exception(own);
            // Checked only when all threads are joined. An exception from a run is raised here on
            // the calling thread, and a run that did not start or finish becomes an error, as its
            // nodes would hold no colours.
            for (size_t i = 1; i < m; ++i) {
                if (started <= i) throw qvInvalidOperationException("Device-link first pass did not start", QV_HERE);
                tasks[i]->Rethrow();
                if (!tasks[i]->completed)
                    throw qvInvalidOperationException("Device-link first pass did not complete", QV_HERE);
            }
        }
    }

    // 5. Lists.
    const size_t n = builder.m_Separators.size();
    if (n == 0) throw qvArgumentOutOfRangeException("Unsupported number of threads", QV_HERE);
    for (size_t i = 0; i < n; ++i)
        if (builder.m_Separators[i].IsEmpty()) throw qvArgumentNullException("Unable to build device link", QV_HERE);
    // The extra last list takes the nodes that are settled without a separator.
    std::vector<DeviceLinkWorkList> lists(n + 1);
    for (size_t i = 0; i <= n; ++i) {
        lists[i].progressStart = p;
        if (i < n) {
            lists[i].separator = builder.m_Separators[i];
            lists[i].source = qvDeviceCoord(I);
            lists[i].result = qvDeviceCoord(O);
        }
    }
    // Only list 0 gets the progress object, so reports and cancellations come from the calling
    // thread.
    lists[0].progress = progress;

    // 6. Dealing: first the list of every node, then the lists themselves and
    // the queue of the nodes to separate.
    qvSeparator& separator0 = *builder.m_Separators[0];
    const bool sameSpaces = sourceModel.m_DeviceSpace == builder.m_DestinationModel->m_DeviceSpace && I == O;
    std::vector<uint32_t> assignment(N, 0);
    std::vector<uint64_t> counts(n + 1, 0);
    qvDeviceCoord trial(O);
    size_t d = 0;
    const qvLabTriple white{100.0, 0.0, 0.0};
    for (uint64_t k = 0; k < N; ++k) {
        DeviceLinkNode& node = all.nodes[k];
        double* src = &all.sources[k * I];
        double* res = &all.results[k * O];
        uint32_t list = static_cast<uint32_t>(n);
        bool decided = false;
        if (node.hasHint) {
            for (uint32_t c = 0; c < I; ++c) source[c] = src[c];
            for (uint32_t o = 0; o < O; ++o) trial[o] = res[o];
            // For four or more inputs, a hint is accepted only away from the dense end: first two
            // channels below 0.8, third and fourth below 0.66. A node at 0.5, 0.5, 0.5, 0.7 is
            // separated in spite of its hint.
            const bool inside = I <= 3 || (src[0] < 0.8 && src[1] < 0.8 && src[2] < 0.66 && src[3] < 0.66);
            if (inside && separator0.CheckSeparation(node.sourceColour, source, trial)) decided = true;
        }
        if (!decided) {
            for (uint32_t o = 0; o < O; ++o) res[o] = 0.0;
            // A target within 0.01 of pure white needs no search if the model shows white for all
            // channels at 0 or all at 1. Subtractive devices match the first and additive ones the
            // second. With separator curves this shortcut is left out.
            if (destinationCurves == nullptr && DeviceLinkSquaredDistance(node.targetColour, white) < 1e-4 &&
                !separator0.forwardModel.IsEmpty()) {
                for (double value : {0.0, 1.0}) {
                    for (uint32_t o = 0; o < O; ++o) trial[o] = value;
                    qvLabTriple colour{0.0, 0.0, 0.0};
                    separator0.forwardModel->Evaluate(trial, colour);
                    if (DeviceLinkSquaredDistance(colour, node.targetColour) < 1e-4) {
                        for (uint32_t o = 0; o < O; ++o) res[o] = value;
                        decided = true;
                        break;
                    }
                }
            }
        }
        if (!decided) {
            // Start values for the separator. Between equal device spaces the source's own values
            // are a close guess; otherwise each channel starts at 0.25.
            for (uint32_t o = 0; o < O; ++o) res[o] = sameSpaces ? src[o] : 0.25;
            // Keeps the start within the black limit: a source black of 0.9 with a BlackMax of 0.8
            // starts at 0.8.
            if (O >= 4) res[3] = res[3] < 0.0 ? 0.0 : std::min(res[3], settings.BlackMax);
            // The lists are dealt in turn, but this only sets the order in which the
            // post-processing visits the nodes. Which worker separates a node is decided by the
            // queue.
            list = static_cast<uint32_t>(d);
            d = (d + 1) % n;
        }
        assignment[k] = list;
        ++counts[list];
    }
    for (size_t i = 0; i <= n; ++i) lists[i].nodes.reserve(counts[i]);
    DeviceLinkSeparationQueue queue;
    queue.nodes.reserve(N - counts[n]);
    for (uint64_t k = 0; k < N; ++k) {
        // Nodes are added in ascending order, so list and queue order do not depend on thread
        // timing.
        lists[assignment[k]].nodes.push_back(k);
        if (assignment[k] < n) queue.nodes.push_back(k);
    }
    // Swapping with an empty vector gives the memory back before the long separation; clear would
    // keep it.
    std::vector<uint32_t>().swap(assignment);

    // 7. Workers: the separators of lists 1..n-1 on threads, list 0's here,
    // all taking nodes from the one queue. Every started worker
    // is waited for before anything reads a list again; a cancellation is
    // raised only after that. A cancellation asked for by now (the first
    // pass reports only from its own run's batches) ends the build here,
    // before any worker starts: the separation's first report, made on the
    // calling thread.
    qvReportProgress(progress, std::clamp(p, 0.0, 100.0));
    {
        std::vector<qvCountedPointer<qvDVLSeparatorTask>> tasks(n);
        std::vector<std::unique_ptr<qvThread>> threads(n);
        size_t started = 1;
        bool cancelled = false;
        bool ownFailed = false;
        std::string cancelMessage;
        try {
            for (size_t i = 1; i < n; ++i) {
                tasks[i] = qvCountedPointer<qvDVLSeparatorTask>(new qvDVLSeparatorTask(lists[i], all, queue));
                threads[i] = std::make_unique<qvThread>(qvCountedPointer<qvRunnable>(tasks[i]));
                threads[i]->Start();
                started = i + 1;
            }
            tasks[0] = qvCountedPointer<qvDVLSeparatorTask>(new qvDVLSeparatorTask(lists[0], all, queue));
            // The calling thread works as the first worker. A cancellation from its progress
            // report arrives in the handlers below.
            tasks[0]->Run();
        } catch (const qvCancelledException& e) {
            cancelled = true;
            cancelMessage = e.GetMessage();
        } catch (...) {
            ownFailed = true;
        }
        // Without this the other workers would go on until the queue is empty, and the waits below
        // would last as long.
        if (cancelled || ownFailed)
            for (size_t i = 1; i < started; ++i) tasks[i]->stop.store(true);
        bool workerFailed = false;
        for (size_t i = 1; i < started; ++i) {
            threads[i]->Wait();
            // A worker that was told to stop is no failure of its own; one that ended early
            // without being told is.
            if (!tasks[i]->completed.load() && !tasks[i]->stop.load()) workerFailed = true;
        }
        if (started < n) workerFailed = true;
        for (size_t i = 1; i < n; ++i) threads[i].reset();
        // The cancellation comes first, so a cancelled build is not reported as an error just
        // because its workers were stopped early.
        if (cancelled) throw qvCancelledException(cancelMessage, QV_HERE);
        if (ownFailed || workerFailed)
            throw qvInvalidOperationException("Device-link separation did not complete", QV_HERE);
    }

    // 9. Post-processing, on the calling thread.
    uint32_t sourceBlack = 3, destinationBlack = 3;
    // Spaces that name no black colorant fall back to index 3. The use of the destination index
    // below is guarded by the number of outputs.
    if (!sourceModel.m_DeviceSpace.FindColorant(qvColorantBlack, sourceBlack)) sourceBlack = 3;
    if (!builder.m_DestinationModel->m_DeviceSpace.FindColorant(qvColorantBlack, destinationBlack))
        destinationBlack = 3;
    std::vector<double> values(N * O, 0.0);
    std::vector<uint64_t> failed;
    failed.reserve(N);  // room for every node: the loop below allocates nothing
    qvDeviceCoord result(O);
    for (size_t i = 0; i <= n; ++i) {
        for (uint64_t k : lists[i].nodes) {
            DeviceLinkNode& node = all.nodes[k];
            double* src = &all.sources[k * I];
            double* res = &all.results[k * O];
            for (uint32_t o = 0; o < O; ++o) {
                // Values within 7.5e-6 of an end snap to it. That is just under half a 16-bit
                // step, so near-zero noise becomes exactly no ink.
                if (res[o] < 7.5e-6)
                    res[o] = 0.0;
                else if (res[o] > 0.9999925)
                    res[o] = 1.0;
            }
            if (!builder.m_BlackLimitSeparator.IsEmpty() && settings.BlackMax < 1.0 && destinationBlack < O) {
                double sum = 0.0;
                for (uint32_t c = 0; c < I; ++c)
                    if (c != sourceBlack) sum += src[c] * src[c];
                // Picks nodes close to the source's black axis whose black has reached the limit.
                // With a BlackMax of 0.9 and 0.1 in the other three channels, the root is about
                // 0.173, so a black above 0.89 is separated again. At 0.15 each, the root is about
                // 0.26 and the node stays as it is.
                if (std::sqrt(sum) < 0.25 && res[destinationBlack] > settings.BlackMax - 0.01) {
                    for (uint32_t c = 0; c < I; ++c) source[c] = src[c];
                    for (uint32_t o = 0; o < O; ++o) result[o] = res[o];
                    builder.m_BlackLimitSeparator->Separate(source, node.targetColour, result);
                    for (uint32_t o = 0; o < O; ++o) res[o] = result[o];
                }
            }
            // The index is noted here and the value is still stored; the repair replaces it later
            // from the neighbours.
            if (node.failed) failed.push_back(k);
            for (uint32_t o = 0; o < O; ++o)
                values[k * O + o] = std::clamp(encoders[o].Evaluate(res[o]), 0.0, 1.0);
        }
    }

    // 10. White node.
    if (builder.m_ForceWhitePoint && !separator0.forwardModel.IsEmpty()) {
        qvCIELabConvert convert;
        const qvLabTriple sourceWhite = convert.XYZtoLab(sourceModel.m_MediaWhite);
        qvDeviceCoord zeros(I), ones(I);
        for (uint32_t c = 0; c < I; ++c) ones[c] = 1.0;
        qvLabTriple colour{0.0, 0.0, 0.0};
        int64_t whiteNode = -1;
        sourceModel.Evaluate(zeros, colour);
        // White is looked for at both ends of the source: node 0 has no colorant and node N - 1
        // has full colorant in each channel. An end counts if its colour lies within 1 of the
        // media white.
        if (DeviceLinkSquaredDistance(colour, sourceWhite) < 1.0) {
            whiteNode = 0;
        } else {
            sourceModel.Evaluate(ones, colour);
            if (DeviceLinkSquaredDistance(colour, sourceWhite) < 1.0) whiteNode = static_cast<int64_t>(N - 1);
        }
        qvForwardModel& destination = *separator0.forwardModel;
        const qvLabTriple destinationWhite = convert.XYZtoLab(destination.m_MediaWhite);
        const std::vector<double>* whiteValues = nullptr;
        qvDeviceCoord dz(O), dOnes(O);
        for (uint32_t o = 0; o < O; ++o) dOnes[o] = 1.0;
        destination.Evaluate(dz, colour);
        // The same test on the destination decides whether its white is at zero or at full
        // colorant.
        if (DeviceLinkSquaredDistance(colour, destinationWhite) < 1.0) {
            whiteValues = &whiteAtZero;
        } else {
            destination.Evaluate(dOnes, colour);
            if (DeviceLinkSquaredDistance(colour, destinationWhite) < 1.0) whiteValues = &whiteAtOne;
        }
        // The node is overwritten only if white was found on both sides. Otherwise the separated
        // values stay.
        if (whiteNode >= 0 && whiteValues != nullptr)
            for (uint32_t o = 0; o < O; ++o) values[static_cast<uint64_t>(whiteNode) * O + o] = (*whiteValues)[o];
    }

    // 11. Store, post-process, transfer curves.
    table->SetValues(values);
    tag->SetCLUT(table);
    // This comes before the transfer curves, so the ink limit is judged on the separation's own
    // device values. With the curves applied first, it would be measured on changed amounts.
    if (builder.m_PostProcessTable) qvPostProcessDeviceLinkTable(builder, failed, tag);
    qvApplyDeviceLinkTransferCurves(builder, tag);
    qvReportProgress(progress, 100.0);
    return tag;
}

// ------------------------------------------------------------ post-processing

void qvPostProcessDeviceLinkTable(const qvDeviceLinkBuilder& builder, const std::vector<uint64_t>& failed,
                                  const qvICCLookupTableTagPtr& tag) {
    // The steps run in a fixed order on one array: repair, shadow smoothing, prediction smoothing,
    // ink limit. The repair comes first so that the smoothing does not spread failed values, and
    // the ink limit comes last because smoothing can raise the total again.
    if (tag.IsEmpty()) throw qvArgumentInvalidException("Invalid LUT tag", QV_HERE);
    qvICCLookupTablePtr table = tag->GetCLUT();
    if (table.IsEmpty()) throw qvArgumentInvalidException("Invalid LUT tag", QV_HERE);
    qvGridIndices grid = table->GetGridIndices();
    const uint32_t I = table->GetNumInputs();
    const uint32_t O = table->GetNumOutputs();
    std::vector<double> V;
    table->GetValues(V);
    const uint64_t N = grid.GetNumElements();
    if (V.size() != N * O) throw qvArgumentInvalidException("Invalid LUT tag", QV_HERE);
    const std::vector<uint32_t> sizes = grid.GetGridSizes();
    // Distance in the node order between neighbours along a channel. The last channel runs
    // fastest: four channels of 17 points have strides of 4913, 289, 17 and 1.
    std::vector<uint64_t> stride(I, 1);
    for (int c = static_cast<int>(I) - 2; c >= 0; --c) stride[c] = stride[c + 1] * sizes[c + 1];

    // 1. Failed nodes from their nearest good neighbours along each channel.
    // (The flags and sums are made whether or not nodes failed.)
    std::vector<char> isFailed(N, 0);
    std::vector<double> sum(O);
    if (!failed.empty()) {
        for (uint64_t f : failed)
            if (f < N) isFailed[f] = 1;
        for (uint64_t F : failed) {
            if (F >= N) continue;
            const std::vector<uint32_t>& idx = grid.GetNodeIndices(F);
            std::fill(sum.begin(), sum.end(), 0.0);
            uint32_t contributions = 0;
            for (uint32_t c = 0; c < I; ++c) {
                const uint32_t gc = sizes[c];
                // A node on the edge of a channel has a neighbour on one side only, so that
                // channel cannot help to interpolate it.
                if (idx[c] == 0 || idx[c] + 1 >= gc) continue;
                // Walks outwards past failed nodes in both directions and stops at the edge. The
                // edge node may have failed as well, which is tested again below.
                uint32_t lower = idx[c] - 1;
                while (isFailed[F - (idx[c] - lower) * stride[c]] && lower > 0) --lower;
                uint32_t upper = idx[c] + 1;
                while (isFailed[F + (upper - idx[c]) * stride[c]] && upper < gc - 1) ++upper;
                const uint64_t lo = F - (idx[c] - lower) * stride[c];
                const uint64_t hi = F + (upper - idx[c]) * stride[c];
                if (isFailed[lo] || isFailed[hi]) continue;
                // The weight follows the distance, so the nearer side counts more. With the node
                // at 5 and good neighbours at 4 and 7, w is 1/3 and the value is two thirds of
                // node 4 and one third of node 7.
                const double w = static_cast<double>(idx[c] - lower) / (upper - lower);
                for (uint32_t o = 0; o < O; ++o) sum[o] += (1.0 - w) * V[lo * O + o] + w * V[hi * O + o];
                ++contributions;
            }
            // Repaired nodes keep their failed flag, so no repair builds on another and the order
            // of the list does not matter. A node without a usable channel keeps the value it came
            // with.
            if (contributions > 0)
                for (uint32_t o = 0; o < O; ++o) V[F * O + o] = sum[o] / contributions;
        }
    }

    // The same snapping to the ends as in the grid build, as averages can again land just beside 0
    // or 1.
    auto clampValue = [](double v) { return v < 7.5e-6 ? 0.0 : (v > 0.9999925 ? 1.0 : v); };
    std::vector<double> S;

    // 2. Shadow smoothing along the first three channels.
    if (I >= 4) {
        // The index above which a node counts as shadow. With 17 points this is 9 for most
        // channels and 8 for the fourth. One channel above its mark is enough.
        std::vector<uint32_t> threshold(I);
        for (uint32_t c = 0; c < I; ++c)
            threshold[c] = static_cast<uint32_t>((sizes[c] - 1) * (c == 3 ? 0.5 : 0.6));
        for (uint32_t dch = 0; dch < 3; ++dch) {
            // The pass reads from a copy, so a node is averaged from values that this pass has not
            // yet changed. The next channel's pass starts from the smoothed result.
            S = V;
            for (uint64_t k = 0; k < N; ++k) {
                const std::vector<uint32_t>& idx = grid.GetNodeIndices(k);
                if (idx[dch] == 0 || idx[dch] + 1 >= sizes[dch]) continue;
                bool above = false;
                for (uint32_t c = 0; c < I && !above; ++c) above = idx[c] > threshold[c];
                if (!above) continue;
                const uint64_t s = stride[dch];
                // A plain mean of the node and its two neighbours along this channel: 0.6, 0.9 and
                // 0.9 give 0.8.
                for (uint32_t o = 0; o < O; ++o)
                    V[k * O + o] = clampValue((S[(k - s) * O + o] + S[k * O + o] + S[(k + s) * O + o]) / 3.0);
            }
        }
    }

    // 3. Prediction smoothing, one output channel at a time.
    for (uint32_t o = 0; o < O; ++o) {
        S = V;
        for (uint64_t k = 0; k < N; ++k) {
            const std::vector<uint32_t>& idx = grid.GetNodeIndices(k);
            double sum = 0.0;
            uint32_t m = 0;
            for (uint32_t u = 0; u < I; ++u) {
                const uint32_t gu = sizes[u];
                if (idx[u] == 0 || idx[u] + 1 >= gu) continue;
                const uint64_t s = stride[u];
                if (idx[u] >= 2) {
                    // Predicts the node from its neighbours without using its own value. The slope
                    // over the three steps from k - 2 to k + 1 is carried one step on from k - 1:
                    // with 0.2 and 0.3 before the node and 0.5 after it, the prediction is 0.4. On
                    // a straight ramp this gives the value already there, so smooth parts stay as
                    // they are.
                    sum += std::clamp((S[(k + s) * O + o] - S[(k - 2 * s) * O + o]) / 3.0 + S[(k - s) * O + o], 0.0, 1.0);
                    ++m;
                }
                if (idx[u] + 2 < gu) {
                    // The mirror image of the prediction above, from the other side. Near an edge
                    // only one of the two may have enough neighbours.
                    sum += std::clamp((S[(k - s) * O + o] - S[(k + 2 * s) * O + o]) / 3.0 + S[(k + s) * O + o], 0.0, 1.0);
                    ++m;
                }
            }
            // With three or more predictions their mean replaces the node. With fewer, the node's
            // own value joins the mean, so two predictions weigh two thirds, and a corner node
            // with none stays unchanged.
            V[k * O + o] = m >= 3 ? sum / m : (sum + S[k * O + o]) / (m + 1);
        }
    }

    // 4. Total ink of four-colour output, through the output curves.
    if (O == 4) {
        std::vector<qvCountedPointer<qv1DFunction>> forward(4);
        std::vector<qv1DLinearInterpolator> inverse(4);
        bool curves = true;
        for (uint32_t o = 0; o < 4 && curves; ++o) {
            const qvICCCurveFunctionTagPtr c = tag->GetOutputCurve(static_cast<uint8_t>(o));
            const auto* curve = dynamic_cast<const qvICCCurveTag*>(c.Get());
            // The ink limit needs sampled output curves that can be inverted. If one channel has
            // none, the step is left out for the whole table.
            if (curve == nullptr || curve->GetPoints().size() < 2) {
                curves = false;
                break;
            }
            forward[o] = qvICCCurveFactory::CreateFunction(*curve);
            const std::vector<double>& points = curve->GetPoints();
            std::vector<double> y(points.size());
            for (size_t j = 0; j < y.size(); ++j) y[j] = j / (y.size() - 1.0);
            inverse[o].SetKnots(points, y);
        }
        if (curves) {
            const double tac = builder.m_ColorantSelectionSettings.TAC;
            for (uint64_t k = 0; k < N; ++k) {
                double D[4];
                double sum = 0.0;
                // The limit applies to device values, so the table entries go through the output
                // curves before they are added up.
                for (uint32_t o = 0; o < 4; ++o) sum += D[o] = forward[o]->Evaluate(V[k * O + o]);
                if (sum <= tac || sum - D[3] <= 0.0) continue;
                // A black above the limit would make the scale negative.
                const double r = std::clamp((tac - D[3]) / (sum - D[3]), 0.0, 1.0);
                // Black is kept and the other three inks are scaled by one factor, which keeps
                // their ratio. With a limit of 3.0 and values of 0.9, 0.9, 0.9 and 0.6, the sum is
                // 3.3 and r is 2.4 / 2.7, so each ink falls to 0.8 and the total is 3.0. The
                // inverse curve turns the device value back into a table entry.
                for (uint32_t o = 0; o < 3; ++o) V[k * O + o] = inverse[o].Evaluate(r * D[o]);
            }
        }
    }

    table->SetValues(V);
    tag->SetCLUT(table);
}

void qvApplyDeviceLinkTransferCurves(const qvDeviceLinkBuilder& builder, const qvICCLookupTableTagPtr& tag) {
    if (tag.IsEmpty()) return;
    const qvCurveList& curves = builder.m_InkSpaceCurves;
    const uint32_t O = tag->GetNumOutputs();
    // Without exactly one curve per output the link stays as it is.
    if (O == 0 || curves.size() != O) return;
    for (const auto& c : curves)
        if (c.IsEmpty()) return;
    bool allAtZero = true;
    // Curves that start at input 0 can be merged into the output curves. One that starts later
    // depends on the source ink of the node and has to go into the table itself.
    for (const auto& c : curves) allAtZero = allAtZero && c->x1 == 0.0;

    // Returns the number of samples to use for an output curve, its own count if it is sampled and
    // 256 otherwise, and hands the curve back through the second argument.
    auto pointsOf = [&](uint32_t o, qvICCConstCurveFunctionTagPtr& curve) -> uint32_t {
        curve = static_cast<const qvICCLookupTableTag&>(*tag).GetOutputCurve(static_cast<uint8_t>(o));
        const auto* table = dynamic_cast<const qvICCCurveTag*>(curve.Get());
        return table != nullptr && table->GetPoints().size() >= 2 ? static_cast<uint32_t>(table->GetPoints().size())
                                                                 : 256u;
    };

    if (allAtZero) {
        for (uint32_t o = 0; o < O; ++o) {
            qvICCConstCurveFunctionTagPtr curve;
            const uint32_t n = pointsOf(o, curve);
            std::vector<double> points(n);
            for (uint32_t j = 0; j < n; ++j) {
                const double v = curve.IsEmpty() ? j / (n - 1.0) : curve->Evaluate(j / (n - 1.0));
                // The ink curve is applied after the output curve, so the new curve does both and
                // the table needs no change. An output without a curve counts as the identity.
                points[j] = curves[o]->Evaluate(v);
            }
            tag->SetOutputCurve(o, qvICCCurveTag::Create(points));
        }
        return;
    }

    qvICCLookupTablePtr table = tag->GetCLUT();
    if (table.IsEmpty()) return;
    const uint32_t I = table->GetNumInputs();
    std::vector<qv1DLinearInterpolator> forward(O), inverse(O);
    for (uint32_t o = 0; o < O; ++o) {
        qvICCConstCurveFunctionTagPtr curve;
        const uint32_t n = pointsOf(o, curve);
        std::vector<double> x(n), y(n);
        for (uint32_t j = 0; j < n; ++j) {
            x[j] = j / (n - 1.0);
            y[j] = curve.IsEmpty() ? x[j] : curve->Evaluate(x[j]);
        }
        forward[o].SetKnots(x, y);
        // Turns device values back into table entries. The output curves remain in the tag, so
        // whatever is stored in the table has to be valid ahead of them.
        inverse[o].SetKnots(y, x);
    }
    qvGridIndices grid = table->GetGridIndices();
    const uint64_t N = grid.GetNumElements();
    std::vector<double> values;
    for (uint64_t k = 0; k < N; ++k) {
        const std::vector<uint32_t> idx = grid.GetNodeIndices(k);
        table->GetGridPointValues(idx, values);
        for (uint32_t o = 0; o < O && o < values.size(); ++o) {
            // From here the value is a device amount, which is what the ink curve expects.
            const double dv = forward[o].Evaluate(values[o]);
            double e = dv;
            const qvCurve& T = *curves[o];
            // A curve with a start above zero is applied only where the source has none of that
            // ink and, with four or more outputs, no black either. At a CMYK node with cyan 0,
            // magenta 5 and black 0 as grid indices, the cyan output takes its curve and the
            // magenta output does not.
            if (T.x1 > 0.0) {
                // Channels without an input of their own take the curve nowhere.
                const bool own = o < I && idx[o] == 0;
                const bool black = O < 4 || (3 < I && idx[3] == 0);
                if (own && black) e = T.Evaluate(dv);
            } else {
                e = T.Evaluate(dv);
            }
            // Channels whose curve was not applied pass through both output curve directions as
            // well and come back to about the value they had.
            values[o] = inverse[o].Evaluate(e);
        }
        table->SetGridPointValues(idx, values);
    }
    tag->SetCLUT(table);
}
