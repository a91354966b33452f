// The ASCF builder's parameter groups by code: the report of one group of an
// existing model, and a new model with one group changed. Both work on the
// builder's private copy of the caller's model.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "ColorSpaces/qvDensity.h"
#include "CoordinateTransforms/qvCurveDeviceCoordTransformation.h"
#include "CoordinateTransforms/qvSubCoordTransformation.h"
#include "Curves/qvCurve.h"
#include "AscfModel/qvAscfModelBuilder.h"
#include "SpectralModels/qvSpectralReflectanceModelBuilder.h"
#include "ForwardModels/qvTransformedForwardModel.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"
#include "Utilities/qvUtility.h"

namespace {

// The code ranges decide who answers a request: 0x1000 to 0x1FFF goes to the ASCF model's own
// parameters, 0x2000 to 0x2FFF is handled in this builder, and 0x3000 upward goes to the spectral
// model builder. Codes below 0x1000 are refused both for a report and for a change.
enum : uint32_t {
    kAscfCodeModelFirst = 0x1000,
    kAscfCodeModelLast = 0x1FFF,
    kAscfCodeLaydown = 0x2000,
    kAscfCodeLaydownInverse = 0x2001,
    kAscfCodeUnreadable = 0x2002,
    kAscfCodeNames = 0x2003,
    kAscfCodeColours = 0x2004,
    kAscfCodeSolid = 0x2005,
    kAscfCodeAddSeparation = 0x2006,
    kAscfCodeDotGain = 0x2007,
    kAscfCodeMinDotTone = 0x2008,
    kAscfCodeDropSeparation = 0x2009,
    kAscfCodeScreen = 0x200A,
    kAscfCodePaperName = 0x200B,
    kAscfCodeBuilderLast = 0x2FFF,
    kAscfCodeSpectral = 0x3000,
};

// Upper limit on steps in both tone searches. At 0.001 a step the dot gain search could travel
// 1.0, more than its range from -0.25 to 0.4, so there the range ends the search first. The
// downward bump steps of 0.00002 cover at most 0.02.
constexpr uint32_t kAscfSearchSteps = 1000;

// A missing code reads as 0, which lies below the first range and is therefore refused by the
// callers.
uint32_t AscfCode(const qvDictionary& dictionary) {
    int32_t code = 0;
    if (dictionary.GetSInt32("ParameterCode", code) != 0) code = 0;
    return static_cast<uint32_t>(code);
}

// Lists the device channels still kept, in ascending order, so that position k is the k-th kept
// separation. Flags of true, false, true, true give 0, 2, 3.
std::vector<uint32_t> AscfKeptChannels(const std::vector<bool>& keep) {
    std::vector<uint32_t> kept;
    for (uint32_t c = 0; c < keep.size(); ++c) {
        if (keep[c]) kept.push_back(c);
    }
    return kept;
}

// The callers take the channel as a zero-based device channel. Model calls that count separations
// from 1, such as GetMinDot, therefore get channel + 1.
bool AscfKeptChannel(const qvDictionary& dictionary, const char* key, const std::vector<uint32_t>& kept,
                     uint32_t& channel) {
    return qvSpectralReflectanceModelBuilder::ReadKeptChannel(dictionary, key, kept, channel);
}

// The density standard under "DensityFilterType"; false when it is missing.
bool AscfDensityType(const qvDictionary& dictionary, qvDensityType& type) {
    int32_t value = 0;
    if (dictionary.GetSInt32("DensityFilterType", value) != 0) return false;
    type = static_cast<qvDensityType>(qvSpectralReflectanceModelBuilder::CheckDensityStandard(value));
    return true;
}

// The caller must have checked that v holds three values from first on. In the colour lists the
// paper starts at 0 and the k-th solid at 3 * k + 3.
qvLabTriple AscfLab(const std::vector<double>& v, size_t first) {
    qvLabTriple lab;
    lab.L = v[first];
    lab.a = v[first + 1];
    lab.b = v[first + 2];
    return lab;
}

// Both ends count as inside, and a NaN gives false, so a search that ends on NaN counts as failed.
bool AscfWithin(double x, double target, double tolerance) {
    return x >= target - tolerance && x <= target + tolerance;
}

}  // namespace

// Peels off at most two wrappers, the number CompleteModifiedModel can put around a model: the
// channel selection outside and the min-dot curves inside it. A null model, or one with something
// else at its core, gives null. The pointer refers into the given model and carries no ownership.
const qvAscfModel* qvAscfModelBuilder::FindAscfModel(const qvForwardModel* model) {
    for (int level = 0; level < 2 && model != nullptr; ++level) {
        const auto* transformed = dynamic_cast<const qvTransformedForwardModel*>(model);
        if (transformed == nullptr) break;
        model = transformed->GetForwardModel().Get();
    }
    return dynamic_cast<const qvAscfModel*>(model);
}

// The result has one flag for each separation of the model, so callers may index it by device
// channel. A stored list of another length, such as an empty one, counts as all kept.
std::vector<bool> qvAscfModelBuilder::KeptFlags() const {
    const std::vector<bool>& keep = m_Model->GetKeepDim();
    if (keep.size() == m_Model->GetNumSeps()) return keep;
    return std::vector<bool>(m_Model->GetNumSeps(), true);
}

// ---------------------------------------------------------------------------
// The report

bool qvAscfModelBuilder::GetParams(const qvCountedPointer<qvForwardModel>& model, qvDictionary& dictionary) {
    // The private copy is set up first, because the other overload reads m_Model. The space passed
    // on is that of the caller's outer model, so the names reported are those of the model the
    // caller handed in and not those of the ASCF model inside it.
    InitializeFromModel(model);
    return GetParams(model->m_DeviceSpace, dictionary);
}

bool qvAscfModelBuilder::GetParams(const qvDeviceSpace& space, qvDictionary& dictionary) {
    // This overload relies on a model set up earlier and throws when there is none.
    if (m_Model.IsEmpty()) throw qvArgumentNullException("invalid inForwardModel", QV_HERE);
    // The builders below get a clone, so the stored spectral model is not the object they work on.
    // A missing spectral model stays an empty pointer, which each case needing it turns into
    // false.
    const qvCountedPointer<qvSpectralReflectanceModel> spectral =
        m_Model->GetSpectralReflectanceModel().IsEmpty() ? qvCountedPointer<qvSpectralReflectanceModel>()
                                                         : m_Model->GetSpectralReflectanceModel()->Clone();
    const std::vector<bool> keep = KeptFlags();
    const std::vector<uint32_t> kept = AscfKeptChannels(keep);
    // The inverse of kept: device channel to position among the kept ones. With channels 0 and 2
    // kept of three, it holds 0, 0, 1. A dropped channel also holds 0, so the keep flag must be
    // tested before an entry is used.
    std::vector<uint32_t> keptIndex(keep.size(), 0);
    for (uint32_t k = 0; k < kept.size(); ++k) keptIndex[kept[k]] = k;
    const uint32_t n = m_Model->GetNumSeps();
    const uint32_t code = AscfCode(dictionary);

    if (code >= kAscfCodeModelFirst && code <= kAscfCodeModelLast) return m_Model->GetParams(dictionary);
    if (code >= kAscfCodeSpectral) {
        if (spectral.IsEmpty()) return false;
        qvSpectralReflectanceModelBuilder builder;
        builder.m_ProgressOwner = this;
        // The keep flags go along so that the spectral report follows the channels still kept.
        builder.m_ReportedChannels = keep;
        return builder.GetParametersByCode(spectral, dictionary);
    }
    if (code < kAscfCodeModelFirst || code == kAscfCodeUnreadable) return false;
    if (code > kAscfCodeBuilderLast) return false;

    switch (code) {
        case kAscfCodeLaydown:
        case kAscfCodeLaydownInverse: {
            if (spectral.IsEmpty()) return false;
            // Entry 0 of the laydown is a fixed 0, and the later entries are device channels
            // counted from 1. Dropped separations are left out and the rest renumbered: a laydown
            // of 0, 3, 1, 2 with the second separation dropped is reported as 0, 2, 1.
            const std::vector<uint32_t> laydown = spectral->GetLaydownIndexToDevCoordIndex();
            std::vector<uint32_t> order{0};
            for (uint32_t i = 1; i < laydown.size(); ++i) {
                const uint32_t d = laydown[i];
                if (d >= 1 && d <= n && keep[d - 1]) order.push_back(keptIndex[d - 1] + 1);
            }
            if (code == kAscfCodeLaydown) return dictionary.AddUInt32List("Parameters", order) == 0;
            // The inverse of the kept order: each kept separation's position
            // among the kept ones.
            std::vector<uint32_t> inverse(order.size(), 0);
            // An order of 0, 2, 3, 1 becomes 0, 3, 1, 2. Indexing by order[i] relies on each kept
            // separation standing once in the laydown, so that the values run from 1 to
            // order.size() - 1.
            for (uint32_t i = 1; i < order.size(); ++i) inverse[order[i]] = i;
            return dictionary.AddUInt32List("Parameters", inverse) == 0;
        }
        case kAscfCodeNames: {
            std::vector<std::string> names;
            for (uint32_t c = 0; c < space.GetNumChannels(); ++c) names.push_back(space.GetColorantName(c));
            return dictionary.AddStringList("Parameters", names) == 0;
        }
        case kAscfCodeColours: {
            if (spectral.IsEmpty()) return false;
            qvSpectralReflectanceModelBuilder builder;
            builder.m_ProgressOwner = this;
            qvLabTriple paper;
            std::vector<qvLabTriple> solids;
            if (!builder.ComputePaperAndSolidLabs(spectral, paper, solids)) return false;
            // Paper first, then L, a, b of each kept solid in channel order, so four kept
            // separations give 15 values. CreateModifiedModel takes the same layout back under
            // this code.
            std::vector<double> values{paper.L, paper.a, paper.b};
            for (uint32_t c : kept) {
                if (c >= solids.size()) return false;
                values.insert(values.end(), {solids[c].L, solids[c].a, solids[c].b});
            }
            return dictionary.AddDoubleList("Parameters", values, false) == 0;
        }
        case kAscfCodeDotGain:
        case kAscfCodeMinDotTone: {
            double v = 0.0;
            // The dot gain request carries its tone under the key that later takes the answer, so
            // it is read before anything is written. A missing tone counts as 0.
            if (code == kAscfCodeDotGain && dictionary.GetDouble("Parameters", v) != 0) v = 0.0;
            qvDensityType type = qvDensityStatusT;
            uint32_t c = 0;
            if (!AscfDensityType(dictionary, type) || !AscfKeptChannel(dictionary, "SepNum", kept, c)) return false;
            double answer = 0.0;
            if (code == kAscfCodeDotGain) {
                // The tone is a fraction and the dot area a percentage, so the gain is in
                // percentage points: a tone of 0.5 that measures 68 gives 18. The min-dot answer
                // below is the dot area itself, with nothing subtracted.
                answer = ComputeDensityDotArea(m_Model, v, type, c) - 100.0 * v;
            } else {
                answer = ComputeDensityDotArea(m_Model, m_Model->GetMinDot(c + 1), type, c);
            }
            // A dot area that is infinite or NaN makes the report fail and is not stored.
            return std::isfinite(answer) && dictionary.AddDouble("Parameters", answer, false) == 0;
        }
        case kAscfCodeScreen:
            return dictionary.AddDoubleList("Parameters", m_Model->ScreenAngles, false) == 0 &&
                   dictionary.AddDouble("Misregistration", m_Model->GetMisregistration(), false) == 0;
        case kAscfCodePaperName: return dictionary.AddString("Parameters", m_Model->GetPaperBaseName()) == 0;
        // The remaining codes of the builder's range, such as those for changing a solid or adding
        // and dropping a separation, have nothing to report. They succeed and leave the dictionary
        // as it was.
        default: return true;
    }
}

// ---------------------------------------------------------------------------
// Tone searches

bool qvAscfModelBuilder::AdjustDotGainToTarget(const qvCountedPointer<qvAscfModel>& model, double v, double target,
                                               int32_t densityType, uint32_t channel) {
    qvAscfModel& m = *model;
    const qvDensityType type = static_cast<qvDensityType>(densityType);
    // The flag stays false while the gain is being varied and is set to true again after the loop.
    // The loop ends by its break or its step limit, without a return, so a failed search passes
    // that line too.
    m.SetLinearSpaceInitialized(false);
    double x = ComputeDensityDotArea(model, v, type, channel) - 100.0 * v;
    double d = m.GetDotGain(channel + 1);
    for (uint32_t n = 0; n < kAscfSearchSteps; ++n) {
        // Tested before each step, so a gain that has just reached the edge of the range is still
        // judged by the tone it gave. The gain can end the search, but only x decides the result.
        if (AscfWithin(x, target, 0.2) || d <= -0.25 || d >= 0.4 || !std::isfinite(x)) break;
        // Steps by a fixed 0.001 towards the target, starting from the gain the model reports.
        // With a target of 18 and x at 15, a gain of 0.100 becomes 0.101. A search that fails
        // leaves the last gain tried in the model.
        d = m.GetDotGain(channel + 1) + (x < target - 0.2 ? 0.001 : -0.001);
        m.SetDotGain(d, channel + 1);
        x = ComputeDensityDotArea(model, v, type, channel) - 100.0 * v;
    }
    m.SetLinearSpaceInitialized(true);
    return AscfWithin(x, target, 0.2);
}

// Changes the min-dot bump of one separation until its min dot prints with the target dot area, in
// percent and within 0.2. It returns false when the search ends outside that band, and the last
// bump tried then stays in the model.
bool qvAscfModelBuilder::AdjustMinDotBumpToTarget(const qvCountedPointer<qvAscfModel>& model, double target,
                                                  int32_t densityType, uint32_t channel) {
    qvAscfModel& m = *model;
    const qvDensityType type = static_cast<qvDensityType>(densityType);
    m.SetLinearSpaceInitialized(false);
    const uint32_t sep = channel + 1;
    double x = ComputeDensityDotArea(model, m.GetMinDot(sep), type, channel);
    double b = m.GetMinDotBump(sep);
    // The search starts only from a bump between the min dot and 0.3. Outside that range nothing
    // is changed, and the result is false because x is still off target.
    if (!AscfWithin(x, target, 0.2) && m.GetMinDot(sep) <= b && b <= 0.3) {
        for (uint32_t n = 0; n < kAscfSearchSteps && std::isfinite(x); ++n) {
            // Upward steps are 100 times larger than downward ones. The search climbs quickly, and
            // an overshoot is taken back in small steps: undoing one step of 0.002 takes up to 100
            // steps of 0.00002.
            b = m.GetMinDotBump(sep) + (x < target - 0.2 ? 0.002 : -0.00002);
            m.SetMinDotBump(b, sep);
            x = ComputeDensityDotArea(model, m.GetMinDot(sep), type, channel);
            // The limits are checked after the step, so the bump can end just beyond them. The
            // return value depends on the tone alone.
            if (AscfWithin(x, target, 0.2) || m.GetMinDotBump(sep) < m.GetMinDot(sep) || b > 0.3) break;
        }
    }
    m.SetLinearSpaceInitialized(true);
    return AscfWithin(x, target, 0.2);
}

// ---------------------------------------------------------------------------
// The modified model

void qvAscfModelBuilder::ReseatSpectralModel(const qvCountedPointer<qvSpectralReflectanceModel>& copy) {
    // The new spectral model goes in first, so the transfer from the original works on a model
    // that already has it. Without an original the model keeps the parameters it has.
    m_Model->ReplaceSpectralReflectanceModel(copy);
    const qvCountedPointer<qvAscfModel> original = m_Model->GetOriginalAscf();
    if (!original.IsEmpty()) TransferModelParameters(original, m_Model);
}

// Wraps m_Model for the caller in up to two layers. An empty keep list means no channel selection
// at all. With selectAlways the selection is added even if every flag is set, while otherwise it
// is added only when a channel is dropped.
qvCountedPointer<qvForwardModel> qvAscfModelBuilder::CompleteModifiedModel(const std::vector<bool>& keep,
                                                                           bool selectAlways) {
    m_Discontinuous = m_Model->IsMinDotBumpActive();
    m_ResultModel = m_Model;
    if (m_Discontinuous) {
        // The curves are built before the model is switched to linear channel space, and the
        // wrapper then needs both: the curves in front and the model behind them expecting their
        // output.
        BuildChannelCurveTransformation();
        m_Model->SetUseLinearChannelSpace(true);
        m_ResultModel = qvCountedPointer<qvForwardModel>(new qvTransformedForwardModel(m_ChannelCurveTransformation, m_Model));
    }
    if (keep.empty() || (!selectAlways && std::all_of(keep.begin(), keep.end(), [](bool b) { return b; }))) {
        return m_ResultModel;
    }
    // The kept channels, each under its own colorant; the others fed 0.
    const qvDeviceSpace& full = m_Model->m_DeviceSpace;
    qvDeviceSpace sub(full, keep);
    const std::vector<uint32_t> kept = AscfKeptChannels(keep);
    for (uint32_t k = 0; k < kept.size(); ++k) {
        // A colorant that the smaller space does not accept makes the whole change fail with an
        // empty pointer.
        if (!sub.SetColorant(k, full.GetColorant(kept[k]), full.GetColorantName(kept[k]))) {
            return qvCountedPointer<qvForwardModel>();
        }
    }
    const qvDeviceCoordTransformationPtr selection(
        new qvSubCoordTransformation(sub, full, qvDeviceCoord(full.GetNumChannels())));
    // The selection must be the outermost layer. The caller's coordinates are first widened to all
    // channels, and the curves and the model behind them expect the full count.
    m_ResultModel = qvCountedPointer<qvForwardModel>(new qvTransformedForwardModel(selection, m_ResultModel));
    return m_ResultModel;
}

// Gives a spectral model with one solid replaced. The values are the Lab of the paper the solid
// was measured on, then the Lab of the solid. Fewer than six values throw, while a channel out of
// range or a failed computation gives an empty pointer.
qvCountedPointer<qvSpectralReflectanceModel> qvAscfModelBuilder::ChangeSolidColor(
    uint32_t channel, const qvCountedPointer<qvSpectralReflectanceModel>& model, const std::vector<double>& values) {
    if (values.size() < 6) throw qvArgumentInvalidException("A paper and a solid colour required", QV_HERE);
    // Done only when no original is stored yet, so a later colour change does not displace the one
    // from the first.
    if (m_Model->GetOriginalAscf().IsEmpty()) m_Model->SetOriginalAscf(qvCountedPointer<qvForwardModel>());
    qvSpectralReflectanceModelBuilder builder;
    builder.m_ProgressOwner = this;
    qvLabTriple paper;
    std::vector<qvLabTriple> solids;
    if (!builder.ComputePaperAndSolidLabs(model, paper, solids) || channel >= solids.size()) {
        return qvCountedPointer<qvSpectralReflectanceModel>();
    }
    const qvXYZ measuredPaper = m_LabConvert.ConvertLabtoXYZ(AscfLab(values, 0));
    const qvXYZ ownPaper = m_LabConvert.ConvertLabtoXYZ(paper);
    const qvXYZ solid = m_LabConvert.ConvertLabtoXYZ(AscfLab(values, 3));
    // The paper components are divisors below, so a measured paper with a zero in any of them is
    // refused.
    if (measuredPaper.x == 0.0 || measuredPaper.y == 0.0 || measuredPaper.z == 0.0) {
        return qvCountedPointer<qvSpectralReflectanceModel>();
    }
    // Carries the solid from the measured paper to the model's own by scaling each XYZ component
    // with the ratio of the two papers. A solid y of 20 on a paper of 90 becomes 20 * 80 / 90,
    // about 17.8, on a paper of 80. The model's own paper colour stays unchanged.
    const qvXYZ carried(solid.x * ownPaper.x / measuredPaper.x, solid.y * ownPaper.y / measuredPaper.y,
                        solid.z * ownPaper.z / measuredPaper.z);
    solids[channel] = m_LabConvert.ConvertXYZtoLab(carried);
    return builder.RebuildFromPaperAndSolidLabs(model, paper, solids);
}

// Here s counts from 0 among the separations still kept, not among all device channels. With flags
// true, false, true, true, an s of 1 drops device channel 2. An s past the last kept one drops
// nothing. The call replaces m_Model with a copy of the given model.
qvCountedPointer<qvForwardModel> qvAscfModelBuilder::RemoveSeparation(const qvCountedPointer<qvAscfModel>& model,
                                                                      uint32_t s) {
    InitializeFromModel(model);
    std::vector<bool> keep = KeptFlags();
    uint32_t count = 0;
    for (size_t c = 0; c < keep.size(); ++c) {
        if (!keep[c]) continue;
        if (count++ == s) {
            keep[c] = false;
            break;
        }
    }
    m_Model->SetKeepDim(keep);
    return CompleteModifiedModel(keep, true);
}

qvCountedPointer<qvForwardModel> qvAscfModelBuilder::CreateModifiedModel(const qvCountedPointer<qvForwardModel>& model,
                                                                         const qvDictionary& dictionary,
                                                                         qvProgressFunction* progress) {
    InitializeFromModel(model);
    return CreateModifiedModel(dictionary, progress);
}

// Works on the private copy set up earlier, and an empty pointer means the change was refused.
// Some codes alter m_Model before they can still fail, so after a refusal the copy need not be as
// it was.
qvCountedPointer<qvForwardModel> qvAscfModelBuilder::CreateModifiedModel(const qvDictionary& dictionary,
                                                                         qvProgressFunction* progress) {
    if (m_Model.IsEmpty()) throw qvArgumentNullException("invalid inForwardModel", QV_HERE);
    // The caller's progress function serves this call only.
    struct ProgressScope {
        qvAscfModelBuilder& builder;
        // Runs on every return and also when an exception leaves the call, so the builder does not
        // hold on to the caller's function afterwards.
        ~ProgressScope() { builder.m_ProgressFunction = nullptr; }
    } scope{*this};
    m_ProgressFunction = progress;
    m_Progress = 0.0;
    m_LastProgressClock = 0;
    m_ProgressTarget = 1.0;
    SetProgress(1.0);
    m_ProgressStart = 0.0;
    m_ProgressEnd = 100.0;
    SetProgress(0.0);

    const qvCountedPointer<qvForwardModel> refused;
    // A model that came behind its min-dot curves works in its own channel
    // space again; completion puts fresh curves in front.
    if (m_Model->GetUseLinearChannelSpace()) m_Model->SetUseLinearChannelSpace(false);
    const qvCountedPointer<qvSpectralReflectanceModel> stored = m_Model->GetSpectralReflectanceModel();
    if (stored.IsEmpty()) return refused;
    // The cases edit this clone, and the model keeps its stored spectral model until the changed
    // one is put in. A spectral model is required for every code, even those that do not touch it.
    const qvCountedPointer<qvSpectralReflectanceModel> spectral = stored->Clone();
    const uint32_t code = AscfCode(dictionary);
    const std::vector<bool> keep = KeptFlags();
    const std::vector<uint32_t> kept = AscfKeptChannels(keep);
    const uint32_t n = m_Model->GetNumSeps();

    // Shared ending of the cases that keep the same separations. Progress reaches its end only
    // when a model was really built. Cases that alter the set of separations must not use it,
    // because it works with the keep flags read above.
    const auto finish = [&]() {
        qvCountedPointer<qvForwardModel> result = CompleteModifiedModel(keep, false);
        if (!result.IsEmpty()) SetProgress(m_ProgressEnd);
        return result;
    };
    const auto reseated = [&]() {
        ReseatSpectralModel(spectral);
        return finish();
    };

    if (code < kAscfCodeModelFirst) return refused;
    if (code <= kAscfCodeModelLast) {
        // The min-dot list comes with one value per kept separation, or as
        // the report gives it, led by the paper's entry.
        qvDictionary settings(dictionary);
        const std::vector<double>* list = nullptr;
        if (code == kAscfCodeModelFirst && dictionary.GetDoubleList("Parameters", list) == 0 && list != nullptr) {
            if (list->size() == kept.size() + 1) {
                // With three kept separations, three values pass as they are, four lose their
                // first, and any other count is refused. The list is read from the caller's
                // dictionary while the changed one goes into the copy.
                settings.AddDoubleList("Parameters", std::vector<double>(list->begin() + 1, list->end()), false);
            } else if (list->size() != kept.size()) {
                return refused;
            }
        }
        if (!m_Model->SetParams(settings)) return refused;
        return finish();
    }
    if (code >= kAscfCodeSpectral) {
        qvSpectralReflectanceModelBuilder builder;
        builder.m_ProgressOwner = this;
        // Indices of this range are device channels.
        builder.m_ReportedChannels.assign(std::max<size_t>(builder.m_ReportedChannels.size(), n), true);
        if (!builder.SetParametersByCode(spectral, dictionary)) return refused;
        // The settings were changed in the clone itself, which now goes in directly. Unlike the
        // reseated cases, this one transfers no parameters from the original.
        m_Model->ReplaceSpectralReflectanceModel(spectral);
        return finish();
    }

    switch (code) {
        case kAscfCodeLaydown: {
            const std::vector<uint32_t>* order = nullptr;
            if (dictionary.GetUInt32List("Parameters", order) != 0 || order == nullptr) return refused;
            // 0, then a permutation of 1 to the kept count.
            const std::vector<uint32_t>& p = *order;
            if (p.size() != kept.size() + 1 || p[0] != 0) return refused;
            // With the length fixed, checking the range and refusing repeats is enough to prove a
            // permutation.
            std::vector<bool> seen(p.size(), false);
            for (size_t k = 1; k < p.size(); ++k) {
                if (p[k] < 1 || p[k] > kept.size() || seen[p[k]]) return refused;
                seen[p[k]] = true;
            }
            std::vector<uint32_t> laydown = spectral->GetLaydownIndexToDevCoordIndex();
            size_t k = 1;
            for (size_t i = 1; i < laydown.size(); ++i) {
                if (laydown[i] < 1 || laydown[i] > n || !keep[laydown[i] - 1]) continue;
                // Dropped separations keep their place in the laydown, and the places of the kept
                // ones are refilled in the new order. With 0, 1, 2, 3, the second separation
                // dropped and an order of 0, 2, 1, the result is 0, 3, 2, 1.
                laydown[i] = kept[p[k++] - 1] + 1;
            }
            spectral->SetLaydownIndexToDevCoordIndex(laydown);
            return reseated();
        }
        case kAscfCodeLaydownInverse: return refused;
        case kAscfCodeNames: {
            const std::vector<std::string>* names = nullptr;
            if (dictionary.GetStringList("Parameters", names) != 0 || names == nullptr) return refused;
            // Too few names are refused and surplus ones ignored. The k-th name goes to the k-th
            // kept separation, and dropped separations keep their names.
            if (names->size() < kept.size()) return refused;
            qvDeviceSpace space = spectral->GetDeviceSpace();
            for (size_t k = 0; k < kept.size(); ++k) {
                if (!space.SetColorant(kept[k], space.GetColorant(kept[k]), (*names)[k])) return refused;
            }
            // The spectral model takes the named space through its saved form.
            qvDictionary saved;
            spectral->Save(saved);
            qvDictionary savedSpace;
            space.Save(savedSpace);
            saved.RemoveItem("DeviceSpace");
            if (saved.AddDictionary("DeviceSpace", savedSpace) != 0) return refused;
            const qvCountedPointer<qvSpectralReflectanceModel> named(new qvSpectralReflectanceModel(saved));
            // The model and its spectral part both get the renamed space, so their colorant names
            // stay in agreement.
            m_Model->SetDeviceSpace(space);
            m_Model->ReplaceSpectralReflectanceModel(named);
            return finish();
        }
        case kAscfCodeColours:
        case kAscfCodeSolid:
        case kAscfCodeAddSeparation: {
            const std::vector<double>* values = nullptr;
            if (dictionary.GetDoubleList("Parameters", values) != 0 || values == nullptr) return refused;
            // All colours means the paper and each kept solid, so 15 values for four kept
            // separations. The other two codes take six: the paper's Lab, then that of the solid.
            const size_t needed = code == kAscfCodeColours ? 3 * kept.size() + 3 : 6;
            if (values->size() != needed || !qvAllFinite(*values)) return refused;
            const std::vector<double>& v = *values;
            if (code == kAscfCodeColours) {
                if (m_Model->GetOriginalAscf().IsEmpty()) m_Model->SetOriginalAscf(qvCountedPointer<qvForwardModel>());
                qvSpectralReflectanceModelBuilder builder;
                builder.m_ProgressOwner = this;
                qvLabTriple paper;
                std::vector<qvLabTriple> solids;
                if (!builder.ComputePaperAndSolidLabs(spectral, paper, solids)) return refused;
                paper = AscfLab(v, 0);
                // The solids were computed for the whole model first, so dropped separations keep
                // their own colours and only the kept ones are overwritten.
                for (size_t k = 0; k < kept.size(); ++k) solids[kept[k]] = AscfLab(v, 3 * k + 3);
                ReseatSpectralModel(builder.RebuildFromPaperAndSolidLabs(spectral, paper, solids));
                return finish();
            }
            if (code == kAscfCodeSolid) {
                uint32_t c = 0;
                if (!AscfKeptChannel(dictionary, "SepNum", kept, c)) return refused;
                const qvCountedPointer<qvSpectralReflectanceModel> changed = ChangeSolidColor(c, spectral, v);
                if (changed.IsEmpty()) return refused;
                ReseatSpectralModel(changed);
                return finish();
            }
            // A further separation needs every separation kept, and the
            // dot-gain grids end at seven separations.
            if (kept.size() != n || n + 1 > qvAscfModel::kMaxGridSeparations) return refused;
            if (m_Model->GetOriginalAscf().IsEmpty()) m_Model->SetOriginalAscf(qvCountedPointer<qvForwardModel>());
            qvSpectralReflectanceModelBuilder builder;
            builder.m_ProgressOwner = this;
            // The list has the paper first, but this call takes the solid first and the paper
            // second.
            const qvCountedPointer<qvSpectralReflectanceModel> added =
                builder.AddSeparation(spectral, AscfLab(v, 3), AscfLab(v, 0));
            const qvCountedPointer<qvAscfModel> grown(new qvAscfModel(n + 1, qvDeviceSpace(n + 1)));
            grown->SetSpectralReflectanceModel(added);
            grown->SetOriginalAscf(qvCountedPointer<qvForwardModel>(m_Model->GetOriginalAscf()));
            // The grown model needs its spectral model and its original in place before the
            // transfer, which reads that original.
            TransferModelParameters(grown->GetOriginalAscf(), grown);
            m_Model = grown;
            // The keep flags read at the start are one entry short for the grown model. An empty
            // list is passed instead, so no channel selection is added.
            qvCountedPointer<qvForwardModel> result = CompleteModifiedModel(std::vector<bool>(), false);
            if (!result.IsEmpty()) SetProgress(m_ProgressEnd);
            return result;
        }
        case kAscfCodeDotGain: {
            const std::vector<double>* values = nullptr;
            qvDensityType type = qvDensityStatusT;
            uint32_t c = 0;
            if (dictionary.GetDoubleList("Parameters", values) != 0 || values == nullptr || values->size() < 2) {
                return refused;
            }
            if (!AscfDensityType(dictionary, type) || !AscfKeptChannel(dictionary, "SepNum", kept, c)) return refused;
            // The first value is the tone as a fraction, the second the wanted gain in percentage
            // points.
            if (!AdjustDotGainToTarget(m_Model, (*values)[0], (*values)[1], type, c)) return refused;
            return finish();
        }
        case kAscfCodeMinDotTone: {
            double target = 0.0;
            qvDensityType type = qvDensityStatusT;
            uint32_t c = 0;
            if (dictionary.GetDouble("Parameters", target) != 0) return refused;
            if (!AscfDensityType(dictionary, type) || !AscfKeptChannel(dictionary, "SepNum", kept, c)) return refused;
            if (!AdjustMinDotBumpToTarget(m_Model, target, type, c)) return refused;
            return finish();
        }
        case kAscfCodeDropSeparation: {
            int32_t s = 0;
            if (dictionary.GetSInt32("SepNum", s) != 0) return refused;
            const qvCountedPointer<qvForwardModel> clone = m_Model->Clone();
            // RemoveSeparation sets m_Model up anew from its argument, so it gets a separate copy
            // and not m_Model itself. The cast to a reference throws if the clone holds no ASCF
            // model.
            const qvCountedPointer<qvAscfModel> ascf(
                new qvAscfModel(dynamic_cast<const qvAscfModel&>(*GetAscfModel(clone))));
            qvCountedPointer<qvForwardModel> result = RemoveSeparation(ascf, static_cast<uint32_t>(s));
            if (!result.IsEmpty()) SetProgress(m_ProgressEnd);
            return result;
        }
        case kAscfCodeScreen: {
            const std::vector<double>* angles = nullptr;
            double misregistration = 0.0;
            if (dictionary.GetDoubleList("Parameters", angles) != 0 || angles == nullptr) return refused;
            if (dictionary.GetDouble("Misregistration", misregistration) != 0) return refused;
            // One angle for index 0 and one for each separation, dropped ones included, so the
            // count follows n and not the kept separations. Everything is checked before the first
            // angle is set, so a refusal here leaves the screen settings as they were.
            if (angles->size() != size_t{n} + 1 || !qvAllFinite(*angles) || !std::isfinite(misregistration)) {
                return refused;
            }
            for (uint32_t s = 0; s <= n; ++s) m_Model->SetScreenAngle((*angles)[s], s);
            m_Model->SetMisregistration(misregistration);
            return finish();
        }
        case kAscfCodePaperName: {
            std::string name;
            // The new name comes under its own key, while the report gives it under "Parameters".
            // A missing name clears the stored one.
            if (dictionary.GetString("PaperBaseName", name) != 0) name.clear();
            m_Model->PaperBaseName = name;
            return finish();
        }
        // The other codes of the builder's range change nothing in the spectral model. They put
        // the clone in, take the parameters over from an original if there is one, and complete
        // the model.
        default: return reseated();
    }
}
