/*
 * Changes the grid nodes of a profile's lookup table so that its outputs along the grey axis
 * follow target curves, with the change weighted by distance from that axis. For device inputs the
 * axis comes from the caller's curves; for a BToA table it is the neutral Lab axis. Edit builds
 * current and target curves in the table's encoding, moves them into grid space, sets the weights
 * and a scale along the axis, then adds the weighted difference to every node and stores the tag.
 * The curve members change meaning halfway: after ConvertToGridSpace they take and give grid
 * positions, so device readings through GetGrayBalanceCurve belong before Edit.
 */
#include "ColorEditors/qvAdjustGrayBalance.h"

#include <algorithm>
#include <cmath>

#include "ICC/qvICCLutTags.h"

namespace {

// ICC signatures have four characters, hence the padding space.
constexpr uint32_t kGrayLab = qvICCSignature("Lab ");
constexpr uint32_t kGrayXYZ = qvICCSignature("XYZ ");

// The class's stored curves are all built here, so they share the no-overshoot setting. Callers
// must hand in knots in rising x order, which is why falling ones are reversed first.
qvCountedPointer<qv1DHermiteInterpolator> GrayHermite(const std::vector<double>& x, const std::vector<double>& y) {
    qvCountedPointer<qv1DHermiteInterpolator> h(new qv1DHermiteInterpolator());
    h->SetNoOvershoot(true);
    h->SetKnots(x, y);
    return h;
}

// Value at x of the straight line through two knots, held to 0..1; xa and xb must differ. Knots
// (0.1, 0.2) and (0.2, 0.3) give 0.1 at x = 0, while (0.1, 0.1) and (0.2, 0.4) would give -0.2 and
// return 0.
double GrayLine(double xa, double ya, double xb, double yb, double x) {
    return std::clamp(((xb - x) * ya + (x - xa) * yb) / (xb - xa), 0.0, 1.0);
}

// Polar form of a Lab colour. A neutral colour has chroma 0 and, since atan2(0, 0) is 0, still a
// defined hue.
qvLCh GrayLChOf(const double lab[3]) {
    qvLCh c(lab[0], std::hypot(lab[1], lab[2]), std::atan2(lab[2], lab[1]));
    c.NormalizeHue();
    return c;
}

}  // namespace

// Mode and curves matter only when the table's inputs are device channels. For a BToA table both
// are ignored without a check, and the axis is worked out later in BuildEditCurves.
qvAdjustGrayBalance::qvAdjustGrayBalance(const qvICCProfilePtr& profile, const ProfileTable& table,
                                         const uint32_t& intent, const uint32_t& mode,
                                         const std::vector<CurvePtr>& curves)
    : qvEditFunctions(profile, table, intent, OutputSide) {
    m_GrayBalanceMode = mode;
    m_PCS = GetProfilePCS(profile);
    ComputeGridSteps();
    m_LutHandler = CreateLutHandler(m_LutTag, table);
    if (!DeviceInputs()) return;
    // Mode 2 puts the grey axis on the fourth channel, index 3, so a three-channel table then
    // fails the range check below. Modes 0 and 1 keep the channel the member was initialised with.
    if (mode == 2)
        m_GrayAxisChannel = 3;
    else if (mode > 2)
        throw qvNotSupportedException("Unsupported Gray Balance Mode", QV_HERE);
    // The grey-axis channel, and one curve per input channel at most, each
    // present, are checked before any curve is read.
    if (m_GrayAxisChannel >= m_InputChannels)
        throw qvArgumentOutOfRangeException("Gray axis channel outside the table's inputs", QV_HERE);
    if (curves.empty() || curves.size() > m_InputChannels)
        throw qvArgumentOutOfRangeException("Gray balance curve count outside 1 to the input channels", QV_HERE);
    for (const CurvePtr& c : curves)
        if (c.IsEmpty()) throw qvArgumentInvalidException("Invalid Curve", QV_HERE);
    // The x knots of the first curve serve for all channels and the y values are paired with them
    // by index, so the curves must have been sampled at the same positions. A channel without a
    // curve stays at 0: three curves on a four-channel table leave the fourth channel empty along
    // the whole axis.
    const std::vector<double> X = curves[0]->interpolator->GetXArray();
    m_GrayBalanceCurves.resize(m_InputChannels);
    for (size_t i = 0; i < m_InputChannels; ++i)
        m_GrayBalanceCurves[i] = GrayHermite(
            X, i < curves.size() ? curves[i]->interpolator->GetYArray() : std::vector<double>(X.size(), 0.0));
}

qvAdjustGrayBalance::~qvAdjustGrayBalance() {}

// Gives the value of each input channel at one grey level. Until ConvertToGridSpace replaces the
// curves, level and result are device values; afterwards the same call takes a position on the
// axis channel's grid and returns grid positions.
void qvAdjustGrayBalance::GrayAxisAt(double level, std::vector<double>& device) const {
    device.resize(m_InputChannels);
    for (size_t j = 0; j < m_InputChannels; ++j) device[j] = m_GrayBalanceCurves[j]->Evaluate(level);
}

// Reads the table along its grey axis and returns one output channel as a curve, with the samples
// as its x knots. For a DeviceToPCSTable the channel is one of encoded L*, a* or b*, even when the
// profile's PCS is XYZ.
void qvAdjustGrayBalance::GetGrayBalanceCurve(CurvePtr& result, std::vector<double> samples, const ProfileTable& table,
                                              uint32_t channel) {
    if (channel >= (table == DeviceToPCSTable ? 3u : uint32_t(m_OutputChannels)))
        throw qvArgumentOutOfRangeException("Channel outside the table's outputs", QV_HERE);
    result = CurvePtr(new qvCurve(false, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0.0, 0.0, 0.0, 1.0));
    std::vector<double> v(samples.size()), d, p(m_OutputChannels), decoded(3), lab(3);
    if (table == DeviceToPCSTable && DeviceInputs()) {
        for (size_t k = 0; k < samples.size(); ++k) {
            GrayAxisAt(samples[k], d);
            m_LutHandler->EvaluateAtoB(d, p);
            std::vector<double> pcs(p.begin(), p.begin() + 3);
            // An XYZ result is turned into encoded Lab so that the channel means the same for both
            // PCS types. For intent 3 the step to absolute values works on decoded numbers, so it
            // sits between decoding and encoding, and for XYZ before the change to Lab.
            if (m_PCS == kGrayXYZ) {
                DecodePCS(pcs, m_LutTag, kGrayXYZ, decoded);
                if (m_RenderingIntent == 3) ToAbsoluteXYZValue(decoded, decoded);
                XYZToLab(decoded, lab);
                EncodePCS(lab, m_LutTag, kGrayLab, pcs);
            } else if (m_RenderingIntent == 3) {
                DecodePCS(pcs, m_LutTag, m_PCS, decoded);
                ToAbsoluteLabValue(decoded, decoded);
                EncodePCS(decoded, m_LutTag, m_PCS, pcs);
            }
            v[k] = pcs[channel];
        }
    } else if (table == DeviceToDeviceTable && DeviceInputs()) {
        for (size_t k = 0; k < samples.size(); ++k) {
            GrayAxisAt(samples[k], d);
            m_LutHandler->EvaluateAtoB(d, p);
            v[k] = p[channel];
        }
    } else if (m_ProfileTable == PCSToDeviceTable) {
        std::vector<double> e(3), q(3);
        // Encoded zero for a* and b* is not 0.0 but lies near the middle of the range, so it is
        // taken from EncodePCS. Only the lightness, e[0], then changes from sample to sample.
        EncodePCS(std::vector<double>{0.0, 0.0, 0.0}, m_LutTag, kGrayLab, e);
        for (size_t k = 0; k < samples.size(); ++k) {
            e[0] = samples[k];
            ToRelativeEncoding(e, q);
            m_LutHandler->EvaluateBtoA(q, p);
            v[k] = p[channel];
        }
    } else {
        throw qvNotSupportedException("Unsupported Flow", QV_HERE);
    }
    result->SetKnots(samples, v);
}

// ---------------------------------------------------------------------------
// The edit

void qvAdjustGrayBalance::Edit(const qvICCProfilePtr& profile, const std::vector<CurvePtr>& targets,
                               const qvEditRangeRecord& ranges) {
    // Surplus target curves are accepted and ignored. These checks come before any member or grid
    // value is changed.
    if (targets.size() < m_OutputChannels)
        throw qvArgumentOutOfRangeException("Fewer target curves than output channels", QV_HERE);
    for (size_t i = 0; i < m_OutputChannels; ++i)
        if (targets[i].IsEmpty()) throw qvArgumentInvalidException("Invalid Curve", QV_HERE);
    if (m_InputChannels < 3 || m_InputChannels > 8)
        throw qvNotSupportedException("Unsupported Number of Channels", QV_HERE);
    if (DeviceInputs()) {
        // The edit is centred halfway along the grey axis, at level 0.5; a BToA table uses the
        // neutral colour of L* 50 instead.
        std::vector<double> centre;
        GrayAxisAt(0.5, centre);
        m_ReferenceProfile = ranges.referenceProfile;
        m_ReferencePCS = GetProfilePCS(ranges.referenceProfile);
        SetEditRanges(ranges, centre);
    } else if (m_ProfileTable == PCSToDeviceTable) {
        std::vector<double> centre(3);
        EncodePCS(std::vector<double>{50.0, 0.0, 0.0}, m_LutTag, kGrayLab, centre);
        SetEditRanges(ranges, centre);
    } else {
        throw qvNotSupportedException("Unsupported Flow", QV_HERE);
    }
    // The order matters: BuildEditCurves runs the table on encoded values, so it must come before
    // the curves move to grid space, and BuildGrayAxisScale needs both the grid-space curves and
    // the finished weights.
    BuildEditCurves(targets);
    ConvertToGridSpace();
    SetupEditRanges();
    m_LowerLimits = m_RangeAdjust.GetLow();
    m_UpperLimits = m_RangeAdjust.GetHigh();
    m_CenterPoint = m_CenterLCh;
    m_LowerLimits.NormalizeHue();
    m_UpperLimits.NormalizeHue();
    m_CenterPoint.NormalizeHue();
    SetWeightRanges(m_RangeAdjust.GetLow(), m_RangeAdjust.GetHigh(), m_CenterLCh, m_LimitedChannels, 1.0,
                    m_FlatChromaBelowCenter);
    m_RangeWeights.SetEditRadius(m_RangeAdjust.GetRadius(), 1.0);
    BuildGrayAxisScale();
    qvICCLookupTablePtr table = m_LutTag->GetCLUT();
    std::vector<double> values;
    table->GetValues(values);
    AdjustGrid(values);
    table->SetValues(values);
    // The tag is stored only once the whole grid has been adjusted; an exception in an earlier
    // step skips this call.
    profile->SetTag(m_LutTagSignature, m_Tag);
}

// Builds two curves per output channel on the same knots: what the table gives now along the grey
// axis, and what it should give. AddCurveChange later uses only their difference.
void qvAdjustGrayBalance::BuildEditCurves(const std::vector<CurvePtr>& targets) {
    const size_t m = m_OutputChannels;
    for (size_t i = 0; i < m; ++i) {
        const std::vector<double>& X = targets[i]->interpolator->GetXArray();
        // Equal neighbouring x values pass; only a falling step is refused.
        for (size_t k = 1; k < X.size(); ++k)
            if (X[k] < X[k - 1])
                throw qvArgumentInvalidException("XKnot values are not monotonically increasing", QV_HERE);
    }
    m_CurrentCurves.assign(m, HermitePtr());
    m_TargetCurves.assign(m, HermitePtr());
    std::vector<double> d, out(m), t(m), relative(m);
    if (DeviceInputs()) {
        for (size_t i = 0; i < m; ++i) {
            const std::vector<double> X = targets[i]->interpolator->GetXArray();
            std::vector<double> current(X.size()), target(X.size());
            for (size_t k = 0; k < X.size(); ++k) {
                GrayAxisAt(X[k], d);
                m_LutHandler->EvaluateAtoB(d, out);
                current[k] = out[i];
                // All targets are evaluated, although one output is kept, because
                // ToRelativeEncoding converts a whole PCS colour and one component of the result
                // can depend on the others. A device link has no PCS output, so its target is used
                // as it stands.
                for (size_t j = 0; j < m; ++j) t[j] = targets[j]->Evaluate(X[k]);
                if (m_ProfileTable == DeviceToPCSTable) {
                    ToRelativeEncoding(t, relative);
                    target[k] = relative[i];
                } else {
                    target[k] = t[i];
                }
            }
            m_CurrentCurves[i] = GrayHermite(X, current);
            m_TargetCurves[i] = GrayHermite(X, target);
        }
        return;
    }
    // A BToA table: the neutral axis at the lightness each knot reaches. The
    // encoded neutral a* and b* feed every knot and the added end points.
    std::vector<double> e(3), p(3), lab(3), xyz(3), q(3);
    EncodePCS(std::vector<double>{0.0, 0.0, 0.0}, m_LutTag, kGrayLab, e);
    std::vector<std::vector<double>> neutral;
    for (size_t i = 0; i < m; ++i) {
        const std::vector<double>& X = targets[i]->interpolator->GetXArray();
        std::vector<double> x, current, target;
        std::vector<std::vector<double>> points;
        for (size_t k = 0; k < X.size(); ++k) {
            e[0] = X[k];
            ToRelativeEncoding(e, p);
            m_LutHandler->EvaluateBtoA(p, out);
            // ToRelativeEncoding leaves p in the table's own PCS. For an XYZ table it is taken
            // back to encoded Lab, so the curves run over lightness in either case.
            if (m_PCS == kGrayXYZ) {
                DecodePCS(p, m_LutTag, kGrayXYZ, xyz);
                XYZToLab(xyz, lab);
                EncodePCS(lab, m_LutTag, kGrayLab, q);
            } else {
                q = p;
            }
            // The knot is placed at the lightness the table really receives, which may differ from
            // X[k], while the target is still read at the caller's X[k].
            x.push_back(q[0]);
            current.push_back(out[i]);
            target.push_back(targets[i]->Evaluate(X[k]));
            points.push_back(q);
        }
        // The curves are extended in a straight line to lightness 0 and 1, so that nodes beyond
        // the caller's first and last knots also get a defined change. The added points are
        // neutral, and a single knot gives no line to extend.
        if (x.size() >= 2 && x.front() > 0.0) {
            current.insert(current.begin(), GrayLine(x[0], current[0], x[1], current[1], 0.0));
            target.insert(target.begin(), GrayLine(x[0], target[0], x[1], target[1], 0.0));
            x.insert(x.begin(), 0.0);
            points.insert(points.begin(), std::vector<double>{0.0, e[1], e[2]});
        }
        // Counted again here because a point may just have been added at the front.
        const size_t n = x.size();
        if (n >= 2 && x.back() < 1.0) {
            current.push_back(GrayLine(x[n - 2], current[n - 2], x[n - 1], current[n - 1], 1.0));
            target.push_back(GrayLine(x[n - 2], target[n - 2], x[n - 1], target[n - 1], 1.0));
            x.push_back(1.0);
            points.push_back(std::vector<double>{1.0, e[1], e[2]});
        }
        m_CurrentCurves[i] = GrayHermite(x, current);
        m_TargetCurves[i] = GrayHermite(x, target);
        neutral.insert(neutral.end(), points.begin(), points.end());
    }
    // The knots of all output channels are merged into one axis. Targets with common knots give
    // the same lightness several times; the stable sort and the skip below keep the first, from
    // the lowest channel, so the lightness knots strictly rise.
    std::stable_sort(neutral.begin(), neutral.end(),
                     [](const std::vector<double>& a, const std::vector<double>& b) { return a[0] < b[0]; });
    std::vector<double> L, A, B;
    for (const std::vector<double>& point : neutral) {
        if (!L.empty() && point[0] == L.back()) continue;
        L.push_back(point[0]);
        A.push_back(point[1]);
        B.push_back(point[2]);
    }
    // Three curves over lightness give encoded L*, a* and b*. The first maps lightness to itself,
    // so a loop over the three yields a complete colour.
    m_NeutralAxis = {GrayHermite(L, L), GrayHermite(L, A), GrayHermite(L, B)};
}

// Sends each level through the input curve of the grey-axis channel, with the other channels held
// at 0. The caller must have sized positions to the number of levels.
void qvAdjustGrayBalance::MapGrayLevelsToGrid(const std::vector<double>& levels, std::vector<double>& positions) {
    std::vector<double> v(m_InputChannels, 0.0), p(m_InputChannels);
    for (size_t k = 0; k < levels.size(); ++k) {
        v[m_GrayAxisChannel] = levels[k];
        m_LutHandler->ApplyInputCurves(v, p);
        positions[k] = p[m_GrayAxisChannel];
    }
}

// Gives, as columns[channel][level], where the neutral axis lies after the table's input stage.
// For an XYZ table the stage runs in XYZ and its result returns to encoded Lab, so column 0 is a
// lightness either way and matches the level AdjustXYZNode looks up.
void qvAdjustGrayBalance::MapNeutralAxisToGrid(const std::vector<double>& levels,
                                               std::vector<std::vector<double>>& columns) {
    columns.assign(m_InputChannels, std::vector<double>(levels.size()));
    std::vector<double> p(3), q(3), lab(3), xyz(3);
    for (size_t k = 0; k < levels.size(); ++k) {
        for (size_t j = 0; j < 3; ++j) p[j] = m_NeutralAxis[j]->Evaluate(levels[k]);
        if (m_PCS == kGrayXYZ) {
            DecodePCS(p, m_LutTag, kGrayLab, lab);
            LabToXYZ(lab, xyz);
            EncodePCS(xyz, m_LutTag, kGrayXYZ, p);
            m_LutHandler->ApplyInputStageBtoA(p, q);
            DecodePCS(q, m_LutTag, kGrayXYZ, xyz);
            XYZToLab(xyz, lab);
            EncodePCS(lab, m_LutTag, kGrayLab, q);
        } else {
            m_LutHandler->ApplyInputStageBtoA(p, q);
        }
        for (size_t j = 0; j < m_InputChannels && j < 3; ++j) columns[j][k] = q[j];
    }
}

void qvAdjustGrayBalance::ConvertToGridSpace() {
    qvEditFunctions::ConvertToGridSpace();
    const size_t m = m_OutputChannels;
    // Every new curve is computed from the curves as they were.
    const std::vector<HermitePtr> current = m_CurrentCurves, target = m_TargetCurves;
    std::vector<double> all(m), inverted(m), d, p(m_InputChannels);
    // Grid nodes hold values from before the output stage, so the curves are taken back through it
    // before their difference may be added to nodes. The inverse needs all outputs at x together,
    // even though only output i is kept.
    auto stage = [&](const std::vector<HermitePtr>& curves, double x, size_t i) {
        for (size_t j = 0; j < m; ++j) all[j] = curves[j]->Evaluate(x);
        if (DeviceInputs())
            m_LutHandler->InvertOutputStageAtoB(all, inverted);
        else
            m_LutHandler->InvertOutputCurves(all, inverted);
        return inverted[i];
    };
    if (DeviceInputs()) {
        for (size_t i = 0; i < m; ++i) {
            const std::vector<double> X = current[i]->GetXArray();
            std::vector<double> x(X.size()), c(X.size()), t(X.size());
            for (size_t k = 0; k < X.size(); ++k) {
                // Still a device colour here, since the grey curves are replaced only after this
                // loop. Replacing them earlier would send grid positions through the input curves
                // a second time.
                GrayAxisAt(X[k], d);
                m_LutHandler->ApplyInputCurves(d, p);
                x[k] = p[m_GrayAxisChannel];
                c[k] = stage(current, X[k], i);
                t[k] = stage(target, X[k], i);
            }
            // A falling input curve turns rising levels into falling positions, such as 0.9, 0.5,
            // 0.1. Both value lists are reversed along with them, so each value keeps its
            // position.
            if (!x.empty() && x.back() < x.front()) {
                ReverseValues(x);
                ReverseValues(c);
                ReverseValues(t);
            }
            m_CurrentCurves[i] = GrayHermite(x, c);
            m_TargetCurves[i] = GrayHermite(x, t);
        }
        // Re-expresses the grey curves as grid position of the axis channel against grid position
        // of each channel. All columns are filled before the first curve is replaced, because
        // GrayAxisAt reads the old ones.
        const std::vector<double> X = m_GrayBalanceCurves[0]->GetXArray();
        std::vector<std::vector<double>> columns(m_InputChannels, std::vector<double>(X.size()));
        for (size_t k = 0; k < X.size(); ++k) {
            GrayAxisAt(X[k], d);
            m_LutHandler->ApplyInputCurves(d, p);
            for (size_t j = 0; j < m_InputChannels; ++j) columns[j][k] = p[j];
        }
        std::vector<double> positions(X.size());
        MapGrayLevelsToGrid(X, positions);
        if (!positions.empty() && positions.back() < positions.front()) {
            ReverseValues(positions);
            for (std::vector<double>& column : columns) ReverseValues(column);
        }
        for (size_t j = 0; j < m_InputChannels; ++j) m_GrayBalanceCurves[j] = GrayHermite(positions, columns[j]);
        return;
    }
    if (m_ProfileTable != PCSToDeviceTable) throw qvNotSupportedException("Unsupported Flow", QV_HERE);
    std::vector<std::vector<double>> columns;
    for (size_t i = 0; i < m; ++i) {
        const std::vector<double> X = current[i]->GetXArray();
        // Uses the neutral axis as BuildEditCurves left it; the axis itself is converted last,
        // once every output channel has read it.
        MapNeutralAxisToGrid(X, columns);
        std::vector<double> c(X.size()), t(X.size());
        for (size_t k = 0; k < X.size(); ++k) {
            c[k] = stage(current, X[k], i);
            t[k] = stage(target, X[k], i);
        }
        m_CurrentCurves[i] = GrayHermite(columns[0], c);
        m_TargetCurves[i] = GrayHermite(columns[0], t);
    }
    const std::vector<double> X = m_NeutralAxis[0]->GetXArray();
    MapNeutralAxisToGrid(X, columns);
    m_NeutralAxis = {GrayHermite(columns[0], columns[0]), GrayHermite(columns[0], columns[1]),
                     GrayHermite(columns[0], columns[2])};
}

void qvAdjustGrayBalance::SetupEditRanges() {
    // The edit reaches from the neutral axis outwards, and no further than
    // the limits the caller set: the cells around the axis's end knots are
    // not taken into the range, which would carry the edit to colours the
    // caller left out (the edit scale already brings the axis itself to its
    // target where the weights fade).
    qvLCh low = m_RangeAdjust.GetLow();
    // Chroma 0 as the lower limit brings the neutral axis itself into the range. Edit passes the
    // new range and the flat-chroma flag to SetWeightRanges, so this function must run before that
    // call.
    low.chroma = 0.0;
    const qvRangeAdjust before = m_RangeAdjust;
    m_RangeAdjust.SetRange(low, before.GetCentre(), before.GetHigh(), before.GetLimited());
    m_LowerLimits.chroma = 0.0;
    m_FlatChromaBelowCenter = true;
}

// Computes, at knots along the grey axis, the factor by which node weights are multiplied. Levels
// and points are in grid space here.
void qvAdjustGrayBalance::BuildGrayAxisScale() {
    std::vector<double> X, scale, point;
    if (DeviceInputs()) {
        // The knots of all target curves are joined, so the scale has a knot wherever any target
        // can bend; sorting and removing duplicates makes them strictly rise.
        for (const HermitePtr& t : m_TargetCurves) X.insert(X.end(), t->GetXArray().begin(), t->GetXArray().end());
        std::sort(X.begin(), X.end());
        X.erase(std::unique(X.begin(), X.end()), X.end());
        for (double x : X) {
            GrayAxisAt(x, point);
            double s = 0.0;
            ComputeEditScale(point, s, true);
            scale.push_back(s);
        }
    } else if (m_ProfileTable == PCSToDeviceTable) {
        X = m_NeutralAxis[0]->GetXArray();
        std::vector<double> e(3), lab(3);
        for (double x : X) {
            for (size_t j = 0; j < 3; ++j) e[j] = m_NeutralAxis[j]->Evaluate(x);
            // The converted axis is encoded Lab for XYZ tables too, so it is decoded as Lab
            // whatever the PCS.
            DecodePCS(e, m_LutTag, kGrayLab, lab);
            double s = 0.0;
            ComputeEditScale(lab, s, true);
            scale.push_back(s);
        }
    } else {
        throw qvNotSupportedException("Unsupported Flow", QV_HERE);
    }
    m_GrayAxisScale = GrayHermite(X, scale);
}

// Adds a share of the change at grey level y, a grid-space position, and so keeps a node's own
// distance from the axis. With current 0.5 and target 0.6, a node at 0.4 goes to 0.45 for weight
// 0.5, and to 0.5 for weight 1.3, which counts as 1.
void qvAdjustGrayBalance::AddCurveChange(double y, double w, std::vector<double>& out) const {
    // The edit scale lifts the weight so that the interpolated axis reaches
    // its target; a node is never moved further than the change asked at
    // its grey level.
    const double f = std::min(w, 1.0);
    for (size_t j = 0; j < m_OutputChannels; ++j)
        out[j] += f * (m_TargetCurves[j]->Evaluate(y) - m_CurrentCurves[j]->Evaluate(y));
}

// Starts from the grid's value at the node and takes the grey level from the axis channel alone:
// nodes with equal values there get the same change, differing only by their weight.
void qvAdjustGrayBalance::AdjustDeviceNode(const std::vector<double>& node, std::vector<double>& out) {
    m_LutHandler->InterpolateGrid(node, out);
    double w = 0.0;
    NodeWeightAtoB(node, w);
    const double y = node[m_GrayAxisChannel];
    AddCurveChange(y, w * m_GrayAxisScale->Evaluate(y), out);
}

// The node comes in Lab units. Its weight is judged on the PCS colour that GridToPCSLCh finds for
// it, but its grey level stays the encoded lightness of the grid, the scale on which the converted
// curves lie.
void qvAdjustGrayBalance::AdjustLabNode(const std::vector<double>& node, std::vector<double>& out) {
    qvLCh h;
    GridToPCSLCh(GrayLChOf(node.data()), h);
    double w = 0.0;
    m_RangeWeights.GetWeight(h, &w);
    EncodePCS(node, m_LutTag, m_PCS, m_NodeEncoded);
    const double y = m_NodeEncoded[0];
    m_LutHandler->InterpolateGrid(m_NodeEncoded, out);
    AddCurveChange(y, w * m_GrayAxisScale->Evaluate(y), out);
}

void qvAdjustGrayBalance::AdjustXYZNode(const std::vector<double>& node, std::vector<double>& out) {
    XYZToLab(node, m_NodeLab);
    qvLCh h;
    GridToPCSLCh(GrayLChOf(m_NodeLab.data()), h);
    double w = 0.0;
    m_RangeWeights.GetWeight(h, &w);
    EncodePCS(node, m_LutTag, m_PCS, m_NodeEncoded);
    // A separate buffer, because m_NodeEncoded must keep the XYZ encoding for InterpolateGrid
    // while the curves need the encoded Lab lightness.
    std::vector<double>& el = m_WorkEncoded;
    EncodePCS(m_NodeLab, m_LutTag, kGrayLab, el);
    const double y = el[0];
    m_LutHandler->InterpolateGrid(m_NodeEncoded, out);
    AddCurveChange(y, w * m_GrayAxisScale->Evaluate(y), out);
}

// Visits every node once, computes its new outputs with the function suited to the table and
// writes them over the old values.
void qvAdjustGrayBalance::AdjustGrid(std::vector<double>& values) {
    const size_t n = m_InputChannels, m = m_OutputChannels;
    if (n < 3 || n > 8) throw qvNotSupportedException("Unsupported Number of Channels", QV_HERE);
    void (qvAdjustGrayBalance::*update)(const std::vector<double>&, std::vector<double>&) =
        &qvAdjustGrayBalance::AdjustDeviceNode;
    const bool labTable = n == 3 && m_ProfileTable == PCSToDeviceTable && m_PCS != kGrayXYZ;
    if (n == 3 && m_ProfileTable == PCSToDeviceTable)
        update = m_PCS == kGrayXYZ ? &qvAdjustGrayBalance::AdjustXYZNode : &qvAdjustGrayBalance::AdjustLabNode;
    else if (n == 3 && !DeviceInputs())
        throw qvNotSupportedException("Unsupported Flow", QV_HERE);
    // The product is taken in 64 bits and compared with the list's size before any write, as the
    // walk addresses values by node number. A grid of 17 points on three inputs with four outputs
    // needs 4913 * 4 = 19652 values.
    uint64_t total = 1;
    for (size_t c = 0; c < n; ++c) total *= m_GridPoints[c];
    if (values.size() != total * m) throw qvArgumentOutOfRangeException("Unmatched size", QV_HERE);
    // Every work list is sized here, so the walk allocates nothing.
    std::vector<uint32_t> index(n, 0);
    std::vector<double> x(n), out(m);
    m_NodeEncoded.resize(3);
    m_NodeLab.resize(3);
    m_WorkEncoded.resize(3);
    m_WorkDevice.reserve(n);
    m_WorkOutput.reserve(std::max<size_t>(m, 3));
    m_WorkLab.resize(3);
    // The last channel varies fastest, as the grid's values are laid out.
    for (uint64_t node = 0; node < total; ++node) {
        // In a Lab table a* and b* start at -128: with a step of 16, index 0 gives -128 and index
        // 8 gives 0. Other inputs start at 0.
        for (size_t c = 0; c < n; ++c) x[c] = index[c] * m_GridSteps[c] - (labTable && (c == 1 || c == 2) ? 128.0 : 0.0);
        (this->*update)(x, out);
        double* target = values.data() + node * m;
        // The added change can carry a value past the ends, so it is held to the 0..1 range of the
        // grid.
        for (size_t j = 0; j < m; ++j) target[j] = std::clamp(out[j], 0.0, 1.0);
        // Counts up like an odometer. With two points per channel, (0, 0, 1) is followed by (0, 1,
        // 0): the last index overflows to 0 and carries into the one before it.
        for (size_t c = n; c-- > 0;) {
            if (++index[c] < m_GridPoints[c]) break;
            index[c] = 0;
        }
    }
}
