/*
 * Turns a printer's forward model into the AToB, BToA, gamut and text tags of an ICC profile.
 * Initialize has to run before Build: it saves the caller's models, which Build puts back near its
 * end, and wraps the working ones in the ink curves. Build makes the gamut mappings first and the
 * tables from them. A separated BToA grid passes through separation, refinement, the
 * extended-range stage, the ink limit, smoothing and the inverse curves, in that order.
 * m_TableIntent tells these steps which table they serve, and the visually corrected node colours
 * are shared between the tables of one build.
 */
#include "ProfileBuilders/qvPrinterProfileBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "ChartData/qvChartData.h"
#include "ChartReaders/qvCGATSReader.h"
#include "Connectors/qvAbsoluteToRelativeConnector.h"
#include "CoordinateTransforms/qvCurveDeviceCoordTransformation.h"
#include "ForwardModels/qvContinuousForwardModel.h"
#include "ForwardModels/qvLutAtoBForwardModel.h"
#include "ForwardModels/qvTransformedForwardModel.h"
#include "ICC/qvICCCurveTags.h"
#include "ICCSupport/qvICCCurveFactory.h"
#include "Interpolation/qvLutBtoAInterpolator.h"
#include "ProfileBuilders/qvExtendedRangeProcessing.h"
#include "ProfileBuilders/qvModifyProfileNeutralToKOnly.h"
#include "ICC/qvICCLutABTags.h"
#include "ICC/qvICCLutTags.h"
#include "ICC/qvICCTextTags.h"
#include "GamutMapping/qvGamutMappingBuilder.h"
#include "Interpolation/qvGridIndices.h"
#include "Separators/qvLutBtoASeparator.h"
#include "Utilities/qvException.h"
#include "Utilities/qvLogger.h"

namespace {

// SetParameters handles these keys itself and strips them from the copy that goes to the base
// class. RestrictedGamutSurface and DiscontinuityRemovalMethod are not listed, so the base sees
// them as well.
const char* const kPrinterBuilderKeys[] = {"AToBOnly",           "BuildPerceptualA2B",   "BuildSaturationA2B",
                                           "BuildPerceptualB2A", "BuildColorimetricB2A", "BuildSaturationB2A",
                                           "BuildGamutTag"};

// A 0/1 switch: true when the key holds a signed 32-bit 0 or 1.
bool PrinterBuilderSwitch(const qvDictionary& options, const char* key, bool& value) {
    int32_t v = 0;
    // A result of 0 means the key was read. On a failed read or a value such as 2 the output stays
    // untouched, so the member passed in keeps its earlier setting.
    if (options.GetSInt32(key, v) != 0 || (v != 0 && v != 1)) return false;
    value = v == 1;
    return true;
}

// Build's shares of the progress range that it starts with, [low, low + width].
class PrinterBuilderShares {
public:
    // Copies the range at construction, because Enter and Set overwrite m_RangeStart and
    // m_RangeEnd on the shared progress object. The pointer is dereferenced here and must not be
    // empty.
    explicit PrinterBuilderShares(const qvProgressFunctionPtr& progress)
        : progress_(progress), low_(progress->m_RangeStart), width_(progress->m_RangeEnd - progress->m_RangeStart),
          high_(progress->m_RangeEnd) {}
    // The next share, from the current end to a / 100 of the width.
    void Enter(double b) {
        // The argument is a percentage of the starting width, not of the whole scale: with a
        // starting range of 50..100, Enter(10) ends the share at 55. Each share starts where the
        // last one ended, so successive arguments have to rise.
        qvProgressFunction& p = *progress_;
        p.m_RangeStart = std::clamp(p.m_RangeEnd, 0.0, 100.0);
        p.m_RangeEnd = std::clamp(low_ + b / 100.0 * width_, 0.0, 100.0);
    }
    // Takes absolute progress values, unlike Enter, so callers compute them from Low and Width.
    void Set(double a, double b) {
        progress_->m_RangeStart = std::clamp(a, 0.0, 100.0);
        progress_->m_RangeEnd = std::clamp(b, 0.0, 100.0);
    }
    void ReportEnd() { progress_->Update(progress_->m_RangeEnd); }
    void ReportStart() { progress_->Update(progress_->m_RangeStart); }
    double Low() const { return low_; }
    double Width() const { return width_; }
    double High() const { return high_; }

private:
    qvProgressFunctionPtr progress_;
    double low_, width_, high_;
};


// The extended-range encoding's output curve: k -> clamp((255 k / 4080 - 25) / 205, 0, 1).
std::vector<double> PrinterBuilderExtendedCurve() {
    std::vector<double> curve(4081);
    // 255 k / 4080 is k / 16, so the corners fall exactly on samples: the curve is 0 up to k = 400
    // (level 25) and 1 from k = 3680 (level 230). Stored positions 0..1 thus cover values from
    // -25/205 to 230/205, about -0.122 to 1.122, and what lies outside 0..1 is clipped.
    // FoldInverseCurvesIntoB2A searches for these exact 0 and 1 samples.
    for (uint32_t k = 0; k < 4081; ++k)
        curve[k] = std::clamp((255.0 * k / 4080.0 - 25.0) / 205.0, 0.0, 1.0);
    return curve;
}

// A table interpolates its stored values and its extended output curves
// then clip each channel to 0..1, so a channel stored past 1 (full ink
// near its node) counts in full between nodes: the sum of a point's clipped
// values is at most the largest sum of a node's positive stored values.
// Each node whose positive values pass the limit gives up the excess above
// full ink that the limit has no room for, then what the encoding's
// rounding to full ink added; a node whose separation passes the limit is
// left as it is.
void PrinterBuilderLimitBetweenNodes(std::vector<double>& grid, uint32_t nOut, double limit) {
    // Clipped channels add up to nOut at most, so a limit at or above nOut cannot be passed. The
    // negated test also returns for a limit that is not a number.
    if (nOut < 2 || !(limit < nOut)) return;
    for (size_t o = 0; o + nOut <= grid.size(); o += nOut) {
        double positive = 0.0, excess = 0.0;
        for (uint32_t c = 0; c < nOut; ++c) {
            positive += std::max(grid[o + c], 0.0);
            excess += std::max(grid[o + c] - 1.0, 0.0);
        }
        if (!(positive > limit)) continue;
        // The share of the overshoot that may stay. With values 1.03, 1.03, 1.03, 0.5 and a limit
        // of 3.56, positive is 3.59 and excess 0.09, so keep is 1 - 0.03 / 0.09 = 2/3; the three
        // channels become 1.02 and the sum is 3.56.
        const double keep = excess > 0.0 ? std::max(0.0, 1.0 - (positive - limit) / excess) : 1.0;
        double over = positive - limit;
        for (uint32_t c = 0; c < nOut; ++c) {
            double& v = grid[o + c];
            if (v > 1.0) {
                over -= (v - 1.0) * (1.0 - keep);
                v = 1.0 + (v - 1.0) * keep;
            }
        }
        // Full ink that the encoding rounded up from just below it gives
        // back what the limit still lacks.
        for (uint32_t c = 0; c < nOut && over > 0.0; ++c) {
            // Three channels separated at 0.9993 are stored as 1.03. With a limit of 2.998 the
            // loop above brings them to 1 and leaves 0.002 over; the first two then drop to 0.999
            // and the sum is 2.998. The cut stops at 0.999, the threshold above which
            // EncodeSeparatedNode rounds up.
            double& v = grid[o + c];
            if (v >= 0.999 && v <= 1.0) {
                const double cut = std::min(v - 0.999, over);
                v -= cut;
                over -= cut;
            }
        }
    }
}

double PrinterBuilderDistance(const qvLabTriple& p, const qvLabTriple& q) {
    return std::sqrt((p.L - q.L) * (p.L - q.L) + (p.a - q.a) * (p.a - q.a) + (p.b - q.b) * (p.b - q.b));
}

}  // namespace

qvPrinterProfileBuilder::qvPrinterProfileBuilder() {
    m_Description = "printer.icc";
    m_Header.SetDeviceClass(qvICCSignature("prtr"));
    // Intent 0 is perceptual in the ICC numbering, which m_TableIntent follows too: 1 is
    // colorimetric and 2 is saturation.
    m_Header.SetRenderingIntent(0);
}

qvPrinterProfileBuilder::~qvPrinterProfileBuilder() = default;

// AToBOnly is read before the single switches, so a switch given along with it wins: AToBOnly = 1
// with BuildPerceptualA2B = 1 still builds the perceptual AToB table. AToBOnly = 0 changes
// nothing.
void qvPrinterProfileBuilder::SetParameters(const qvDictionary& options) {
    int32_t value = 0;
    if (options.GetSInt32("RestrictedGamutSurface", value) == 0 && (value == 0 || value == 1)) {
        m_RestrictedGamutSurface = value == 1;
        // The whole option set is kept, because Build hands it to the BToA gamut mapper together
        // with the switch.
        m_RestrictedGamutParameters = qvCountedPointer<qvDictionary>(new qvDictionary(options));
    }
    if (options.GetSInt32("AToBOnly", value) == 0 && value == 1) {
        m_BuildPerceptualA2B = m_BuildSaturationA2B = false;
        m_BuildPerceptualB2A = m_BuildColorimetricB2A = m_BuildSaturationB2A = false;
        m_BuildGamutTag = false;
    }
    if (options.GetSInt32("DiscontinuityRemovalMethod", value) == 0 && (value == 0 || value == 1))
        m_DiscontinuityRemovalMethod = static_cast<uint32_t>(value);
    PrinterBuilderSwitch(options, "BuildPerceptualA2B", m_BuildPerceptualA2B);
    PrinterBuilderSwitch(options, "BuildSaturationA2B", m_BuildSaturationA2B);
    PrinterBuilderSwitch(options, "BuildPerceptualB2A", m_BuildPerceptualB2A);
    PrinterBuilderSwitch(options, "BuildColorimetricB2A", m_BuildColorimetricB2A);
    PrinterBuilderSwitch(options, "BuildSaturationB2A", m_BuildSaturationB2A);
    PrinterBuilderSwitch(options, "BuildGamutTag", m_BuildGamutTag);

    // The caller's dictionary is const, so the handled keys are removed from a copy.
    qvDictionary rest(options);
    for (const char* key : kPrinterBuilderKeys) rest.RemoveItem(key);
    qvDeviceProfileBuilder::SetParameters(rest);
}

void qvPrinterProfileBuilder::Initialize(const qvProgressFunctionPtr& progress) {
    // Saved before anything below replaces the two members; Build restores the models from these
    // copies.
    m_SavedForwardModel = m_ForwardModel;
    m_SavedSeparationModel = m_SeparationModel;
    qvDeviceProfileBuilder::Initialize(progress);
    m_Header.SetPCS(qvICCSignature("Lab "));

    const uint32_t n = m_ForwardModel->GetNumChannels();
    // A curve list whose length differs from the channel count is passed over here, and the models
    // stay without the curves.
    if (!m_InverseCurves.empty() && m_InverseCurves.size() == n) {
        const qvDeviceCoordTransformationPtr transform(
            new qvCurveDeviceCoordTransformation(m_ForwardModel->m_DeviceSpace, m_InverseCurves));
        bool continuous = true;
        // A curve whose x1 is not 0 counts as one with a jump, here and in both folding methods.
        // One such curve is enough to keep the forward model without the curves, while the gamut
        // definition model takes them in either case.
        for (const qvCountedPointer<qvCurve>& curve : m_InverseCurves) continuous = continuous && curve->x1 == 0.0;
        // Held apart because SetForwardModel on the next line may replace m_ForwardModel; building
        // the second model from the member would then apply the curves twice.
        const qvForwardModelPtr untransformed = m_ForwardModel;
        if (continuous) SetForwardModel(qvForwardModelPtr(new qvTransformedForwardModel(transform, untransformed)));
        SetGamutDefinitionModel(qvForwardModelPtr(new qvTransformedForwardModel(transform, untransformed)));
        qvForwardModelPtr wrapped;
        qvCreateContinuousForwardModel(m_SeparationModel, wrapped, m_DiscontinuityRemovalMethod);
        // An empty result means there is no continuous replacement, and the transformed model set
        // just above stays.
        if (!wrapped.IsEmpty()) SetGamutDefinitionModel(wrapped);
    }

    const bool anyB2A = m_BuildPerceptualB2A || m_BuildColorimetricB2A || m_BuildSaturationB2A;
    // Without a separation model the forward model serves as one. BToA tables prefer its
    // continuous version where there is one, while an AToB-only build takes the model as it is.
    if (m_SeparationModel.IsEmpty()) {
        if (anyB2A) {
            qvForwardModelPtr wrapped;
            qvCreateContinuousForwardModel(m_ForwardModel, wrapped, m_DiscontinuityRemovalMethod);
            SetGamutDefinitionModel(wrapped.IsEmpty() ? m_ForwardModel : wrapped);
        } else {
            SetGamutDefinitionModel(m_ForwardModel);
        }
    }

    if (m_ForwardModel->m_DiscontinuityType == 2)
        throw qvNotSupportedException("Printer profile creation of a non-planar discontinuous forward model",
                                      QV_HERE);
    // A type 1 model gets through when neither a BToA table nor a perceptual or saturation AToB
    // table is asked for; Build then samples its curves with CreateDiscontinuousDDECurve.
    if ((anyB2A || m_BuildPerceptualA2B || m_BuildSaturationA2B) && m_SeparationModel->m_DiscontinuityType == 1)
        throw qvNotSupportedException("Printer profile creation with discontinuity only supports AToB1 tables",
                                      QV_HERE);
}

// Build makes a mapping when its member is empty, so these three are dropped here; left in place
// they would serve the next build, whatever its model.
void qvPrinterProfileBuilder::Finish(const qvProgressFunctionPtr& progress) {
    qvDeviceProfileBuilder::Finish(progress);
    ForgetCorrectedNodes();
    m_PerceptualMapping.Reset();
    m_ColorimetricMapping.Reset();
    m_SaturationMapping.Reset();
}

// Puts the ink curves in front of the table, so that the profile accepts device values from before
// the curves while its grid stays as sampled. The table is left as it is when the curve count
// differs from its inputs or when one curve has a jump.
void qvPrinterProfileBuilder::FoldCurvesIntoInputCurves(const qvICCLookupTableTagPtr& table) {
    if (table.IsEmpty()) throw qvArgumentNullException("Table not specified", QV_HERE);
    const uint32_t n = table->GetNumInputs();
    if (n == 0 || n != m_ForwardCurves.size()) return;
    for (const qvCountedPointer<qvCurve>& curve : m_ForwardCurves)
        if (curve->x1 != 0.0) return;
    for (uint32_t i = 0; i < n; ++i) {
        const qvICCCurveFunctionTagPtr old = table->GetInputCurve(static_cast<uint8_t>(i));
        if (old.IsEmpty()) throw qvArgumentNullException("Table without input curves", QV_HERE);
        const qvICCCurveTagPtr sampled = qvCountedPointerCast<qvICCCurveTag>(old);
        // A sampled curve keeps its own spacing, for example the 4081 points used for models with
        // jumps. Another kind of curve has no points to count and is sampled at 256.
        const uint32_t s = sampled.IsEmpty() ? 256u : sampled->GetPointCount();
        // An identity or gamma 'curv' has no spacing to keep: it becomes 256 samples.
        const uint32_t count = s < 2 ? 256u : s;
        std::vector<double> samples(count);
        const qvCurve& forward = *m_ForwardCurves[i];
        for (uint32_t j = 0; j < count; ++j) {
            const double x = j / (count - 1.0);
            // The forward curve runs first and the table's old curve second: if the forward curve
            // gives 0.6 at x = 0.5, the new sample at 0.5 is the old curve's value at 0.6.
            samples[j] = old->Evaluate(forward.Evaluate(x));
        }
        table->SetInputCurve(i, qvICCCurveTag::Create(samples));
    }
}

// ---- BToA tables

qvICCTagPtr qvPrinterProfileBuilder::BuildB2A(const qvCountedPointer<qvGamutMapping>& mapping,
                                              const qvCountedPointer<qvSeparator>& separator,
                                              const qvProgressFunctionPtr& progress, bool& smoothTable,
                                              bool& fullSizePlaceholder) {
    // Makes one of three tables. With a separator it is the real table, on m_B2AGridPoints nodes
    // per axis. Without one it is a placeholder, of the same size when fullSizePlaceholder is set
    // and of 3 nodes per axis otherwise.
    const uint32_t version = m_Header.GetVersion();
    const bool v4 = version >= 0x04000000u;
    const bool separating = !separator.IsEmpty();
    const uint16_t outputEntries = separating ? 4081 : 2;
    if (m_Header.GetPCS() != qvICCSignature("Lab "))
        throw qvArgumentInvalidException("Printer profile creation only supports Lab PCS", QV_HERE);
    uint32_t G = 3;
    if (separating || fullSizePlaceholder) {
        G = m_B2AGridPoints;
        // An odd count gives a middle index, which the steps below treat as the neutral axis: with
        // G = 33, mid is 16 and has 16 nodes on either side. The upper bound of 255 fits the 8-bit
        // count passed to the tag.
        if (G % 2 == 0) throw qvArgumentInvalidException("B2A must have an odd number of grid points", QV_HERE);
        if (G < 3 || G > 255) throw qvArgumentOutOfRangeException("Invalid number of grid points", QV_HERE);
    }

    qvProgressFunctionPtr P = progress;
    if (P.IsEmpty()) P = qvProgressFunctionPtr(new qvProgressFunction());
    const double lo = P->m_RangeStart, hi = P->m_RangeEnd;
    P->Update(lo);
    if (m_SeparationModel.IsEmpty()) throw qvNullPointerException("Separation model not specified", QV_HERE);
    const uint32_t nIn = m_SeparationModel->m_ConnectSpace.GetNumChannels();
    const uint32_t nOut = m_SeparationModel->GetNumChannels();
    if (nIn != 3 || nOut < 1 || nOut > 15)
        throw qvArgumentInvalidException("Unsupported channel counts for a BToA table", QV_HERE);
    std::vector<qv1DLinearInterpolator> shapers, inverses;
    // The two sets belong together: the shapers become the tag's input curves, and the inverses
    // tell which Lab colour a grid position stands for. Changing one set alone would put the
    // separated colours at the wrong nodes.
    CreateLabShaperCurves(version, shapers, inverses);
    // In the older 16-bit Lab encoding L* 100 is code 65280, not 65535, so the top of the scale
    // stands for L* 100.39. With the same factor code 32768 gives a* and b* exactly 0. Version 4
    // uses the full range.
    const double scale = v4 ? 1.0 : 65535.0 / 65280.0;
    const std::vector<double> s{100.0 * scale, 255.0 * scale, 255.0 * scale};

    qvICCLookupTableTagPtr tag;
    if (!v4) {
        const uint16_t inputEntries = static_cast<uint16_t>(shapers[0].GetNumKnots());
        tag = qvICCLut16Tag::Create(static_cast<uint8_t>(nIn), static_cast<uint8_t>(nOut),
                                    static_cast<uint8_t>(G), inputEntries, outputEntries);
    } else {
        tag = qvICCLutBtoATag::Create(static_cast<uint8_t>(nIn), static_cast<uint8_t>(nOut));
    }
    for (uint32_t i = 0; i < nIn; ++i) tag->SetInputCurve(i, qvICCCurveTag::Create(shapers[i].GetYArray()));
    if (separating) {
        // These curves clip what the grid stores outside 0..1, which lets a node hold a little
        // less than no ink or more than full ink.
        const std::vector<double> curve = PrinterBuilderExtendedCurve();
        for (uint32_t c = 0; c < nOut; ++c) tag->SetOutputCurve(c, qvICCCurveTag::Create(curve));
    } else {
        const qvICCCurveTagPtr identity = qvICCCurveTag::Create(std::vector<double>{0.0, 1.0});
        for (uint32_t c = 0; c < nOut; ++c) tag->SetOutputCurve(c, identity);
    }

    qvICCLookupTablePtr table = qvICCLookupTable::Create(static_cast<uint8_t>(nIn), static_cast<uint8_t>(nOut),
                                                         static_cast<uint8_t>(G), 2);
    const uint64_t nodes = uint64_t(G) * G * G;
    std::vector<double> grid(nodes * nOut, 0.0);
    std::vector<bool> outOfGamut(nodes, false);
    std::vector<qvLabTriple> colours, targets;
    std::vector<bool> mapped;
    const uint32_t mid = (G - 1) / 2;
    // L* varies slowest and b* fastest, the order in which ComputeB2AGrid splits its running
    // index. With G = 33 the white node is (32 * 33 + 16) * 33 + 16 = 35392.
    const auto node = [G](uint32_t L, uint32_t a, uint32_t b) { return (uint64_t(L) * G + a) * G + b; };
    bool extendedRange = true;
    if (!separating || m_DeviceBounds.IsEmpty()) {
        if (fullSizePlaceholder) {
            extendedRange = false;
            if (nOut >= 4) {
                // Black gets half of the first three inks and the whole fourth; the other nodes
                // stay at zero. Lab black is the colour ComputeBlackScale looks up in the profile,
                // so a perceptual AToB table built without its BToA table has a black to read.
                double* black = &grid[node(0, mid, mid) * nOut];
                black[0] = black[1] = black[2] = 0.5;
                black[3] = 1.0;
            }
        }
    } else {
        ComputeB2AGrid(mapping, separator, P, lo, hi, G, nOut, s, inverses, grid, outOfGamut, colours, targets,
                       mapped);
        // Refinement comes before the white and neutral rules below, so those rules decide the
        // final values at their nodes.
        RefineB2AGrid(separator, G, nOut, colours, targets, mapped, grid);
    }
    // A model that prints its white with full ink (a grey whose 0 is black):
    // white prints full ink, the node below it at least none.
    bool inkWhite = separating && !m_DeviceBounds.IsEmpty();
    // EncodeSeparatedNode stores full ink as 1.03, so a value above 1 marks a channel that was
    // rounded up. A white separated at 0.9995 in each channel passes; a single channel at 0.9985
    // is enough to make this false.
    for (uint32_t c = 0; c < nOut && inkWhite; ++c) inkWhite = grid[node(G - 1, mid, mid) * nOut + c] > 1.0;
    if (extendedRange && inkWhite) {
        double* white = &grid[node(G - 1, mid, mid) * nOut];
        for (uint32_t c = 0; c < nOut; ++c) white[c] = 1.001;
        double* below = &grid[node(G - 2, mid, mid) * nOut];
        for (uint32_t c = 0; c < nOut; ++c) below[c] = std::min(std::max(below[c], 0.0), 1.001);
    } else if (extendedRange) {
        // The light end: white prints nothing, the node below it at most 1.
        double* white = &grid[node(G - 1, mid, mid) * nOut];
        // Just under zero, so white is free of ink but the ink starts soon after it. Between a
        // node at -0.03 and one at 0.1 the first 23 percent of the step would print nothing; from
        // -0.001 it is 1 percent.
        for (uint32_t c = 0; c < nOut; ++c) white[c] = -0.001;
        double* below = &grid[node(G - 2, mid, mid) * nOut];
        for (uint32_t c = 0; c < nOut; ++c) below[c] = std::max(std::min(below[c], 1.0), -0.001);
    }
    if (extendedRange && separating) {
        {
            qvExtendedRangeProcessing stage(G, nOut, s, shapers, inverses, outOfGamut, m_VisualCorrection, separator);
            // The stage needs a gamut before Process may run. A colorimetric table takes it from
            // its own mapping; perceptual and saturation tables take the colorimetric surface
            // moved through the inverse mapping. Without that inverse mapping the stage is skipped
            // and the grid goes on unchanged.
            bool ready = false;
            if (m_TableIntent == 1 || m_TableIntent == 3) {
                ready = stage.SetGamutFromMapping(mapping);
            } else if (m_TableIntent == 0 && !m_InversePerceptualMapping.IsEmpty()) {
                ready = stage.SetGamutFromMappedSurface(m_ColorimetricMapping, m_InversePerceptualMapping);
            } else if (m_TableIntent == 2 && !m_InverseSaturationMapping.IsEmpty()) {
                ready = stage.SetGamutFromMappedSurface(m_ColorimetricMapping, m_InverseSaturationMapping);
            }
            if (ready) stage.Process(grid);
        }
        // The white ring: a neighbour of white whose next node outwards prints
        // nothing of a channel prints nothing of it either.
        static const int kRing[8][2] = {{0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}};
        for (const auto& step : kRing) {
            const int64_t a1 = int64_t(mid) + step[0], b1 = int64_t(mid) + step[1];
            const int64_t a2 = int64_t(mid) + 2 * step[0], b2 = int64_t(mid) + 2 * step[1];
            // A grid of 3 nodes per axis has no second node outwards, so the eight directions are
            // all skipped there.
            if (inkWhite || a2 < 0 || b2 < 0 || a2 >= G || b2 >= G) continue;
            double* neighbour = &grid[node(G - 1, uint32_t(a1), uint32_t(b1)) * nOut];
            const double* outer = &grid[node(G - 1, uint32_t(a2), uint32_t(b2)) * nOut];
            for (uint32_t c = 0; c < nOut; ++c) {
                if (outer[c] > 0.0) continue;
                // The value is kept between -25/205, the lowest the extended encoding can hold,
                // and -0.001, which still clips to no ink.
                neighbour[c] = std::max(std::min(neighbour[c], -0.001), -25.0 / 205.0);
            }
        }
        // The neutral axis below white: nothing negative.
        for (uint32_t L = 0; L + 1 < G; ++L) {
            double* v = &grid[node(L, mid, mid) * nOut];
            for (uint32_t c = 0; c < nOut; ++c)
                if (v[c] <= 0.0) v[c] = 0.0;
        }
    }
    // Runs after the steps that set or move nodes, since each of them can change a node's sum of
    // positive values.
    if (m_LimitInkBetweenNodes && extendedRange && separating && !m_DeviceBounds.IsEmpty())
        PrinterBuilderLimitBetweenNodes(grid, nOut, m_DeviceBounds->sumLimit);
    table->SetValues(extendedRange, grid);
    tag->SetCLUT(table);
    if (smoothTable && separating) {
        // Both rounds ask the mapping about the same nodes: the first round's
        // answers serve the second.
        m_SmoothingOutOfGamut.assign(nodes, -1);
        try {
            SmoothB2ATable(tag, mapping);
            SmoothB2ATable(tag, mapping);
        } catch (...) {
            // SmoothB2ATable recognises the cache by its size alone. Left behind after an
            // exception, it would answer for the next table of the same size with this table's
            // mapping.
            m_SmoothingOutOfGamut.clear();
            throw;
        }
        m_SmoothingOutOfGamut.clear();
    }
    // Smoothing and its ink limit work on values from before the inverse curves, so the curves are
    // folded in last.
    FoldInverseCurvesIntoB2A(tag);
    P->Update(lo + (hi - lo));
    return tag;
}

// Finds the device values of the grid nodes. A node's Lab colour is visually corrected, gamut
// mapped and brought back to plain Lab. The device values then come from the mapping itself if it
// gave some, from a trial of no ink and full ink at white, or else from the separator. targets
// receives the colour aimed at.
void qvPrinterProfileBuilder::ComputeB2AGrid(const qvCountedPointer<qvGamutMapping>& mapping,
                                             const qvCountedPointer<qvSeparator>& separator,
                                             const qvProgressFunctionPtr& P, double lo, double hi, uint32_t G,
                                             uint32_t nOut, const std::vector<double>& s,
                                             const std::vector<qv1DLinearInterpolator>& inverses,
                                             std::vector<double>& grid, std::vector<bool>& outOfGamut,
                                             std::vector<qvLabTriple>& colours, std::vector<qvLabTriple>& targets,
                                             std::vector<bool>& mappedNodes) {
    const uint64_t nodes = uint64_t(G) * G * G;
    const double unseparated = std::numeric_limits<double>::quiet_NaN();
    colours.assign(nodes, qvLabTriple{0.0, 0.0, 0.0});
    // An L of not-a-number marks a node without a target. White keeps it when the model already
    // prints it with no ink or full ink.
    targets.assign(nodes, qvLabTriple{unseparated, 0.0, 0.0});
    mappedNodes.assign(nodes, false);
    const uint32_t mid = (G - 1) / 2;
    // One report for each half percent: 33 points per axis give 35937 nodes, a step of 179 and 201
    // reports from 0 to 100. Under 200 nodes the step is 0 and every node reports.
    const uint64_t step = nodes / 200;
    double percent = 0.0;
    qvDeviceCoord device(nOut), mappedDevice;
    qvSeparator& sep = *separator;
    const qvForwardModelPtr& model = sep.forwardModel;
    const bool blackKeeps = m_TableIntent == 0 || m_TableIntent == 2;
    const bool keep = !m_VisualCorrection.IsEmpty() && nodes <= kMaxCorrectedNodes;
    // A different correction object or another grid size makes the kept colours useless, so the
    // three lists start afresh. Otherwise the second and third tables of a build take their
    // corrected colours from the first.
    if (keep && (m_CorrectedNodesBy != m_VisualCorrection.Get() || m_CorrectedNodes.size() != nodes)) {
        m_CorrectedNodeInputs.assign(nodes, qvLabTriple{0.0, 0.0, 0.0});
        m_CorrectedNodes.assign(nodes, qvLabTriple{0.0, 0.0, 0.0});
        m_CorrectedNodeKnown.assign(nodes, false);
        m_CorrectedNodesBy = m_VisualCorrection.Get();
    }
    for (uint64_t e = 0; e < nodes; ++e) {
        if (step == 0 || e % step == 0) {
            P->Update(lo + (hi - lo) * std::clamp(percent, 0.0, 100.0) / 100.0);
            percent += 0.5;
        }
        const uint32_t iL = static_cast<uint32_t>(e / (uint64_t(G) * G));
        const uint32_t ia = static_cast<uint32_t>((e / G) % G);
        const uint32_t ib = static_cast<uint32_t>(e % G);
        const qvLabTriple lab{s[0] * inverses[0].Evaluate(iL / (G - 1.0)),
                              s[1] * inverses[1].Evaluate(ia / (G - 1.0)) - 128.0,
                              s[2] * inverses[2].Evaluate(ib / (G - 1.0)) - 128.0};
        colours[e] = lab;
        qvLabTriple corrected = lab;
        if (keep) {
            // The input colour is compared bit by bit, so a node whose colour has changed in the
            // least is corrected again.
            if (m_CorrectedNodeKnown[e] && std::memcmp(&m_CorrectedNodeInputs[e], &lab, sizeof lab) == 0) {
                corrected = m_CorrectedNodes[e];
            } else {
                corrected = m_VisualCorrection->Correct(lab);
                m_CorrectedNodeInputs[e] = lab;
                m_CorrectedNodes[e] = corrected;
                m_CorrectedNodeKnown[e] = true;
            }
        } else if (!m_VisualCorrection.IsEmpty()) {
            corrected = m_VisualCorrection->Correct(lab);
        }
        qvLabTriple mapped = corrected;
        mappedDevice = qvDeviceCoord();
        if (!mapping.IsEmpty()) {
            mapping->ConvertWithDeviceCoord(corrected, mapped, mappedDevice);
            // Device values from the mapping mean that the colour lay outside the gamut and was
            // moved onto its surface. The mark stays even when the small-move rule below discards
            // those values.
            if (mappedDevice.GetNumChannels() > 0) outOfGamut[e] = true;
        }
        qvLabTriple target = m_VisualCorrection.IsEmpty() ? mapped : m_VisualCorrection->InverseCorrect(mapped);
        const uint32_t given = mappedDevice.GetNumChannels();
        if (given >= 1 && given <= 4) {
            const double dL = target.L - lab.L, da = target.a - lab.a, db = target.b - lab.b;
            // The limit is a squared distance, so it stands for a move of 0.25. A node moved by
            // 0.2 is separated at its own colour; one moved by 0.3 keeps the mapping's device
            // values. With five or more channels the mapping's values stand however small the
            // move.
            if (dL * dL + da * da + db * db < 0.0625) {
                target = lab;
                mappedDevice = qvDeviceCoord();
            }
        }
        if (mappedDevice.GetNumChannels() > 0) {
            if (mappedDevice.GetNumChannels() != nOut)
                throw qvArgumentInvalidException("Gamut mapping returned the wrong channel count", QV_HERE);
            device = mappedDevice;
            targets[e] = target;
            mappedNodes[e] = true;
        } else if (iL == G - 1 && ia == mid && ib == mid) {
            // White: no ink, or full ink, when the model already prints it.
            bool done = false;
            if (!model.IsEmpty()) {
                // No ink is tried first, then full ink for a grey whose 0 is black. On a match the
                // loop leaves the tried values in device, and these are what is stored.
                for (const double start : {0.0, 1.0}) {
                    for (uint32_t c = 0; c < nOut; ++c) device[c] = start;
                    qvLabTriple printed;
                    model->Evaluate(device, printed);
                    const double dL = printed.L - target.L, da = printed.a - target.a, db = printed.b - target.b;
                    if (std::sqrt(dL * dL + da * da + db * db) <= 0.01) {
                        done = true;
                        break;
                    }
                }
            }
            if (!done) {
                for (uint32_t c = 0; c < nOut; ++c) device[c] = 1.0;
                // The separator reads its starting point while it writes device, so the start is a
                // copy of its own.
                const qvDeviceCoord start = device;
                sep.Separate(start, target, device);
                targets[e] = target;
            }
        } else {
            for (uint32_t c = 0; c < nOut; ++c) device[c] = 0.4;
            // With four channels the search starts with the black that suits the lightness: at L*
            // 30 it is 0.7, with 0.4 of each other ink.
            if (nOut == 4) device[3] = 1.0 - lab.L / 100.0;
            const qvDeviceCoord start = device;
            sep.Separate(start, target, device);
            targets[e] = target;
        }
        if (device.GetNumChannels() != nOut)
            throw qvArgumentInvalidException("Separator returned the wrong channel count", QV_HERE);
        const bool blackNode = iL == 0 && ia == mid && ib == mid;
        // In perceptual and saturation tables the fourth channel of the black node keeps its
        // separated value instead of being pushed past full ink.
        EncodeSeparatedNode(device, &grid[e * nOut], blackNode && blackKeeps);
    }
}

// Leaves the separated grid as it is. qvNColorPrinterProfileBuilder overrides it to bring
// neighbouring nodes onto the same inks.
void qvPrinterProfileBuilder::RefineB2AGrid(const qvCountedPointer<qvSeparator>&, uint32_t, uint32_t,
                                            const std::vector<qvLabTriple>&, const std::vector<qvLabTriple>&,
                                            const std::vector<bool>&, std::vector<double>&) {}

// Pushes values next to the ends past them, so that the clipping output curve gives exactly no ink
// or full ink there: 0.0005 becomes -0.03, 0.9995 becomes 1.03 and 0.5 stays. Both lie within the
// -0.122..1.122 that the extended encoding can hold.
void qvPrinterProfileBuilder::EncodeSeparatedNode(const qvDeviceCoord& device, double* out, bool keepBlack) {
    for (uint32_t c = 0; c < device.GetNumChannels(); ++c) {
        double v = device[c];
        if (!std::isfinite(v)) throw qvArgumentOutOfRangeException("Separation is not a number", QV_HERE);
        if (v < 0.0000075) v = 0.0;
        else if (v > 0.9999925) v = 1.0;
        if (!(keepBlack && c == 3)) {
            if (v < 0.001) v = -0.03;
            else if (v > 0.999) v = 1.03;
        }
        out[c] = v;
    }
}

// ---- Smoothing, ink limit and inverse ink-space curves of BToA tables

void qvPrinterProfileBuilder::SmoothB2ATable(const qvICCTagPtr& tagIn, const qvCountedPointer<qvGamutMapping>& mapping) {
    // Smooths the stored values of a finished table in passes. The first three read from the copy
    // S and write to V, so a result does not depend on the order in which nodes are visited. The
    // values are positions on the output curves, not ink amounts; the last pass converts them to
    // ink to apply the limit.
    const qvICCLookupTableTagPtr tag = qvCountedPointerCast<qvICCLookupTableTag>(tagIn);
    if (tag.IsEmpty() || !tag->HasCLUT()) throw qvArgumentInvalidException("Invalid LUT tag", QV_HERE);
    const qvICCLookupTablePtr clut = tag->GetCLUT();
    if (clut.IsEmpty() || clut->GetNumInputs() != 3) throw qvArgumentInvalidException("Invalid LUT tag", QV_HERE);
    const uint32_t nOut = clut->GetNumOutputs();
    const std::vector<uint32_t> sizes = clut->GetGridIndices().GetGridSizes();
    if (sizes.size() != 3 || sizes[0] < 1 || sizes[1] < 1 || sizes[2] < 1)
        throw qvArgumentInvalidException("Invalid LUT tag", QV_HERE);
    const uint32_t G0 = sizes[0], G1 = sizes[1], G2 = sizes[2];
    const uint32_t mid1 = (G1 - 1) / 2, mid2 = (G2 - 1) / 2;
    std::vector<double> V;
    clut->GetValues(V);
    const auto at = [&](uint32_t L, uint32_t a, uint32_t b) { return ((uint64_t(L) * G1 + a) * G2 + b) * nOut; };

    const bool lutBtoA = tag->GetTypeSignature() == qvICCSignature("mBA ");
    std::vector<qv1DLinearInterpolator> shapers, inverses;
    CreateLabShaperCurves(lutBtoA ? 0x04000000u : 0x02100000u, shapers, inverses);

    // Pass 1: interior kinks and out-of-gamut nodes take the mean of their neighbours.
    std::vector<double> S = V;
    // Outer nodes lack a neighbour on one side and are left out, so a grid with fewer than 3 nodes
    // on an axis skips this pass.
    if (G0 >= 3 && G1 >= 3 && G2 >= 3) {
        qvDeviceCoord mappedDevice;
        std::vector<double> replacement(nOut);
        for (uint32_t L = 1; L + 1 < G0; ++L)
            for (uint32_t a = 1; a + 1 < G1; ++a)
                for (uint32_t b = 1; b + 1 < G2; ++b) {
                    // The neutral axis takes no mean with its coloured neighbours, which would
                    // bring a cast into the greys. Pass 3 smooths it along its own length.
                    if (a == mid1 && b == mid2) continue;
                    bool replace = false;
                    const uint64_t node = (uint64_t(L) * G1 + a) * G2 + b;
                    // -1 means not asked yet, 0 inside the gamut and 1 outside. When the list has
                    // another size, the mapping is asked directly and nothing is kept.
                    const bool cached = m_SmoothingOutOfGamut.size() == uint64_t(G0) * G1 * G2 &&
                                        m_SmoothingOutOfGamut[node] >= 0;
                    if (cached) {
                        replace = m_SmoothingOutOfGamut[node] == 1;
                    } else if (!mapping.IsEmpty() && mapping->AlwaysGivesDeviceCoord()) {
                        replace = true;
                    } else if (!mapping.IsEmpty()) {
                        const qvLabTriple lab{100.0 * inverses[0].Evaluate(L / (G0 - 1.0)),
                                              255.0 * inverses[1].Evaluate(a / (G1 - 1.0)) - 128.0,
                                              255.0 * inverses[2].Evaluate(b / (G2 - 1.0)) - 128.0};
                        qvLabTriple mapped = lab;
                        mappedDevice = qvDeviceCoord();
                        mapping->ConvertWithDeviceCoord(lab, mapped, mappedDevice);
                        replace = mappedDevice.GetNumChannels() > 0;
                        if (m_SmoothingOutOfGamut.size() == uint64_t(G0) * G1 * G2)
                            m_SmoothingOutOfGamut[node] = replace ? 1 : 0;
                    }
                    const uint64_t o = at(L, a, b);
                    const uint64_t nb[3][2] = {{at(L - 1, a, b), at(L + 1, a, b)},
                                               {at(L, a - 1, b), at(L, a + 1, b)},
                                               {at(L, a, b - 1), at(L, a, b + 1)}};
                    for (uint32_t c = 0; c < nOut; ++c) {
                        const double v = S[o + c];
                        int kinks = 0;
                        double sum = 0.0;
                        for (const auto& pair : nb) {
                            const double m = S[pair[0] + c], p = S[pair[1] + c];
                            // The product is negative when the node is a peak or a dip along this
                            // axis: 0.4, 0.6, 0.5 gives 0.2 * -0.1, while the steady 0.4, 0.5, 0.6
                            // gives a positive value.
                            if ((v - m) * (p - v) < 0.0) ++kinks;
                            sum += (m + p) / 2.0;
                        }
                        // Peaks or dips on two of the three axes in one channel replace the whole
                        // node. Changing that channel alone would shift the balance of the inks
                        // and with it the colour.
                        if (kinks >= 2) replace = true;
                        replacement[c] = sum / 3.0;
                    }
                    if (replace)
                        for (uint32_t c = 0; c < nOut; ++c) V[o + c] = replacement[c];
                }
    }

    // The black-end passes serve tables whose ink grows towards black; a
    // grey whose 0 is black prints more at its white than at its black.
    bool inkWhite = G0 >= 2 && nOut > 0;
    for (uint32_t c = 0; c < nOut && inkWhite; ++c) inkWhite = V[at(G0 - 1, mid1, mid2) + c] > V[at(0, mid1, mid2) + c];

    // Pass 2: the black end follows the two levels above it.
    S = V;
    if (G0 >= 3 && !inkWhite) {
        for (uint32_t a = 0; a < G1; ++a)
            for (uint32_t b = 0; b < G2; ++b)
                for (uint32_t c = 0; c < nOut; ++c) {
                    if (c == 3 && a == mid1 && b == mid2) continue;
                    const double w0 = S[at(0, a, b) + c], w1 = S[at(1, a, b) + c], w2 = S[at(2, a, b) + c];
                    const double p = w0 < w1 ? w1 : std::min(w0, 1.0);
                    // Continues the trend by half a step. With 0.7, 0.8 and 0.6 on levels 0, 1 and
                    // 2, e is 0.9 and p is 0.8, so level 0 becomes 0.9; had it held 0.95, it would
                    // stay there. Level 0 thus never falls below level 1.
                    const double e = w1 - (w2 - w1) / 2.0;
                    V[at(0, a, b) + c] = e < p ? p : std::min(e, 1.0);
                }
    }

    // Pass 3: the neutral axis, as far up as it holds black.
    S = V;
    if (nOut >= 4 && G0 >= 3) {
        for (uint32_t L = 1; L + 1 < G0; ++L) {
            // The threshold is a stored value: the extended output curve turns 0.1 into (25.5 -
            // 25) / 205 = 0.0024, so practically no black. The first such level ends the pass, and
            // lighter greys stay as they are.
            if (S[at(L, mid1, mid2) + 3] < 0.1) break;
            // The node counts twice and its two neighbours once: 0.8, 0.6, 0.5 gives (1.2 + 0.8 +
            // 0.5) / 4 = 0.625.
            for (uint32_t c = 0; c < nOut; ++c)
                V[at(L, mid1, mid2) + c] =
                    (2.0 * S[at(L, mid1, mid2) + c] + S[at(L - 1, mid1, mid2) + c] + S[at(L + 1, mid1, mid2) + c]) / 4.0;
        }
    }

    // Pass 4: the black neutral node at least as dark as the one above.
    if (G0 >= 2 && !inkWhite) {
        for (uint32_t c = 0; c < nOut; ++c) {
            const double z0 = V[at(0, mid1, mid2) + c], z1 = V[at(1, mid1, mid2) + c];
            // Passes 2 and 3 can lift the node above black, so the order of the two is restored
            // here.
            V[at(0, mid1, mid2) + c] = z0 < z1 ? z1 : std::min(z0, 1.0);
        }
    }

    // Pass 5: the total-ink limit, in device values, taken from the colours.
    std::vector<qvCountedPointer<qv1DFunction>> forward;
    std::vector<qv1DLinearInterpolator> inverse;
    for (uint32_t c = 0; c < nOut; ++c) {
        const qvICCCurveTagPtr curve = qvCountedPointerCast<qvICCCurveTag>(tag->GetOutputCurve(static_cast<uint8_t>(c)));
        // An output curve of another kind is passed over, which leaves forward shorter than nOut.
        // The limit step is then left out, as its indices would no longer match the channels.
        if (curve.IsEmpty()) continue;
        forward.push_back(qvICCCurveFactory::CreateFunction(*curve));
        const std::vector<double>& x = curve->GetPoints();
        std::vector<double> y(x.size());
        for (size_t k = 0; k < x.size(); ++k) y[k] = x.size() < 2 ? 0.0 : k / (x.size() - 1.0);
        inverse.emplace_back();
        // The inverse curve has the samples as its x values and the positions as its y values, so
        // it leads from an ink amount back to a stored value.
        inverse.back().SetKnots(x, y);
    }
    if (forward.size() == nOut) {
        if (m_DeviceBounds.IsEmpty()) throw qvNullPointerException("Device bounds not specified", QV_HERE);
        const double limit = m_DeviceBounds->sumLimit;
        std::vector<double> dev(nOut);
        for (uint64_t o = 0; o < V.size(); o += nOut) {
            double sum = 0.0;
            for (uint32_t c = 0; c < nOut; ++c) sum += dev[c] = forward[c]->Evaluate(V[o + c]);
            if (!(sum > limit)) continue;
            const double K = nOut >= 4 ? dev[3] : 0.0;
            // Black alone over the limit: nothing in the other inks can bring
            // the node back, so it is left as it is.
            if (K > limit || !(sum - K > 0.0)) continue;
            // The fourth channel is kept and the others share what it leaves. With inks of 0.9,
            // 0.9, 0.9 and a black of 0.8 against a limit of 3.0, f is 2.2 / 2.7 = 0.815; each ink
            // falls to 0.733 and the sum is 3.0.
            const double f = (limit - K) / (sum - K);
            for (uint32_t c = 0; c < nOut; ++c) {
                if (c == 3) continue;
                V[o + c] = inverse[c].Evaluate(dev[c] * f);
            }
        }
    }
    clut->SetValues(V);
    tag->SetCLUT(clut);
}

// Rewrites the grid so that the table gives device values from before the ink curves. A node's
// output is computed, sent through the inverse ink curve and turned back into a stored value
// through the inverted output curve, which itself stays unchanged.
void qvPrinterProfileBuilder::FoldInverseCurvesIntoB2A(const qvICCTagPtr& tagIn) {
    if (m_InverseCurves.empty()) return;
    const qvICCLookupTableTagPtr tag = qvCountedPointerCast<qvICCLookupTableTag>(tagIn);
    if (tag.IsEmpty() || !tag->HasCLUT()) throw qvArgumentInvalidException("Invalid LUT tag", QV_HERE);
    const uint32_t nOut = tag->GetNumOutputs();
    // One curve per output channel, or nothing to fold.
    if (m_InverseCurves.size() != nOut) return;
    qvLutBtoAInterpolator evaluator(*tag);
    // The node coordinates are already positions in the grid, behind the input curves, so those
    // curves must not be applied to them again.
    evaluator.doBCurveEval = false;
    const qvICCLookupTablePtr source = tag->GetCLUT();
    // New values go into a copy, as the evaluator was made from the tag and the old node values
    // are still read from the source.
    const qvICCLookupTablePtr copy = qvICCLookupTable::Clone(source);

    std::vector<qv1DLinearInterpolator> inverse(nOut);
    std::vector<double> lowEnd(nOut), highEnd(nOut);
    for (uint32_t c = 0; c < nOut; ++c) {
        const qvICCConstCurveFunctionTagPtr curve = tag->GetOutputCurve(static_cast<uint8_t>(c));
        if (curve.IsEmpty()) throw qvArgumentInvalidException("BToA table without output curves", QV_HERE);
        const qvCountedPointer<const qvICCCurveTag> sampled = qvCountedPointerCast<const qvICCCurveTag>(curve);
        const uint32_t N = sampled.IsEmpty() ? 256u : sampled->GetPointCount();
        if (N < 2) throw qvArgumentInvalidException("At least two knot points required", QV_HERE);
        std::vector<double> samples(N);
        for (uint32_t k = 0; k < N; ++k) samples[k] = curve->Evaluate(k / (N - 1.0));
        // Finds the last sample equal to 0 and the first equal to 1, which cuts off the flat ends
        // where the curve has no single inverse. For the extended curve these are samples 400 and
        // 3680, so lowEnd is 400 / 4080 = 0.098 and highEnd 0.902.
        uint32_t first = N - 1, last = N - 1;
        for (uint32_t k = 0; k < N; ++k)
            if (samples[k] == 0.0) first = k;
        for (uint32_t k = 0; k < N; ++k)
            if (samples[k] == 1.0) {
                last = k;
                break;
            }
        if (last < first) throw qvArgumentInvalidException("At least two knot points required", QV_HERE);
        std::vector<double> x(samples.begin() + first, samples.begin() + last + 1), y;
        for (uint32_t k = first; k <= last; ++k) y.push_back(k / (N - 1.0));
        inverse[c].SetKnots(x, y);
        lowEnd[c] = inverse[c].Evaluate(0.0);
        highEnd[c] = inverse[c].Evaluate(1.0);
    }

    qvGridIndices grid = source->GetGridIndices();
    const uint64_t nodes = grid.GetNumElements();
    std::vector<double> dev(nOut), before(nOut), fresh(nOut);
    for (uint64_t e = 0; e < nodes; ++e) {
        const std::vector<uint32_t> indices = grid.GetNodeIndices(e);
        const std::vector<double>& g = grid.GetNodeCoordinates(indices);
        evaluator.Interpolate(g, dev);
        for (uint32_t c = 0; c < nOut; ++c) dev[c] = m_InverseCurves[c]->Evaluate(dev[c]);
        source->GetGridPointValues(indices, before);
        for (uint32_t c = 0; c < nOut; ++c) {
            fresh[c] = inverse[c].Evaluate(dev[c]);
            // A stored value beyond these ends carries the overshoot that makes the output clip.
            // Passing it through the curves would bring it back to the end itself and lose that,
            // so it is kept.
            if (before[c] < lowEnd[c] || before[c] > highEnd[c]) fresh[c] = before[c];
            // A channel whose inverse curve has a jump keeps its stored values.
            if (m_InverseCurves[c]->x1 != 0.0) fresh[c] = before[c];
        }
        copy->SetGridPointValues(indices, fresh);
    }
    tag->SetCLUT(copy);
}

// Stores for each node how far the mapping moves its colour, with 0 for colours counted as
// printable. An empty mapping gives a table of 3 nodes per axis filled with 0.
qvICCTagPtr qvPrinterProfileBuilder::BuildGamutTable(const qvCountedPointer<qvGamutMapping>& mapping) {
    if (m_ForwardModel.IsEmpty()) throw qvNullPointerException("Forward model not specified", QV_HERE);
    const uint32_t version = m_Header.GetVersion();
    const bool v4 = version >= 0x04000000u;
    const uint32_t nIn = m_ForwardModel->m_ConnectSpace.GetNumChannels();
    const uint32_t G = mapping.IsEmpty() ? 3u : m_B2AGridPoints;
    if (nIn < 1 || nIn > 15) throw qvArgumentInvalidException("Unsupported connection space", QV_HERE);
    if (G < 2 || G > 255) throw qvArgumentOutOfRangeException("Invalid number of grid points", QV_HERE);
    const double scale = v4 ? 1.0 : 65535.0 / 65280.0;
    const double s[3] = {100.0 * scale, 255.0 * scale, 255.0 * scale};

    qvICCLookupTableTagPtr tag;
    qvICCCurveTagPtr curve;
    if (!v4) {
        // An 8-bit lookup tag has curves of exactly 256 entries, so the identity is written out in
        // full.
        tag = qvICCLut8Tag::Create(static_cast<uint8_t>(nIn), 1, static_cast<uint8_t>(G));
        std::vector<double> identity(256);
        for (uint32_t k = 0; k < 256; ++k) identity[k] = k / 255.0;
        curve = qvICCCurveTag::Create(identity);
    } else {
        tag = qvICCLutBtoATag::Create(static_cast<uint8_t>(nIn), 1);
        curve = qvICCCurveTag::Create(std::vector<double>{0.0, 1.0});
    }
    for (uint32_t i = 0; i < nIn; ++i) tag->SetInputCurve(i, curve);
    tag->SetOutputCurve(0, curve);

    qvICCLookupTablePtr table = qvICCLookupTable::Create(static_cast<uint8_t>(nIn), 1, static_cast<uint8_t>(G), 1);
    std::vector<double> values(table->GetValueCount(), 0.0);
    if (!mapping.IsEmpty()) {
        if (nIn != 3) throw qvArgumentInvalidException("Gamut table needs a Lab connection space", QV_HERE);
        qvGridIndices grid = table->GetGridIndices();
        const qvDeviceCoord zeros(nIn);
        for (uint64_t e = 0; e < values.size(); ++e) {
            const std::vector<double>& u = grid.GetNodeCoordinates(e);
            const qvLabTriple lab{s[0] * u[0], s[1] * u[1] - 128.0, s[2] * u[2] - 128.0};
            const qvLabTriple corrected = m_VisualCorrection.IsEmpty() ? lab : m_VisualCorrection->Correct(lab);
            qvLabTriple mapped = corrected;
            mapping->Convert(zeros, corrected, mapped);
            // The mapping works on visually corrected colours. Its answer is brought back first,
            // so the distance below is taken between plain Lab colours.
            const qvLabTriple back = m_VisualCorrection.IsEmpty() ? mapped : m_VisualCorrection->InverseCorrect(mapped);
            // A move of up to 5 counts as inside the gamut. Beyond that one unit of distance is
            // one 8-bit code: a move of 30 gives 25 / 255, and 260 or more gives 1.
            values[e] = std::clamp((PrinterBuilderDistance(back, lab) - 5.0) / 255.0, 0.0, 1.0);
        }
    }
    table->SetValues(values);
    tag->SetCLUT(table);
    return tag;
}

// ---- Build

double qvPrinterProfileBuilder::ComputeBlackScale(const qvICCProfilePtr& profile, uint32_t intent,
                                                  const qvCountedPointer<qvConnector>& inverse,
                                                  qvConnectedForwardModel& relative, double blackLightness) {
    // Reads the black from the BToA table already in the profile, so Build has to set that
    // intent's table before calling this. The device values for Lab black go through the relative
    // model and the inverse mapping, which gives the lightness the AToB table would have there.
    qvLutBtoASeparator separator(*profile, intent);
    const uint32_t n = relative.GetNumChannels();
    qvDeviceCoord device(n);
    separator.Separate(qvLabTriple{0.0, 0.0, 0.0}, device);
    qvLabTriple c;
    relative.Evaluate(device, c);
    const qvLabTriple v = m_VisualCorrection.IsEmpty() ? c : m_VisualCorrection->Correct(c);
    qvLabTriple m = v;
    if (!inverse.IsEmpty()) {
        try {
            inverse->Convert(device, v, m);
        } catch (const qvException&) {
            // If the inverse mapping cannot convert the black, the unmapped colour is used and the
            // build goes on.
            m = v;
        }
    }
    const qvLabTriple w = m_VisualCorrection.IsEmpty() ? m : m_VisualCorrection->InverseCorrect(m);
    // The negated test also catches a lightness that is not a number, and it keeps the divisor
    // below above zero.
    if (!(w.L < 100.0)) throw qvArgumentOutOfRangeException("Black point at or above white", QV_HERE);
    // The factor stretches distances from L* 100 so that w.L lands on blackLightness while white
    // stays put. With a mapped black of 10 and a wanted 3.13 it is 96.87 / 90 = 1.076, and 100 -
    // 90 * 1.076 is 3.13 again.
    return (100.0 - blackLightness) / (100.0 - w.L);
}

void qvPrinterProfileBuilder::FinishWithCallerModels(const qvProgressFunctionPtr& progress,
                                                     qvForwardModelPtr& forward, qvForwardModelPtr& separation) {
    m_Separator.Reset();
    m_DeviceBounds.Reset();
    // The class name in the call runs this class's Finish even where a derived class overrides it,
    // so an override may call this method without calling itself.
    qvPrinterProfileBuilder::Finish(progress);
    qvReportProgress(progress, 100.0);
    SetForwardModel(forward);
    SetGamutDefinitionModel(separation);
    // The saved pointers are the caller's own variables, passed by reference. Emptying them after
    // the models are back shows that nothing is left to restore.
    forward.Reset();
    separation.Reset();
}

void qvPrinterProfileBuilder::ForgetCorrectedNodes() {
    m_CorrectedNodeInputs.clear();
    m_CorrectedNodes.clear();
    m_CorrectedNodeKnown.clear();
    m_CorrectedNodesBy = nullptr;
}

void qvPrinterProfileBuilder::Build(const qvICCProfilePtr& profile, const qvProgressFunctionPtr& progress) {
    // The kept colours are tied to the address of the correction object. A new object can receive
    // the address of an old one, so a build starts with nothing kept.
    ForgetCorrectedNodes();
    const uint32_t version = profile->GetHeader().GetVersion();
    const uint32_t n = m_ForwardModel->GetNumChannels();
    const bool jumps = m_ForwardModel->m_DiscontinuityType == 1;
    const uint32_t curveSamples = jumps ? 4081 : 256;
    PrinterBuilderShares shares(progress);

    qvDeviceProfileBuilder::Build(profile, progress);
    // BuildB2A and the smoothing read the bounds, so a builder without any gets bounds made from
    // the channel count alone.
    if (m_DeviceBounds.IsEmpty()) m_DeviceBounds = qvCountedPointer<qvPolytopeBounds>(new qvPolytopeBounds(n));
    const double blackLightness = version >= 0x04000000u ? 3.13 : 0.0;

    // Gamut mappers.
    const double mapperEnd = shares.Low() + 0.05 * shares.Width();
    const bool anyB2A = m_BuildColorimetricB2A || m_BuildPerceptualB2A || m_BuildSaturationB2A;
    if (anyB2A && m_Separator.IsEmpty())
        throw qvArgumentNullException("Must have a separator object specified to build B2A tables", QV_HERE);
    shares.Set(shares.Low(), mapperEnd);
    shares.ReportStart();
    std::unique_ptr<qvGamutMappingBuilder> b2aMapper;
    if (anyB2A) {
        b2aMapper = std::make_unique<qvGamutMappingBuilder>();
        b2aMapper->settings = m_GamutMappingSettings;
        b2aMapper->useRestrictedGamut = m_RestrictedGamutSurface;
        b2aMapper->restrictedGamutOptions = m_RestrictedGamutParameters;
        b2aMapper->SetGamutDefinition(m_SeparationModel, m_DeviceBounds);
        if (!m_Separator->GetGamutObject().IsEmpty()) b2aMapper->SetMappingSurface(m_Separator->GetGamutObject());
        b2aMapper->dstBlackL = blackLightness;
        // Both mappers have to share one visual correction, since BuildB2A and ComputeBlackScale
        // use the member next to mappings from either. One already set wins; otherwise the BToA
        // mapper's is taken, and without BToA tables the AToB mapper's below.
        if (m_VisualCorrection.IsEmpty()) m_VisualCorrection = b2aMapper->visualCorrection;
        else b2aMapper->visualCorrection = m_VisualCorrection;
        b2aMapper->perceptualSettings = m_PerceptualSettings;
        b2aMapper->ClearMappings();
    }
    qvGamutMappingBuilder a2bMapper;
    // The AToB mapper works with default settings and the forward model, not with
    // m_GamutMappingSettings and the separation model as the BToA mapper does.
    a2bMapper.settings = qvGamutMappingSettings();
    a2bMapper.SetGamutDefinition(m_ForwardModel);
    a2bMapper.dstBlackL = blackLightness;
    if (m_VisualCorrection.IsEmpty()) m_VisualCorrection = a2bMapper.visualCorrection;
    else a2bMapper.visualCorrection = m_VisualCorrection;
    a2bMapper.perceptualSettings = m_PerceptualSettings;
    a2bMapper.ClearMappings();

    const double third = 0.05 * shares.Width() / 3.0;
    shares.Set(shares.Low(), shares.Low() + third);
    if (m_BuildColorimetricB2A && m_ColorimetricMapping.IsEmpty())
        m_ColorimetricMapping = b2aMapper->GetColorimetricMapping(progress);
    shares.Set(shares.Low() + third, shares.Low() + 2.0 * third);
    if (m_BuildPerceptualA2B && m_InversePerceptualMapping.IsEmpty())
        m_InversePerceptualMapping = a2bMapper.GetInversePerceptualMapping(progress);
    // The perceptual table needs more than its own mapping: the extended-range stage asks for the
    // colorimetric and the inverse perceptual mapping too, so they are made here even when their
    // own tables are switched off. The saturation case below works the same way.
    if (m_BuildPerceptualB2A && m_PerceptualMapping.IsEmpty()) {
        m_ColorimetricMapping = b2aMapper->GetColorimetricMapping(progress);
        m_InversePerceptualMapping = a2bMapper.GetInversePerceptualMapping(progress);
        m_PerceptualMapping = b2aMapper->GetPerceptualMapping(progress);
    }
    shares.Set(shares.Low() + 2.0 * third, mapperEnd);
    if (m_BuildSaturationA2B && m_InverseSaturationMapping.IsEmpty())
        m_InverseSaturationMapping = a2bMapper.GetInverseSaturationMapping(progress);
    if (m_BuildSaturationB2A && m_SaturationMapping.IsEmpty()) {
        m_ColorimetricMapping = b2aMapper->GetColorimetricMapping(progress);
        m_InverseSaturationMapping = a2bMapper.GetInverseSaturationMapping(progress);
        m_SaturationMapping = b2aMapper->GetSaturationMapping(progress);
    }
    shares.Set(shares.Low(), mapperEnd);
    shares.ReportEnd();

    // The relative model and the channel curves of every AToB table.
    const qvCountedPointer<qvConnector> toRelative(new qvAbsoluteToRelativeConnector(
        m_ForwardModel->m_ConvertXYZLab.GetReferenceWhite(), m_ForwardModel->m_MediaWhite));
    const qvCountedPointer<qvConnectedForwardModel> relative(new qvConnectedForwardModel(m_ForwardModel, toRelative));
    std::vector<std::vector<double>> curves(n);
    for (uint32_t i = 0; i < n; ++i) {
        // A curve with a jump needs the position of that jump, one for each channel, and the grid
        // size. It is sampled at 4081 points instead of 256.
        if (jumps) {
            if (m_ForwardModel->m_XDiscontinuities.GetNumChannels() != n)
                throw qvArgumentInvalidException("Discontinuities do not match the model", QV_HERE);
            CreateDiscontinuousDDECurve(*relative, true, i, curveSamples, curves[i], m_A2BGridPoints,
                                        m_ForwardModel->m_XDiscontinuities[i]);
        } else {
            CreateDDECurve(*relative, true, i, curveSamples, curves[i]);
        }
    }

    // AToB1.
    shares.Enter(7.0);
    const qvCountedPointer<qvConnector> none;
    qvICCLookupTableTagPtr a2b1 = BuildA2BTag(relative, none, version, 1.0, curves, progress);
    FoldCurvesIntoInputCurves(a2b1);
    profile->SetTag(qvICCSignature("A2B1"), a2b1);

    // Placeholder BToA1 and the links, so that every table signature exists.
    shares.Enter(10.0);
    m_TableIntent = kPlaceholderIntent;
    bool no = false, yes = true;
    profile->SetTag(qvICCSignature("B2A1"),
                    BuildB2A(m_ColorimetricMapping, qvCountedPointer<qvSeparator>(), progress, no, no));
    // SetTag replaces a link later when the real table is built. Where no perceptual AToB table is
    // made, A2B0 keeps pointing to the colorimetric one.
    profile->LinkTag(qvICCSignature("A2B0"), qvICCSignature("A2B1"));
    profile->LinkTag(qvICCSignature("B2A0"), qvICCSignature("B2A1"));
    profile->LinkTag(qvICCSignature("A2B2"), qvICCSignature("A2B1"));
    profile->LinkTag(qvICCSignature("B2A2"), qvICCSignature("B2A1"));

    // Gamut table (its mapping comes from the AToB mapper, refused above).
    shares.Enter(12.0);
    profile->SetTag(qvICCSignature("gamt"),
                    BuildGamutTable(m_BuildGamutTag ? a2bMapper.GetColorimetricMapping(progress)
                                                    : qvCountedPointer<qvGamutMapping>()));
    shares.ReportEnd();

    // Colorimetric BToA1.
    shares.Enter(37.0);
    // Has to be set before BuildB2A, which chooses the extended-range gamut by it; ComputeB2AGrid
    // uses it for the black node.
    m_TableIntent = 1;
    // BuildB2A takes its two flags by reference, so they need variables of their own; no and yes
    // above serve the same end.
    bool smooth = m_SmoothB2ATables;
    if (m_BuildColorimetricB2A)
        profile->SetTag(qvICCSignature("B2A1"), BuildB2A(m_ColorimetricMapping, m_Separator, progress, smooth, no));

    // Perceptual BToA0: without a perceptual table a full-size placeholder.
    shares.Enter(62.0);
    m_TableIntent = 0;
    if (m_BuildPerceptualB2A)
        profile->SetTag(qvICCSignature("B2A0"), BuildB2A(m_PerceptualMapping, m_Separator, progress, smooth, no));
    else
        profile->SetTag(qvICCSignature("B2A0"),
                        BuildB2A(m_ColorimetricMapping, qvCountedPointer<qvSeparator>(), progress, no, yes));
    shares.ReportEnd();

    // Perceptual AToB0.
    shares.Enter(64.0);
    if (m_BuildPerceptualA2B) {
        shares.Enter(67.0);
        // The black is read from B2A0, so this table has to follow the perceptual BToA step above.
        // The saturation table below likewise follows B2A2.
        const double scale = ComputeBlackScale(profile, 0, m_InversePerceptualMapping, *relative, blackLightness);
        qvICCLookupTableTagPtr a2b0 = BuildA2BTag(relative, m_InversePerceptualMapping, version, scale, curves, progress);
        FoldCurvesIntoInputCurves(a2b0);
        profile->SetTag(qvICCSignature("A2B0"), a2b0);
    }
    shares.ReportEnd();

    // Saturation BToA2.
    shares.Enter(92.0);
    m_TableIntent = 2;
    if (m_BuildSaturationB2A)
        profile->SetTag(qvICCSignature("B2A2"), BuildB2A(m_SaturationMapping, m_Separator, progress, smooth, no));
    else
        profile->LinkTag(qvICCSignature("B2A2"), qvICCSignature("B2A0"));
    shares.ReportEnd();

    // Saturation AToB2.
    shares.Enter(94.0);
    if (m_BuildSaturationA2B) {
        shares.Enter(97.0);
        const double scale = ComputeBlackScale(profile, 2, m_InverseSaturationMapping, *relative, blackLightness);
        qvICCLookupTableTagPtr a2b2 = BuildA2BTag(relative, m_InverseSaturationMapping, version, scale, curves, progress);
        FoldCurvesIntoInputCurves(a2b2);
        profile->SetTag(qvICCSignature("A2B2"), a2b2);
    } else {
        // Replaces the earlier link to A2B1, so saturation follows the perceptual table, or the
        // colorimetric one when A2B0 is itself a link.
        profile->LinkTag(qvICCSignature("A2B2"), qvICCSignature("A2B0"));
    }
    shares.ReportEnd();

    // The caller's models again.
    SetForwardModel(m_SavedForwardModel);
    SetGamutDefinitionModel(m_SavedSeparationModel);
    m_SavedForwardModel.Reset();
    m_SavedSeparationModel.Reset();

    // Characterization data; a chart text that does not read gives no tag.
    const qvCountedPointer<std::string> chart = m_ForwardModel->GetChartData();
    // The chart is asked of the caller's model, put back just above, and not of the wrapper that
    // Initialize may have set in its place.
    if (!chart.IsEmpty()) {
        try {
            const std::string text = *chart;
            qvCGATSReader reader;
            const qvCountedPointer<qvChartData> read = reader.ReadChartDataFromString(text);
            // A chart that comes back empty is turned into an exception, so it ends in the same
            // log line as text that cannot be parsed. In both cases the profile is finished
            // without the tag.
            if (read.IsEmpty()) throw qvFormatException("Not a chart", QV_HERE);
            qvICCTextTagPtr tag = qvICCTextTag::Create();
            std::string targ = text;
            if (m_ForwardModel->GetNumChannels() >= 5) {
                // With five or more channels the data part is written anew from the device values,
                // Lab values and sample names that were read, under the header of the original
                // text. With fewer channels the text is stored unchanged.
                qvChartData rewritten(read->GetReferenceWhite());
                rewritten.SetLabData(read->GetDeviceSpace(), read->GetDeviceCoords(), read->GetLabValues());
                rewritten.SetSampleIds(read->GetSampleIds());
                std::string header = reader.ExtractHeader(text);
                targ = header + reader.BuildCGATSDataString(&rewritten, header);
            }
            tag->SetString(targ);
            profile->SetTag(qvICCSignature("targ"), tag);
        } catch (const qvException& e) {
            if (qvLogger::IsLogged(2)) qvLogger::Log(2, "Characterization data not stored: " + e.GetDescription());
        }
    }

    qvAddColorantTableTag(qvICCSignature("clrt"), version, *m_ForwardModel, profile);
    if (m_ColorantSelectionSettings.PureBlackNeutral == 2) {
        qvModifyProfileNeutralToKOnly neutral;
        // This step changes the profile itself, so it comes after all the tables are in place.
        neutral.Modify(profile, m_ColorantSelectionSettings.NeutralThreshold);
    }

    // The shares above have narrowed the caller's progress range. It is set back to its starting
    // bounds before the end is reported.
    shares.Set(shares.Low(), shares.High());
    shares.ReportEnd();
}

// Builds a profile with the AToB1 table as its one real colour table and reads it back as a model,
// so that later evaluations interpolate in a grid instead of asking the original model.
qvForwardModelPtr qvPrinterProfileBuilder::SampleAsTableModel(const qvForwardModelPtr& model, int32_t quality) {
    qvPrinterProfileBuilder inner;
    inner.SetForwardModel(model);
    qvDictionary options;
    options.AddSInt32("AToBOnly", 1);
    // A quality other than 0 or 1 is not passed on, and the inner builder keeps its default.
    if (quality == 0 || quality == 1) options.AddSInt32("Quality", quality);
    inner.SetParameters(options);
    // The inner build reports to a progress object of its own, so the outer build's range is not
    // moved.
    const qvICCProfilePtr profile = qvRunProfileBuilder(&inner, qvProgressFunctionPtr(new qvProgressFunction(0.0, 100.0)));
    return qvForwardModelPtr(new qvLutAtoBForwardModel(*profile, 3));
}
