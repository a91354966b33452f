/*
 * Refines a device link with CMYK output from measurements: for patches that a target chart and a
 * colour managed proof chart share, it finds how far the link's output should move and folds those
 * moves into the link's lookup table. SetDeviceLink takes a private copy of the link and may draw
 * a target chart and a background model build from the link's own tags. Iterate then runs the
 * whole path: it averages the common patches, lets the point iterator correct them, spreads the
 * corrections over a grid or, failing that, a radial basis function fit, and rewrites the table.
 * The result is the object's own link, changed in place, so another call to Iterate starts from
 * the corrected table.
 */
#include "Iteration/qvIterateCMYKDeviceLink.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "ChartConditioning/qvChartTypeIdentification.h"
#include "ChartReaders/qvCGATSReader.h"
#include "ColorSpaces/qvCIELabConvert.h"
#include "ColorSpaces/qvDeviceSpace.h"
#include "CoordinateTransforms/qvDeviceLinkTransformation.h"
#include "ForwardModels/qvForwardModelFactory.h"
#include "ForwardModels/qvTransformedForwardModel.h"
#include "ICC/qvICCTagFactory.h"
#include "ICC/qvICCTagRegistry.h"
#include "ICC/qvICCTextTags.h"
#include "ICCSupport/qvICCCurveFactory.h"
#include "Interpolation/qv1DHermiteInterpolator.h"
#include "Interpolation/qv1DLinearInterpolator.h"
#include "Interpolation/qvGridIndices.h"
#include "Interpolation/qvMDHermiteInterpolator.h"
#include "Interpolation/qvMDRadialBasisFunction.h"
#include "ProfileBuilders/qvProfileBuilder.h"
#include "System/qvMemoryStream.h"
#include "System/qvProgressFunction.h"
#include "Utilities/qvException.h"
#include "Utilities/qvLogger.h"

namespace {

constexpr uint32_t kIterationLinkClass = 0x6C696E6Bu;  // 'link'
constexpr uint32_t kIterationCMYK = 0x434D594Bu;       // 'CMYK'
constexpr uint32_t kIterationA2B0 = 0x41324230u;       // 'A2B0'

// The first record with as many channels as the point whose device values
// lie within the tolerance of it on every channel; null when none does.
template <class Patches>
auto IterationFindPatch(Patches& patches, const double* point, uint32_t channels) -> decltype(&patches[0]) {
    for (auto& patch : patches) {
        const qvDeviceCoord& d = patch.m_TargetDevice;
        if (d.GetNumChannels() != channels) continue;
        bool match = true;
        for (uint32_t c = 0; c < channels && match; ++c)
            match = d[c] - qvIterateCMYKDeviceLink::kMatchTolerance <= point[c] &&
                    point[c] <= d[c] + qvIterateCMYKDeviceLink::kMatchTolerance;
        // The address points into the container and is lost when that container grows, so callers
        // that append must search again or take the address anew.
        if (match) return &patch;
    }
    return nullptr;
}

// The text of a text tag of the profile; false when the tag is missing or
// of another type.
bool IterationTagText(const qvICCProfile& profile, uint32_t signature, std::string& text) {
    if (!profile.HasTag(signature)) return false;
    try {
        const qvCountedPointer<const qvICCTextTag> tag =
            qvCountedPointerCast<const qvICCTextTag>(profile.GetTag(signature));
        if (tag.IsEmpty()) return false;
        // text is written on this path alone; after a false return it still holds what the caller
        // had in it.
        text = tag->GetString();
        return true;
    } catch (const qvICCTagNotFoundException&) {
        return false;
    }
}

// The link's table, or an empty pointer when the link has none.
qvCountedPointer<qvICCLookupTableTag> IterationLinkTable(const qvCountedPointer<qvICCProfile>& link) {
    qvCountedPointer<qvICCLookupTableTag> tag;
    if (link->HasTag(kIterationA2B0)) tag = qvCountedPointerCast<qvICCLookupTableTag>(link->GetTag(kIterationA2B0));
    return tag;
}

// The inverse of a curve from its 256 samples.
void IterationInvertCurve(const qv1DFunction& f, qv1DLinearInterpolator& inverse) {
    std::vector<double> x(256), y(256);
    for (uint32_t i = 0; i < 256; ++i) {
        x[i] = i / 255.0;
        y[i] = f.Evaluate(x[i]);
    }
    // Swapping the two sample lists inverts the curve: for f(x) = x * x, sample 51 has x = 0.2 and
    // y = 0.04, so the inverse gives 0.2 at 0.04 and runs in straight lines between such points.
    inverse.SetKnots(y, x);
}

}  // namespace

void qvBuildForwardModelTask::Run() {
    // Emptied first, so a run that throws leaves no model of an earlier build behind for Iterate
    // to pick up.
    m_Job->m_Model.Reset();
    qvProgressFunction progress(0.0, 100.0);
    if (m_Job->m_Chart.IsEmpty()) throw qvNullPointerException("No chart to build the proofer model from", QV_HERE);
    m_Job->m_Model = qvForwardModelFactory::CreateFromChart(*m_Job->m_Chart, progress, qvDictionary());
}

// By default AdjustRampTargets shifts the tones of the first channel's ramp and uses a shift of
// zero for the other three. Intent 3 keeps the media-relative step of Iterate off until
// SetDeviceLink reads another intent from a link.
qvIterateCMYKDeviceLink::qvIterateCMYKDeviceLink()
    : m_SmoothCorrection(true),
      m_RampToneShifts{0.05, 0.0, 0.0, 0.0},
      m_TargetChartFromLink(false),
      m_PointIterator(new qvIterateCMYKPoint()),
      m_RenderingIntent(3) {}

qvIterateCMYKDeviceLink::~qvIterateCMYKDeviceLink() {
    // The worker reads the job's chart and writes its model until it ends.
    try {
        // An exception that left a destructor would end the program, so a failure of the wait is
        // swallowed here.
        JoinProoferModelBuild();
    } catch (...) {
    }
}

void qvIterateCMYKDeviceLink::JoinProoferModelBuild() {
    // Without a thread there is nothing to wait for, so repeated calls are harmless. The job's
    // chart and model are left in place: the caller decides whether to take the model or drop it.
    if (m_ProoferModelJob.m_Thread.IsEmpty()) return;
    m_ProoferModelJob.m_Thread->Wait();
    m_ProoferModelJob.m_Thread.Reset();
}

std::string qvIterateCMYKDeviceLink::GetChartType(const qvCountedPointer<qvChartData>& chart) {
    if (chart.IsEmpty() || !(chart->GetDeviceSpace() == qvDeviceSpace::CMYKSpace)) return std::string();
    static const char* const kNames[3] = {qvIT874Chart, qvECI2002Chart, qvIT873Chart};
    static const std::vector<std::string> kFullNames = [] {
        std::vector<std::string> names;
        for (const char* name : kNames) names.push_back(std::string(qvCMYKColorants) + " " + name);
        return names;
    }();
    // The first match wins, so the order of kNames ranks the types: a chart that also holds the
    // patches of a smaller layout is still reported as the larger one.
    for (size_t i = 0; i < kFullNames.size(); ++i)
        if (qvChartMatchesChartType(*chart, kFullNames[i])) return kNames[i];
    return std::string();
}

namespace {

// A chart and its type, the type found before the chart is taken.
bool IterationSetChart(qvCountedPointer<qvChartData>& member, std::string& type,
                       const qvCountedPointer<qvChartData>& chart) {
    // Both members are cleared before the type is looked for, so an exception from GetChartType
    // leaves neither a chart without its type nor the old pair.
    member.Reset();
    type.clear();
    if (!chart.IsEmpty()) {
        type = qvIterateCMYKDeviceLink::GetChartType(chart);
        member = chart;
    }
    return !member.IsEmpty();
}

}  // namespace

bool qvIterateCMYKDeviceLink::SetTargetChart(const qvCountedPointer<qvChartData>& chart) {
    return IterationSetChart(m_TargetChart, m_TargetChartType, chart);
}

bool qvIterateCMYKDeviceLink::SetProofChart(const qvCountedPointer<qvChartData>& chart) {
    return IterationSetChart(m_ProofChart, m_ProofChartType, chart);
}

bool qvIterateCMYKDeviceLink::SetProoferModel(const qvCountedPointer<qvForwardModel>& model) {
    // The old model goes first, so an empty pointer or a model of another device space leaves
    // none. SetDeviceLink passes an empty pointer for just that purpose.
    m_ProoferModel.Reset();
    if (model.IsEmpty() || !(model->m_DeviceSpace == qvDeviceSpace::CMYKSpace)) return false;
    m_ProoferModel = model;
    // The model is already stored at this point: a false answer from the point iterator reaches
    // the caller but does not take the model back out.
    return m_PointIterator->SetDestinationModel(model);
}

bool qvIterateCMYKDeviceLink::SetDeviceLink(const qvCountedPointer<qvICCProfile>& link) {
    // What came from the previous link is dropped before the new one is examined, so a refused
    // link leaves the object without a link rather than with the old one.
    m_DeviceLink.Reset();
    m_LinkBuildInfo.RemoveAllItems();
    // The flag tells a chart read from the old link's tag from one the caller set; the caller's
    // chart survives a change of link.
    if (m_TargetChartFromLink) {
        m_TargetChartFromLink = false;
        m_TargetChart.Reset();
        m_TargetChartType.clear();
    }
    // A job chart marks a build that was started for the old link. The worker has to end before
    // the job is cleared, as it reads m_Chart and writes m_Model; after that the proofer model
    // goes too, since it may be the one built from that chart.
    if (!m_ProoferModelJob.m_Chart.IsEmpty()) {
        JoinProoferModelBuild();
        SetProoferModel(qvCountedPointer<qvForwardModel>());
        m_ProoferModelJob.m_Model.Reset();
        m_ProoferModelJob.m_Chart.Reset();
    }

    if (!link.IsEmpty()) {
        const qvICCProfileHeader& header = link->GetHeader();
        // Stored even when the link is refused just below, so m_RenderingIntent follows the last
        // link offered, not the last one accepted.
        m_RenderingIntent = header.GetRenderingIntent();
        // Accepted are device links whose output side is CMYK and whose intent is 1
        // (media-relative colorimetric) or 3 (absolute colorimetric). Iterate and
        // ApplyCorrectionsToLut branch on these two values.
        if (header.GetDeviceClass() == kIterationLinkClass && header.GetPCS() == kIterationCMYK &&
            (m_RenderingIntent == 1 || m_RenderingIntent == 3)) {
            // The copy reads its text tags as text tags.
            qvICCTagRegistry::GetInstance()->Register(qvICCTagFactoryClass<qvICCTextTag>::GetInstance());
            // Saving to memory and reading back gives this object a profile of its own, so the
            // later table rewrite does not reach the caller's. The position must return to 0, or
            // the reader would start behind the data just written.
            qvMemoryStreamPtr stream = qvMemoryStream::Create();
            link->Save(stream);
            stream->SetPosition(0);
            m_DeviceLink = qvICCProfile::Create(stream, false);

            std::string text;
            // A chart set by the caller takes precedence; the one embedded in the link is read
            // just when there is none, and the flag then remembers where it came from.
            if (m_TargetChart.IsEmpty() && IterationTagText(*m_DeviceLink, kSourceChartTag, text)) {
                qvCGATSReader reader;
                m_TargetChartFromLink = SetTargetChart(reader.ReadChartDataFromString(text));
            }
            // The model is built on a worker thread so that setting a link need not wait for it;
            // Iterate waits and collects the result. A model already set, or a build still held by
            // the job, keeps a second build from starting. The task holds a plain pointer to the
            // job, a member of this object, which is why the destructor joins.
            if (m_ProoferModel.IsEmpty() && m_ProoferModelJob.m_Thread.IsEmpty() &&
                IterationTagText(*m_DeviceLink, kDestinationChartTag, text)) {
                try {
                    qvCGATSReader reader;
                    m_ProoferModelJob.m_Chart = reader.ReadChartDataFromString(text);
                    m_ProoferModelJob.m_Model.Reset();
                    const qvCountedPointer<qvRunnable> task(new qvBuildForwardModelTask(&m_ProoferModelJob));
                    m_ProoferModelJob.m_Thread = qvCountedPointer<qvThread>(new qvThread(task));
                    m_ProoferModelJob.m_Thread->Start();
                } catch (const qvException& e) {
                    qvLogger::Log(2, "qvIterateCMYKDeviceLink: no proofer model from the link's chart (" +
                                         e.GetDescription() + ")");
                    // The failure is logged and the link stays accepted; a model can still come
                    // through SetProoferModel. Clearing the chart as well tells the next
                    // SetDeviceLink that there is no build to undo.
                    m_ProoferModelJob.m_Thread.Reset();
                    m_ProoferModelJob.m_Chart.Reset();
                }
            }
            // Build information that does not read whole is ignored.
            m_LinkBuildInfo.RemoveAllItems();
            qvDictionary info;
            if (qvProfileBuilder::GetDictionaryTag(*m_DeviceLink, kBuildInfoTag, info))
                m_LinkBuildInfo = std::move(info);
        }
    }
    // Runs on the refusal path too, and then with the dictionary emptied above.
    m_PointIterator->ReadSettings(m_LinkBuildInfo);
    return !m_DeviceLink.IsEmpty();
}

qvCountedPointer<qvICCProfile> qvIterateCMYKDeviceLink::Iterate() {
    // 1. Inputs.
    if (m_TargetChart.IsEmpty()) throw qvInvalidOperationException("No target chart data specified", QV_HERE);
    if (m_ProoferModel.IsEmpty()) {
        if (m_ProofChart.IsEmpty())
            throw qvInvalidOperationException("No color managed proof chart data specified", QV_HERE);
        // The first call after SetDeviceLink can block here until the background build has ended.
        // If that build gave no model, SetProoferModel receives an empty pointer and the check
        // below raises the exception.
        if (!m_ProoferModelJob.m_Thread.IsEmpty()) {
            JoinProoferModelBuild();
            SetProoferModel(m_ProoferModelJob.m_Model);
            // Just the job's model is released. Its chart stays, so a later SetDeviceLink still
            // knows that the proofer model belongs to the old link.
            m_ProoferModelJob.m_Model.Reset();
        }
        if (m_ProoferModel.IsEmpty()) throw qvInvalidOperationException("No proofer model specified", QV_HERE);
    }

    // 2. Common patches.
    std::vector<qvIterationPatch> patches;
    if (!ExtractCommonPatches(patches))
        throw qvInvalidOperationException("Cannot extract common chart subset to use", QV_HERE);

    // 3. Media-relative colour.
    if (m_RenderingIntent == 1) {
        qvIterationPatch* white = nullptr;
        for (qvIterationPatch& patch : patches) {
            bool paper = true;
            for (uint32_t c = 0; c < patch.m_TargetDevice.GetNumChannels() && paper; ++c)
                paper = std::fabs(patch.m_TargetDevice[c]) <= kMatchTolerance;
            if (paper) {
                white = &patch;
                break;
            }
        }
        if (white == nullptr)
            throw qvInvalidOperationException("No paper white patch for media relative colorimetry", QV_HERE);
        qvCIELabConvert d50;
        const qvXYZ targetWhite = d50.LabtoXYZ(white->m_TargetLab);
        const qvXYZ proofWhite = d50.LabtoXYZ(white->m_ProofLab);
        qvCIELabConvert targetConvert(targetWhite), proofConvert(proofWhite);
        for (qvIterationPatch& patch : patches) {
            patch.m_TargetLab = targetConvert.XYZtoLab(d50.LabtoXYZ(patch.m_TargetLab));
            patch.m_ProofLab = proofConvert.XYZtoLab(d50.LabtoXYZ(patch.m_ProofLab));
        }
        // The conversions leave rounding residue on the paper patch, so it is set to the exact
        // white. The pointer is still good because patches has not grown since the search.
        white->m_TargetLab = qvLabTriple{100.0, 0.0, 0.0};
        white->m_ProofLab = qvLabTriple{100.0, 0.0, 0.0};
    }

    // 4. The per-patch corrections.
    for (qvIterationPatch& patch : patches) {
        // m_DeviceDelta serves twice: it carries the link's output into the point iterator as the
        // starting value, and the loop below then subtracts that start. A link output of 0.40 that
        // comes back as 0.43 leaves a delta of 0.03.
        patch.m_DeviceDelta = patch.m_LinkDevice;
        m_PointIterator->Iterate(patch.m_TargetLab, patch.m_TargetDevice, patch.m_ProofLab, patch.m_DeviceDelta);
        for (uint32_t c = 0; c < patch.m_DeviceDelta.GetNumChannels() && c < patch.m_LinkDevice.GetNumChannels(); ++c)
            patch.m_DeviceDelta[c] -= patch.m_LinkDevice[c];
    }

    // 5. The table.
    qvCountedPointer<qvICCProfile> result;
    // The grid method needs the black level layouts of the CMYK charts, so target charts of other
    // spaces go straight to the radial basis functions.
    if (m_TargetChart->GetDeviceSpace().GetICCDeviceSpace() == kIterationCMYK) {
        try {
            // ApplyGridCorrection replaces the link's table as its last step, so when an earlier
            // step throws, the fallback below still starts from the uncorrected table.
            result = ApplyGridCorrection(patches);
        } catch (const qvException& e) {
            qvLogger::Log(2, "qvIterateCMYKDeviceLink: grid correction failed, radial basis functions used (" +
                                 e.GetDescription() + ")");
            result.Reset();
        }
    }
    if (result.IsEmpty()) result = ApplyRBFCorrection(patches);
    if (result.IsEmpty()) throw qvNotSupportedException("Not supported", QV_HERE);

    // 6. The pass count; an item of another type is replaced.
    int32_t count = 0;
    if (m_LinkBuildInfo.GetSInt32OrDefault("IterationCount", count, 0) != 0) {
        m_LinkBuildInfo.RemoveItem("IterationCount");
        count = 0;
    }
    // The first pass over a link without a count writes 1, the next 2. The dictionary also goes
    // into the profile, so the count carries on when the saved link is set again.
    m_LinkBuildInfo.AddSInt32("IterationCount", count + 1);
    qvProfileBuilder::SetDictionaryTag(result, kBuildInfoTag, m_LinkBuildInfo);
    return result;
}

bool qvIterateCMYKDeviceLink::ExtractCommonPatches(std::vector<qvIterationPatch>& patches) {
    if (m_TargetChart.IsEmpty() || m_ProofChart.IsEmpty() || m_DeviceLink.IsEmpty()) return false;
    std::vector<qvIterationPatch> working;
    auto fresh = [] {
        qvIterationPatch patch;
        patch.m_TargetDevice = qvDeviceCoord(4);
        patch.m_LinkDevice = qvDeviceCoord(4);
        patch.m_DeviceDelta = qvDeviceCoord(4);
        return patch;
    };

    const std::vector<qvDeviceCoord>& targetDevice = m_TargetChart->GetDeviceCoords();
    const std::vector<qvLabTriple>& targetLab = m_TargetChart->GetLabValues();
    const size_t targets = std::min(targetDevice.size(), targetLab.size());
    for (size_t i = 0; i < targets; ++i) {
        const qvDeviceCoord& d = targetDevice[i];
        qvIterationPatch* match = IterationFindPatch(working, d.Data(), d.GetNumChannels());
        if (match == nullptr) {
            // push_back may move the records, so the pointer is taken afresh from the vector's
            // end.
            working.push_back(fresh());
            match = &working.back();
            match->m_TargetDevice = d;
        }
        // Repeated patches are summed here and divided by the count at the end: readings of L 50
        // and 52 for the same device values give 51.
        ++match->m_TargetCount;
        match->m_TargetLab.L += targetLab[i].L;
        match->m_TargetLab.a += targetLab[i].a;
        match->m_TargetLab.b += targetLab[i].b;
    }

    const qvDeviceLinkTransformation link(*m_DeviceLink, false);
    const std::vector<qvDeviceCoord>& proofDevice = m_ProofChart->GetDeviceCoords();
    const std::vector<qvLabTriple>& proofLab = m_ProofChart->GetLabValues();
    const size_t proofs = std::min(proofDevice.size(), proofLab.size());
    qvDeviceCoord output(4);
    for (size_t i = 0; i < proofs; ++i) {
        const qvDeviceCoord& d = proofDevice[i];
        qvIterationPatch* match = IterationFindPatch(working, d.Data(), d.GetNumChannels());
        // A proof patch without a target partner has nothing to be compared with. Its reading is
        // dropped before the link is evaluated.
        if (match == nullptr) continue;
        // A patch the link cannot take is left out.
        if (!link.DeviceToDevice(d, output)) continue;
        ++match->m_ProofCount;
        // The link output is overwritten, not averaged: repeats agree in device values within the
        // match tolerance, and the last one sets the output.
        match->m_LinkDevice = output;
        match->m_ProofLab.L += proofLab[i].L;
        match->m_ProofLab.a += proofLab[i].a;
        match->m_ProofLab.b += proofLab[i].b;
    }

    for (const qvIterationPatch& patch : working) {
        // Records that never met a proof reading stop here, which also keeps the divisions below
        // from dividing by zero.
        if (patch.m_TargetCount == 0 || patch.m_ProofCount == 0) continue;
        qvIterationPatch copy = patch;
        copy.m_TargetLab = {patch.m_TargetLab.L / patch.m_TargetCount, patch.m_TargetLab.a / patch.m_TargetCount,
                            patch.m_TargetLab.b / patch.m_TargetCount};
        copy.m_ProofLab = {patch.m_ProofLab.L / patch.m_ProofCount, patch.m_ProofLab.a / patch.m_ProofCount,
                           patch.m_ProofLab.b / patch.m_ProofCount};
        // The sums have become means, so the counts go back to 1 to stay consistent with them.
        copy.m_TargetCount = 1;
        copy.m_ProofCount = 1;
        patches.push_back(copy);
    }
    // The ramp adjustment works on the averaged targets and runs before Iterate makes them
    // media-relative, so it sees the chart's own paper.
    if (link.inputDeviceSpace.GetNumChannels() == 4 && !patches.empty()) AdjustRampTargets(patches);
    return !patches.empty();
}

void qvIterateCMYKDeviceLink::AdjustRampTargets(std::vector<qvIterationPatch>& patches) {
    if (patches.empty()) return;
    qvCIELabConvert convert;
    qv1DHermiteInterpolator fx, fy, fz;
    const uint32_t channels = patches.front().m_TargetDevice.GetNumChannels();
    std::vector<double> point(channels, 0.0);
    // Without a paper patch no ramp can be normalised.
    const qvIterationPatch* paper = IterationFindPatch(patches, point.data(), channels);
    if (paper == nullptr) return;
    const qvXYZ p = convert.LabtoXYZ(paper->m_TargetLab);
    // One XYZ component stands for a channel's tone: X for the first, Y for the second, Z for the
    // third and Y again for the fourth. For inks in C, M, Y, K order that is the component in
    // which each chromatic ink absorbs most, and lightness for black.
    auto component = [](const qvXYZ& xyz, uint32_t c) { return c == 0 ? xyz.x : c == 2 ? xyz.z : xyz.y; };

    for (uint32_t c = 0; c < 4 && c < channels; ++c) {
        std::fill(point.begin(), point.end(), 0.0);
        point[c] = 1.0;
        const qvIterationPatch* solid = IterationFindPatch(patches, point.data(), channels);
        if (solid == nullptr) continue;
        const double d = component(convert.LabtoXYZ(solid->m_TargetLab), c) - component(p, c);
        // A channel whose solid does not differ from paper keeps its targets.
        if (d == 0.0 || !std::isfinite(d)) continue;
        std::vector<qvIterationPatch*> ramp;
        std::vector<double> t, x, y, z;
        // The ramp is probed in steps of 1 %, and steps the chart does not hold are skipped. The
        // pointer list and the four value lists grow together, so index i means the same patch in
        // each of them.
        for (uint32_t k = 0; k <= 100; ++k) {
            point[c] = k / 100.0;
            qvIterationPatch* step = IterationFindPatch(patches, point.data(), channels);
            if (step == nullptr) continue;
            const qvXYZ xyz = convert.LabtoXYZ(step->m_TargetLab);
            ramp.push_back(step);
            // Tone runs from 0 at paper to 1 at the solid: with X of 0.80 on paper, 0.20 on the
            // solid and 0.50 on the step, t = (0.50 - 0.80) / (0.20 - 0.80) = 0.5.
            t.push_back((component(xyz, c) - component(p, c)) / d);
            x.push_back(xyz.x);
            y.push_back(xyz.y);
            z.push_back(xyz.z);
        }
        try {
            // The three curves give the ramp's colour as a function of tone, so a shifted tone
            // gets a colour lying along the chart's own ramp rather than a change in one component
            // alone.
            fx.SetKnots(t, x);
            fy.SetKnots(t, y);
            fz.SetKnots(t, z);
            if (m_RampToneShifts.size() != 4) continue;
            const double s = m_RampToneShifts[c];
            for (size_t i = 0; i < ramp.size(); ++i) {
                const double dv = ramp[i]->m_TargetDevice[c];
                // The shift vanishes at paper and solid and peaks in the middle: with s = 0.05 and
                // dv = 0.5 it adds 0.05 * 0.25 = 0.0125 to the tone.
                const double shifted = t[i] + s * dv * (1.0 - dv);
                const qvXYZ xyz(fx.Evaluate(shifted), fy.Evaluate(shifted), fz.Evaluate(shifted));
                // Overwriting targets inside the loop does not disturb later steps, since the
                // tones and the knots were taken before it.
                ramp[i]->m_TargetLab = convert.XYZtoLab(xyz);
            }
        } catch (const qvException& e) {
            qvLogger::Log(2, "qvIterateCMYKDeviceLink: ramp targets of channel " + std::to_string(c) +
                                 " kept (" + e.GetDescription() + ")");
        }
    }
}

qvCountedPointer<qvICCProfile> qvIterateCMYKDeviceLink::ApplyRBFCorrection(std::vector<qvIterationPatch>& patches) {
    if (m_ProofChart.IsEmpty())
        throw qvInvalidOperationException("No color managed proof chart data specified", QV_HERE);
    if (m_TargetChart.IsEmpty()) throw qvInvalidOperationException("No target chart data specified", QV_HERE);
    if (m_DeviceLink.IsEmpty()) throw qvInvalidOperationException("No device link specified", QV_HERE);
    if (m_ProoferModel.IsEmpty()) throw qvInvalidOperationException("No proofer model specified", QV_HERE);
    // A link takes at most seven inputs; the sampled correction has 5^n nodes.
    const uint32_t n = m_TargetChart->GetDeviceSpace().GetNumChannels();
    if (n < 1 || n > 7) throw qvArgumentOutOfRangeException("Unsupported number of channels", QV_HERE);

    // 2. The corners some record already holds.
    qvGridIndices corners(n);
    corners.SetUniformGrid(2);
    std::set<uint64_t> present;
    std::vector<uint32_t> nodes(n);
    for (const qvIterationPatch& patch : patches) {
        const qvDeviceCoord& d = patch.m_TargetDevice;
        if (d.GetNumChannels() != n) continue;
        // A record counts as a corner when its values are exactly 0 or 1; a near miss such as
        // 0.999 leaves the corner to be added below.
        uint32_t ends = 0;
        for (uint32_t c = 0; c < n; ++c)
            if (d[c] == 0.0 || d[c] == 1.0) ++ends;
        if (ends != n) continue;
        for (uint32_t c = 0; c < n; ++c) nodes[c] = d[c] >= 0.5 ? 1u : 0u;
        present.insert(corners.GetElementIndex(nodes));
    }

    // 3.-4. The missing corners, uncorrected.
    const qvDeviceCoordTransformationPtr transform(new qvDeviceLinkTransformation(*m_DeviceLink, false));
    qvTransformedForwardModel proof(transform, m_ProoferModel);
    const uint32_t m = transform->outputDeviceSpace.GetNumChannels();
    // Corners without a measurement join the fit with a zero delta and equal target and proof
    // colours. They hold the fitted correction down at the edges of the space, where it would
    // otherwise be extrapolated from the measured patches. The records are appended to the
    // caller's list.
    for (uint64_t e = 0; e < corners.GetNumElements(); ++e) {
        if (present.count(e) != 0) continue;
        qvIterationPatch patch;
        const std::vector<double>& at = corners.GetNodeCoordinates(e);
        patch.m_TargetDevice = qvDeviceCoord(n);
        for (uint32_t c = 0; c < n; ++c) patch.m_TargetDevice[c] = at[c];
        patch.m_LinkDevice = qvDeviceCoord(m);
        transform->DeviceToDevice(patch.m_TargetDevice, patch.m_LinkDevice);
        patch.m_DeviceDelta = qvDeviceCoord(4);
        proof.Evaluate(patch.m_TargetDevice, patch.m_TargetLab);
        patch.m_ProofLab = patch.m_TargetLab;
        patches.push_back(patch);
    }

    // 5. The fit.
    std::vector<std::vector<double>> inputs, outputs;
    for (const qvIterationPatch& patch : patches) {
        // Fit refuses rows of unequal length, so records with another input count are left out and
        // the deltas are filled up with zeros to four values.
        if (patch.m_TargetDevice.GetNumChannels() != n) continue;
        inputs.push_back(patch.m_TargetDevice.GetCoords());
        std::vector<double> delta(4, 0.0);
        for (uint32_t c = 0; c < 4 && c < patch.m_DeviceDelta.GetNumChannels(); ++c) delta[c] = patch.m_DeviceDelta[c];
        outputs.push_back(delta);
    }
    qvMDRadialBasisFunction fit;
    // The lambda has to be set before Fit, as setting it discards a fit. The small ridge term lets
    // the surface miss the patches slightly instead of passing exactly through them.
    fit.SetLambda(1e-6);
    fit.Fit(inputs, outputs);

    // 6. The fit sampled at five levels per channel.
    qvMDHermiteInterpolator* hermite = new qvMDHermiteInterpolator(fit.GetNumInChannels(), fit.GetNumOutChannels());
    qvCountedPointer<qvMDInterpolator> correction(hermite);
    hermite->SetNoOvershoot(true);
    // ApplyCorrectionsToLut takes a grid interpolator, so the fit is sampled on one instead of
    // being evaluated at the table's nodes. Five levels cost 625 evaluations for four channels and
    // 78125 for seven.
    const std::vector<double> levels{0.0, 0.2, 0.5, 0.8, 1.0};
    for (uint32_t c = 0; c < n; ++c) correction->SetChannelGridSpec(c, levels);
    qvGridIndices grid = correction->GetGrid();
    std::vector<double> in(n), out(fit.GetNumOutChannels());
    for (uint64_t e = 0; e < grid.GetNumElements(); ++e) {
        const std::vector<double>& at = grid.GetNodeCoordinates(e);
        std::copy(at.begin(), at.end(), in.begin());
        fit.Evaluate(in, out);
        correction->SetKnotValue(grid.GetNodeIndices(e), out);
    }

    // 7. The table.
    const qvCountedPointer<qvICCLookupTableTag> table = IterationLinkTable(m_DeviceLink);
    // This path has no ramp end correction, hence the empty pointer. A link without a table makes
    // ApplyCorrectionsToLut throw before SetTag is reached.
    m_DeviceLink->SetTag(kIterationA2B0, ApplyCorrectionsToLut(table, correction, qvCountedPointer<qvMDInterpolator>()));
    return m_DeviceLink;
}

// Entry i of levelCounts is the number of levels per C, M and Y channel printed at blackLevels[i].
// The layouts nest: the qvIT873Chart nodes are contained in those of qvECI2002Chart, and these in
// those of qvIT874Chart, with 754, 1286 and 1502 nodes. A new layout has to keep the nesting, as
// ApplyGridCorrection relies on it.
bool qvIterateCMYKDeviceLink::GetChartLayout(const std::string& subset, std::vector<double>& blackLevels,
                                             std::vector<uint32_t>& levelCounts) {
    if (subset == qvIT874Chart) {
        blackLevels = {0.0, 0.1, 0.2, 0.4, 0.6, 0.8, 1.0};
        levelCounts = {9, 6, 6, 5, 5, 4, 3};
    } else if (subset == qvECI2002Chart) {
        blackLevels = {0.0, 0.2, 0.4, 0.6, 0.8, 1.0};
        levelCounts = {9, 6, 5, 5, 4, 3};
    } else if (subset == qvIT873Chart) {
        blackLevels = {0.0, 0.2, 0.4, 0.6, 0.8, 1.0};
        levelCounts = {6, 6, 5, 5, 4, 2};
    } else {
        return false;
    }
    return true;
}

std::vector<double> qvIterateCMYKDeviceLink::GetCMYLevels(uint32_t count) {
    // The values stand in order of rank, not of size, so a shorter list is always a subset of a
    // longer one. A count of 5 takes 0, 1, 0.4, 0.7, 0.2 and returns 0, 0.2, 0.4, 0.7, 1; counts
    // above 9 are cut to 9.
    static const double kLevels[9] = {0.0, 1.0, 0.4, 0.7, 0.2, 0.1, 0.3, 0.55, 0.85};
    std::vector<double> levels(kLevels, kLevels + std::min<uint32_t>(count, 9));
    std::sort(levels.begin(), levels.end());
    return levels;
}

qvCountedPointer<qvICCProfile> qvIterateCMYKDeviceLink::ApplyGridCorrection(
    const std::vector<qvIterationPatch>& patches) {
    if (m_ProofChart.IsEmpty())
        throw qvInvalidOperationException("No color managed proof chart data specified", QV_HERE);
    if (m_TargetChart.IsEmpty()) throw qvInvalidOperationException("No target chart data specified", QV_HERE);
    if (m_DeviceLink.IsEmpty()) throw qvInvalidOperationException("No device link specified", QV_HERE);

    std::string subset;
    // Charts of different types share the smaller layout: qvECI2002Chart against qvIT874Chart
    // gives qvECI2002Chart. Two charts of no recognised type also compare equal here;
    // GetChartLayout then refuses the name, and the exception sends Iterate to the radial basis
    // functions.
    if (m_TargetChartType == m_ProofChartType)
        subset = m_TargetChartType;
    else if (m_TargetChartType == qvIT873Chart || m_ProofChartType == qvIT873Chart)
        subset = qvIT873Chart;
    else if (m_TargetChartType == qvECI2002Chart || m_ProofChartType == qvECI2002Chart)
        subset = qvECI2002Chart;
    std::vector<double> blackLevels;
    std::vector<uint32_t> levelCounts;
    if (!GetChartLayout(subset, blackLevels, levelCounts))
        throw qvInvalidOperationException("Cannot determine common chart subset to use", QV_HERE);

    std::vector<qvCountedPointer<qvMDInterpolator>> levels;
    for (size_t i = 0; i < blackLevels.size(); ++i)
        levels.push_back(BuildLevelCorrection(blackLevels[i], GetCMYLevels(levelCounts[i]), patches));

    qvGridIndices grid(4);
    // The joint grid has the nine CMY levels at every black level, although the chart prints fewer
    // at the darker ones: with seven black levels that is 9 * 9 * 9 * 7 = 5103 nodes.
    grid.SetAllChannelsGridSpec(GetCMYLevels(9));
    grid.SetChannelGridSpec(3, blackLevels);
    qvMDHermiteInterpolator* hermite = new qvMDHermiteInterpolator(4, 4);
    qvCountedPointer<qvMDInterpolator> correction(hermite);
    hermite->SetNoOvershoot(true);
    for (uint32_t c = 0; c < 4; ++c) correction->SetChannelGridSpec(c, grid.GetChannelGridSpec(c));

    std::vector<uint32_t> nodes(4);
    std::vector<double> cmy(3), value(4);
    for (uint64_t e = 0; e < grid.GetNumElements(); ++e) {
        const std::vector<uint32_t>& at = grid.GetNodeIndices(e);
        std::copy(at.begin(), at.end(), nodes.begin());
        const std::vector<double>& coords = grid.GetNodeCoordinates(e);
        std::copy(coords.begin(), coords.begin() + 3, cmy.begin());
        // The black node picks the level's own interpolator, which fills the CMY values not
        // printed there: with the three levels 0, 0.4 and 1 at full black, the node at 0.55 is
        // interpolated between 0.4 and 1.
        levels[nodes[3]]->Interpolate(cmy, value);
        correction->SetKnotValue(nodes, value);
    }
    levels.clear();

    if (m_SmoothCorrection) SmoothCorrection(correction);
    // This must follow the smoothing: it measures what the smoothed correction still misses at the
    // ramp ends.
    const qvCountedPointer<qvMDInterpolator> rampEnd = BuildRampEndCorrection(patches, correction);

    const qvCountedPointer<qvICCLookupTableTag> table = IterationLinkTable(m_DeviceLink);
    if (table.IsEmpty()) throw qvInvalidOperationException("No device link table to correct", QV_HERE);
    m_DeviceLink->SetTag(kIterationA2B0, ApplyCorrectionsToLut(table, correction, rampEnd));
    return m_DeviceLink;
}

qvCountedPointer<qvMDInterpolator> qvIterateCMYKDeviceLink::BuildLevelCorrection(
    double kLevel, const std::vector<double>& cmyLevels, const std::vector<qvIterationPatch>& patches) {
    qvGridIndices grid(3);
    grid.SetAllChannelsGridSpec(cmyLevels);
    qvMDHermiteInterpolator* hermite = new qvMDHermiteInterpolator(3, 4);
    qvCountedPointer<qvMDInterpolator> correction(hermite);
    hermite->SetNoOvershoot(true);
    for (uint32_t c = 0; c < 3; ++c) correction->SetChannelGridSpec(c, cmyLevels);
    double point[4] = {0.0, 0.0, 0.0, kLevel};
    std::vector<double> value(4);
    for (uint64_t e = 0; e < grid.GetNumElements(); ++e) {
        const std::vector<double>& at = grid.GetNodeCoordinates(e);
        // Copies three coordinates, so point[3] keeps the black level throughout the loop.
        std::copy(at.begin(), at.end(), point);
        const qvIterationPatch* patch = IterationFindPatch(patches, point, 4);
        // A node whose patch neither chart pair provided, or an output the delta lacks, gets a
        // correction of zero, which leaves the link as it is there.
        for (uint32_t o = 0; o < 4; ++o)
            value[o] = patch != nullptr && o < patch->m_DeviceDelta.GetNumChannels() ? patch->m_DeviceDelta[o] : 0.0;
        correction->SetKnotValue(grid.GetNodeIndices(e), value);
    }
    return correction;
}

void qvIterateCMYKDeviceLink::SmoothCorrection(qvCountedPointer<qvMDInterpolator>& correction) {
    if (correction.IsEmpty()) throw qvArgumentInvalidException("Invalid LUT", QV_HERE);
    qvGridIndices grid = correction->GetGrid();
    const uint32_t n = grid.GetNumChannels();
    const uint32_t m = correction->GetNumOutChannels();
    // The source knots are a copy and the results go to a second array, so a node's average does
    // not pick up neighbours that were already smoothed.
    const std::vector<double> knots = correction->GetKnotValues();
    std::vector<double> smoothed(knots.size());
    const std::vector<uint32_t>& sizes = grid.GetGridSizes();
    std::vector<uint64_t> stride(n, 1);
    // The last channel runs fastest: grid sizes 9, 9, 9, 7 give strides 567, 63, 7, 1. They count
    // nodes, so the index into the knots still needs the factor m.
    for (uint32_t a = n; a-- > 1;) stride[a - 1] = stride[a] * sizes[a];
    std::vector<double> sum(m);
    for (uint64_t e = 0; e < grid.GetNumElements(); ++e) {
        const std::vector<uint32_t>& at = grid.GetNodeIndices(e);
        std::fill(sum.begin(), sum.end(), 0.0);
        for (uint32_t a = 0; a < n; ++a) {
            // At either end of a channel one neighbour is missing, so that channel contributes the
            // node's own value unchanged.
            const bool interior = at[a] > 0 && at[a] + 1 < sizes[a];
            for (uint32_t o = 0; o < m; ++o) {
                const double own = knots[e * m + o];
                // Weights of 1, 2, 1 along one channel, then the mean over the channels. With four
                // channels, a lone 0.04 among zeros becomes 0.02, and its direct neighbour inside
                // the grid gets 0.25 * 0.04 / 4 = 0.0025. The weights go by node, not by the
                // distance between levels.
                sum[o] += interior ? 0.25 * (knots[(e - stride[a]) * m + o] + 2.0 * own +
                                             knots[(e + stride[a]) * m + o])
                                   : own;
            }
        }
        for (uint32_t o = 0; o < m; ++o) smoothed[e * m + o] = sum[o] / n;
    }
    correction->SetKnotValues(smoothed);
}

qvCountedPointer<qvMDInterpolator> qvIterateCMYKDeviceLink::BuildRampEndCorrection(
    const std::vector<qvIterationPatch>& patches, const qvCountedPointer<qvMDInterpolator>& correction) {
    const uint32_t n = correction->GetGrid().GetNumChannels();
    const uint32_t m = correction->GetNumOutChannels();
    qvMDHermiteInterpolator* hermite = new qvMDHermiteInterpolator(n, m);
    qvCountedPointer<qvMDInterpolator> rampEnd(hermite);
    hermite->SetNoOvershoot(true);
    // Values are set at 0.9 and 0.95 on the single-channel ramps. The zero knots at 0.85 and 1
    // fence them in along the ramp, and those at 0.1 of the other channels fence them in sideways.
    const std::vector<double> positions{0.0, 0.1, 0.85, 0.9, 0.95, 1.0};
    for (uint32_t c = 0; c < n; ++c) rampEnd->SetChannelGridSpec(c, positions);
    rampEnd->SetKnotValues(std::vector<double>(rampEnd->GetGrid().GetNumElements() * m, 0.0));
    std::vector<double> point(n), q(m), knot(m);
    std::vector<uint32_t> nodes(n);
    for (uint32_t a = 0; a < n; ++a) {
        // Nodes 4 and 3 are the positions 0.95 and 0.9. A ramp step the patches do not hold keeps
        // the zero set above.
        for (uint32_t node : {4u, 3u}) {
            std::fill(point.begin(), point.end(), 0.0);
            std::fill(nodes.begin(), nodes.end(), 0u);
            point[a] = positions[node];
            nodes[a] = node;
            const qvIterationPatch* patch = IterationFindPatch(patches, point.data(), n);
            if (patch == nullptr) continue;
            correction->Interpolate(point, q);
            for (uint32_t o = 0; o < m; ++o) {
                const double delta = o < patch->m_DeviceDelta.GetNumChannels() ? patch->m_DeviceDelta[o] : 0.0;
                // Half of the remaining gap is added: a patch delta of 0.04 where the smoothed
                // correction yields 0.03 gives 0.005.
                knot[o] = 0.5 * (delta - q[o]);
            }
            rampEnd->SetKnotValue(nodes, knot);
        }
    }
    return rampEnd;
}

qvCountedPointer<qvICCLookupTableTag> qvIterateCMYKDeviceLink::ApplyCorrectionsToLut(
    const qvCountedPointer<qvICCLookupTableTag>& lut, const qvCountedPointer<qvMDInterpolator>& correction,
    const qvCountedPointer<qvMDInterpolator>& rampEndCorrection) const {
    if (lut.IsEmpty()) throw qvArgumentNullException("Invalid LUT tag", QV_HERE);
    if (correction.IsEmpty()) throw qvArgumentNullException("Invalid LUT", QV_HERE);
    // The rewrite goes into a clone, because the given table is needed again at the end for its
    // paper white values.
    qvCountedPointer<qvICCLookupTableTag> copy = qvCountedPointerCast<qvICCLookupTableTag>(lut->Clone());
    const qvICCLookupTableTag& given = *lut;
    const uint32_t nIn = correction->GetGrid().GetNumChannels();
    const uint32_t nOut = correction->GetNumOutChannels();

    // Inverse curves, once per call.
    std::vector<qv1DLinearInterpolator> inverseInput(nIn), inverseOutput(nOut);
    std::vector<qvCountedPointer<qv1DFunction>> output(nOut);
    // The table's nodes sit behind the input curves, while the corrections are defined over device
    // values, so node coordinates have to go back through the curves. With an input curve that
    // squares, the node at 0.25 belongs to the device value 0.5.
    for (uint32_t c = 0; c < nIn; ++c) {
        const qvCountedPointer<qv1DFunction> f =
            qvICCCurveFactory::CreateFunction(*given.GetInputCurve(static_cast<uint8_t>(c)));
        IterationInvertCurve(*f, inverseInput[c]);
    }
    // The output curves are needed both ways: forwards to turn a stored value into ink, where the
    // corrections are added, and backwards to store the sum.
    for (uint32_t o = 0; o < nOut; ++o) {
        output[o] = qvICCCurveFactory::CreateFunction(*given.GetOutputCurve(static_cast<uint8_t>(o)));
        IterationInvertCurve(*output[o], inverseOutput[o]);
    }

    const qvICCLookupTablePtr clut = copy->GetCLUT();
    qvGridIndices grid = clut->GetGridIndices();
    const uint32_t axes = grid.GetNumChannels();
    // d2 starts at zero and stays so without a ramp end correction, so the sum below needs no
    // separate case.
    std::vector<double> values(clut->GetNumOutputs()), in(nIn, 0.0), d1(nOut), d2(nOut, 0.0);
    std::vector<uint32_t> nodes(axes);
    qvMDInterpolator* rampEnd = rampEndCorrection.IsEmpty() ? nullptr : rampEndCorrection.Get();
    // The rewrite: every node's link output plus both corrections.
    for (uint64_t e = 0; e < grid.GetNumElements(); ++e) {
        const std::vector<uint32_t>& at = grid.GetNodeIndices(e);
        std::copy(at.begin(), at.end(), nodes.begin());
        const std::vector<double>& coords = grid.GetNodeCoordinates(e);
        clut->GetGridPointValues(nodes, values);
        for (uint32_t c = 0; c < nIn && c < axes; ++c) in[c] = inverseInput[c].Evaluate(coords[c]);
        correction->Interpolate(in.data(), d1.data());
        if (rampEnd != nullptr) rampEnd->Interpolate(in.data(), d2.data());
        for (uint32_t o = 0; o < nOut && o < values.size(); ++o) {
            // The sum is clamped before the inverse curve, whose samples stem from inputs between
            // 0 and 1: ink of 0.98 plus a correction of 0.03 is stored as full ink.
            const double w = std::clamp(output[o]->Evaluate(values[o]) + d1[o] + d2[o], 0.0, 1.0);
            values[o] = inverseOutput[o].Evaluate(w);
        }
        clut->SetGridPointValues(nodes, values);
    }

    // Paper white keeps the given table's values; under absolute
    // colorimetry the ink a correction put there is taken off the ramps.
    std::fill(nodes.begin(), nodes.end(), 0u);
    // The first node is paper white. Its corrected values come from the clone and its former ones
    // from the given table; both are read before the node is overwritten, since the ramp loop
    // below still needs the corrected ones.
    std::vector<double> corrected(values.size()), original(values.size());
    clut->GetGridPointValues(nodes, corrected);
    given.GetCLUT()->GetGridPointValues(nodes, original);
    const double newMax = *std::max_element(corrected.begin(), corrected.end());
    const double oldMax = *std::max_element(original.begin(), original.end());
    clut->SetGridPointValues(nodes, original);
    // Applies when the corrections put ink on paper that the given table left blank. The node is
    // then set to exactly zero, and the ramps are lowered to meet it, so that no jump remains
    // between paper and the first step.
    if (m_RenderingIntent == 3 && newMax > 1e-5 && oldMax < 1e-5) {
        std::fill(values.begin(), values.end(), 0.0);
        clut->SetGridPointValues(nodes, values);
        const std::vector<uint32_t>& sizes = grid.GetGridSizes();
        for (uint32_t a = 0; a < axes; ++a) {
            const uint32_t count = sizes[a];
            // An axis with a single node skips this loop, so count - 1 below is not zero.
            for (uint32_t i = 1; i < count; ++i) {
                std::fill(nodes.begin(), nodes.end(), 0u);
                nodes[a] = i;
                clut->GetGridPointValues(nodes, values);
                // The share taken off falls with the square of the distance from the solid: on an
                // axis of 17 nodes, node 8 has f = 0.5 and loses a quarter of the paper value,
                // 0.005 of 0.02, while node 16 loses nothing. Nodes off the single-channel axes
                // are not touched.
                const double f = 1.0 - static_cast<double>(i) / (count - 1);
                for (size_t o = 0; o < values.size(); ++o)
                    values[o] = std::clamp(values[o] - f * f * corrected[o], 0.0, 1.0);
                clut->SetGridPointValues(nodes, values);
            }
        }
    }
    return copy;
}
