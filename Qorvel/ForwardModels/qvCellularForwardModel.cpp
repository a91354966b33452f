/*
 * Predicts Lab from device values by bending each channel with a tone curve, interpolating a grid
 * of XYZ^(1/n) nodes and raising the result to the power n. SetGrid fills the nodes and picks the
 * white; after that a fit can move the curves through SetCurveValues and chosen nodes through
 * SetFreeNodeParameters followed by SetFreeNodeValues, and both value setters refresh the media
 * white. Curves are held either as absolute outputs or as offsets from the identity, and
 * m_AbsoluteCurves decides which list is in use. Evaluate leaves its curve outputs in
 * m_DeviceBuffer, where GetLastCell reads them.
 */
#include "ForwardModels/qvCellularForwardModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "ForwardModels/qvForwardModelFactory.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"

QV_REGISTER_FORWARD_MODEL(qvCellularForwardModel);
QV_REGISTER_SUBCHANNEL_MODEL(qvCellularForwardModel);

namespace {

constexpr double kCellularMinNFactor = 0.1;
constexpr double kCellularMaxNFactor = 20.0;
constexpr double kCellularMaxXYZ = 150.0;

// Save and Load share this key, so index 2 is written and found as curve2. The longest result,
// with a ten-digit index, takes 16 bytes including the terminator and fits the buffer.
std::string CellularCurveKey(uint32_t index) {
    char key[24];
    std::snprintf(key, sizeof key, "curve%u", index);
    return key;
}

// The default n of 2 is a plain product, which spares three pow calls per evaluation.
double CellularPower(double v, double n) { return n == 2.0 ? v * v : std::pow(v, n); }

}  // namespace

qvCellularForwardModel::qvCellularForwardModel(const qvDeviceSpace& space, double nFactor)
    : qvForwardModel(space, qvConnectSpace::XYZSpace),
      m_NFactor(2.0),
      m_WhiteDeviceCoord(space.GetNumChannels()),
      m_AbsoluteCurves(false) {
    // The negated test also refuses NaN, which would pass a pair of plain less-than and
    // greater-than tests.
    if (!(nFactor >= kCellularMinNFactor && nFactor <= kCellularMaxNFactor)) {
        throw qvArgumentOutOfRangeException("Specified N Factor is out of range", QV_HERE);
    }
    m_NFactor = nFactor;
    const uint32_t n = space.GetNumChannels();
    for (uint32_t c = 0; c < n; ++c) SetCurveKnots(c, {0.0, 1.0});
    m_DeviceBuffer.assign(n, 0.0);
    m_OutputBuffer.assign(3, 0.0);
    // In RGB full drive is white, so the white sits at all ones; for other spaces the coordinate
    // stays as constructed until SetGrid compares the two corners.
    if (space == qvDeviceSpace::RGBSpace) {
        for (uint32_t c = 0; c < n; ++c) m_WhiteDeviceCoord[c] = 1.0;
    }
    m_Grid.Initialize(n, 3);
}

qvCellularForwardModel::qvCellularForwardModel(const qvDictionary& dictionary)
    : qvForwardModel(qvDeviceSpace::NoneSpace, qvConnectSpace::XYZSpace),
      m_NFactor(2.0),
      m_WhiteDeviceCoord(0),
      m_AbsoluteCurves(false) {
    Load(dictionary);
}

// The evaluation buffers are created new at the right size rather than copied, since their
// contents are scratch. As the free-node list stays empty, SetFreeNodeParameters has to be called
// on the copy before SetFreeNodeValues accepts a non-empty list.
qvCellularForwardModel::qvCellularForwardModel(const qvCellularForwardModel& other)
    : qvForwardModel(other),
      m_NFactor(other.m_NFactor),
      m_Grid(other.m_Grid),
      m_WhiteDeviceCoord(other.m_WhiteDeviceCoord),
      m_AbsoluteCurves(other.m_AbsoluteCurves),
      m_AbsoluteCurveList(other.m_AbsoluteCurveList),
      m_OffsetCurveList(other.m_OffsetCurveList),
      m_DeviceBuffer(other.GetNumChannels(), 0.0),
      m_OutputBuffer(3, 0.0),
      m_WhiteXYZ(other.m_WhiteXYZ) {}

qvCellularForwardModel::qvCellularForwardModel(const qvCellularForwardModel& source,
                                               const std::vector<bool>& keep)
    : qvForwardModel(source, keep),
      m_NFactor(source.m_NFactor),
      m_AbsoluteCurves(source.m_AbsoluteCurves) {
    const uint32_t sourceChannels = source.GetNumChannels();
    if (keep.size() != sourceChannels) {
        throw qvArgumentInvalidException("Invalid subchannel specification", QV_HERE);
    }
    // Maps a new channel to its source channel: keep = {true, false, true} gives kept = {0, 2}, so
    // new channel 1 is source channel 2.
    std::vector<uint32_t> kept;
    for (uint32_t c = 0; c < sourceChannels; ++c)
        if (keep[c]) kept.push_back(c);
    const uint32_t k = static_cast<uint32_t>(kept.size());
    m_WhiteDeviceCoord = qvDeviceCoord(k);
    const std::vector<qv1DHermiteInterpolator>& sourceCurves = source.ActiveCurves();
    for (uint32_t j = 0; j < k; ++j) {
        const uint32_t c = kept[j];
        if (c < source.m_WhiteDeviceCoord.GetNumChannels()) {
            m_WhiteDeviceCoord[j] = source.m_WhiteDeviceCoord[c];
        }
        if (c < sourceCurves.size()) ActiveCurves().push_back(sourceCurves[c]);
    }
    qvGridIndices sourceIndices = source.m_Grid.GetGrid();
    m_Grid = qvMDHermiteInterpolator();
    m_Grid.Initialize(k, 3);
    m_Grid.SetNoOvershoot(source.m_Grid.IsNoOvershoot());
    for (uint32_t j = 0; j < k; ++j) {
        m_Grid.SetChannelGridSpec(j, sourceIndices.GetChannelGridSpec(kept[j]));
    }
    // Taken after the channel specs are set, because the element count and the node numbering
    // follow from them.
    qvGridIndices indices = m_Grid.GetGrid();
    const std::vector<double>& sourceValues = source.m_Grid.GetKnotValues();
    std::vector<double> values(indices.GetNumElements() * 3, 0.0);
    std::vector<uint32_t> sourceNode(sourceChannels, 0);
    for (uint64_t e = 0; e < indices.GetNumElements(); ++e) {
        const std::vector<uint32_t>& node = indices.GetNodeIndices(e);
        // Entries of dropped channels keep the 0 they were created with, which selects their first
        // node. With kept = {0, 2}, new node (1, 3) reads source node (1, 0, 3).
        for (uint32_t j = 0; j < k; ++j) sourceNode[kept[j]] = node[j];
        const uint64_t s = sourceIndices.GetElementIndex(sourceNode);
        for (uint32_t o = 0; o < 3; ++o) {
            // The three outputs of a node lie side by side, so output 1 of source element 5 is
            // value 16. A node beyond the source's values stays 0.
            if (3 * s + o < sourceValues.size()) values[3 * e + o] = sourceValues[3 * s + o];
        }
    }
    m_Grid.SetKnotValues(values);
    m_DeviceBuffer.assign(k, 0.0);
    m_OutputBuffer.assign(3, 0.0);
}

qvCellularForwardModel::~qvCellularForwardModel() = default;

qvCountedPointer<qvForwardModel> qvCellularForwardModel::Clone() const {
    return qvCountedPointer<qvForwardModel>(new qvCellularForwardModel(*this));
}

// The channel count comes from m_DeviceBuffer, and curves, grid and output buffer must agree with
// it before anything is indexed. A coordinate with extra channels is accepted and the extra ones
// are ignored.
bool qvCellularForwardModel::Evaluate(const qvDeviceCoord& device, qvLabTriple& lab) {
    const std::vector<qv1DHermiteInterpolator>& curves = ActiveCurves();
    const uint32_t n = static_cast<uint32_t>(m_DeviceBuffer.size());
    if (device.GetNumChannels() < n || curves.size() != n || m_OutputBuffer.size() != 3 ||
        m_Grid.GetGrid().GetNumChannels() != n || m_Grid.GetKnotValues().empty()) {
        throw qvArgumentInvalidException("Invalid device coordinate for cellular model", QV_HERE);
    }
    const double* d = device.Data();
    for (uint32_t i = 0; i < n; ++i) {
        double t = curves[i].EvaluateDirect(d[i]);
        // An offset curve stores the departure from the identity: an offset of 0.08 at device
        // value 0.5 gives 0.58.
        if (!m_AbsoluteCurves) t += d[i];
        // NaN fails both comparisons and goes through unclamped, which is why GetLastCell tests
        // for it.
        m_DeviceBuffer[i] = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
    }
    m_Grid.Interpolate(m_DeviceBuffer.data(), m_OutputBuffer.data());
    const qvXYZ xyz(CellularPower(m_OutputBuffer[0], m_NFactor),
                    CellularPower(m_OutputBuffer[1], m_NFactor),
                    CellularPower(m_OutputBuffer[2], m_NFactor));
    lab = m_ConvertXYZLab.XYZtoLab(xyz);
    return true;
}

// The caller provides room for one entry per channel. When false is returned, entries of channels
// before the offending one have already been written. Ask right after Evaluate, as a media-white
// refresh writes the same buffer.
bool qvCellularForwardModel::GetLastCell(uint32_t* cells) const {
    // The interpolator's rule: the point clamped into the grid lies in the
    // last cell whose lower node is at or below it.
    const qvGridIndices& grid = m_Grid.GetGrid();
    for (uint32_t c = 0; c < m_DeviceBuffer.size(); ++c) {
        const double x = m_DeviceBuffer[c];
        if (std::isnan(x)) return false;
        const std::vector<double>& p = grid.GetChannelGridSpec(c);
        const size_t j = static_cast<size_t>(std::upper_bound(p.begin(), p.end(), x) - p.begin());
        // With nodes {0, 0.5, 1}, x = 0.5 gives j = 2 and cell 1. At x = 1, j is 3 and the lower
        // node would be 2, so the minimum brings it back to cell 1, the last one. A point below
        // the first node gives cell 0.
        cells[c] = static_cast<uint32_t>(std::min(j == 0 ? 0 : j - 1, p.size() - 2));
    }
    return true;
}

void qvCellularForwardModel::CheckCurveChannel(uint32_t channel) const {
    if (channel >= ActiveCurves().size()) {
        throw qvArgumentOutOfRangeException("Invalid channel", QV_HERE);
    }
}

uint32_t qvCellularForwardModel::GetCurveCount() const {
    return static_cast<uint32_t>(ActiveCurves().size());
}

const std::vector<double>& qvCellularForwardModel::GetCurveKnots(uint32_t channel) const {
    CheckCurveChannel(channel);
    return ActiveCurves()[channel].GetXArray();
}

void qvCellularForwardModel::SetCurveKnots(uint32_t channel, const std::vector<double>& knots) {
    const uint32_t n = GetNumChannels();
    if (channel >= n) throw qvArgumentOutOfRangeException("Invalid channel", QV_HERE);
    std::vector<qv1DHermiteInterpolator>& active = ActiveCurves();
    (m_AbsoluteCurves ? m_OffsetCurveList : m_AbsoluteCurveList).clear();
    // The inactive list has just been cleared, so curves live in one list at a time. Resizing
    // keeps the other channels' curves and, on the first call, creates the full set that Evaluate
    // requires.
    active.resize(n);
    qv1DHermiteInterpolator& curve = active[channel];
    // Identity means y = x for absolute curves and zero everywhere for offset curves. The media
    // white is not refreshed here, unlike in SetCurveValues.
    curve.SetKnots(knots, m_AbsoluteCurves ? knots : std::vector<double>(knots.size(), 0.0));
    curve.SetNoOvershoot(true);
}

void qvCellularForwardModel::SetCurveValues(uint32_t channel, const std::vector<double>& values) {
    CheckCurveChannel(channel);
    qv1DHermiteInterpolator& curve = ActiveCurves()[channel];
    // Scratch lists of the model: a fit sets the values of every curve at
    // every evaluation without allocating.
    m_KnotScratch.assign(curve.GetXArray().begin(), curve.GetXArray().end());
    // Compared before the curve is touched, so a list of the wrong length leaves it unchanged.
    if (values.size() != m_KnotScratch.size()) {
        throw qvArgumentInvalidException("Invalid data sizes; must have equal knot x & y vectors",
                                         QV_HERE);
    }
    m_ValueScratch.assign(values.begin(), values.end());
    if (!m_AbsoluteCurves) {
        // Callers pass absolute outputs in either mode. A value of 0.58 at knot 0.5 is stored as
        // the offset 0.08, and GetCurveValues adds the knot back.
        for (size_t i = 0; i < m_ValueScratch.size(); ++i) m_ValueScratch[i] -= m_KnotScratch[i];
    }
    curve.SetKnots(m_KnotScratch, m_ValueScratch);
    // The white is evaluated through the curves, so a changed curve can move it.
    RefreshMediaWhite();
}

const std::vector<double>& qvCellularForwardModel::GetCurveValues(uint32_t channel) {
    CheckCurveChannel(channel);
    const qv1DHermiteInterpolator& curve = ActiveCurves()[channel];
    // Absolute curves hand out their own array. Offset curves are summed into one buffer shared by
    // the channels, so a second call replaces the first result.
    if (m_AbsoluteCurves) return curve.GetYArray();
    const std::vector<double>& x = curve.GetXArray();
    const std::vector<double>& y = curve.GetYArray();
    m_CurveValueBuffer.resize(x.size());
    for (size_t i = 0; i < x.size(); ++i) m_CurveValueBuffer[i] = (i < y.size() ? y[i] : 0.0) + x[i];
    return m_CurveValueBuffer;
}

// Selects which grid values a fit may move and records their current values. The lists are built
// locally and swapped in at the end, so a bad index leaves the previous selection intact. For a
// grid of 27 nodes an empty argument selects indices 0 to 80.
void qvCellularForwardModel::SetFreeNodeParameters(const std::vector<uint64_t>& indices) {
    const std::vector<double>& values = m_Grid.GetKnotValues();
    std::vector<uint64_t> free = indices;
    if (free.empty()) {
        free.resize(values.size());
        for (size_t i = 0; i < free.size(); ++i) free[i] = i;
    }
    std::vector<double> freeValues(free.size());
    for (size_t i = 0; i < free.size(); ++i) {
        if (free[i] >= values.size()) {
            throw qvArgumentOutOfRangeException("Invalid node parameter index", QV_HERE);
        }
        freeValues[i] = values[free[i]];
    }
    m_FreeNodeIndices.swap(free);
    m_FreeNodeValues.swap(freeValues);
}

// The values go into the grid as they are, in its XYZ^(1/n) scale: with n = 2, a Y of 81 is passed
// as 9. If an index is listed twice, its later value wins.
void qvCellularForwardModel::SetFreeNodeValues(const std::vector<double>& values) {
    if (values.size() != m_FreeNodeIndices.size()) {
        throw qvArgumentInvalidException("Inconsistent initialization data specified", QV_HERE);
    }
    const size_t count = m_Grid.GetKnotValues().size();
    // The indices are checked again in a pass of their own, before the first write, so a grid that
    // has shrunk since the selection cannot end up half updated.
    for (size_t i = 0; i < values.size(); ++i) {
        if (m_FreeNodeIndices[i] >= count) {
            throw qvArgumentOutOfRangeException("Invalid node parameter index", QV_HERE);
        }
    }
    m_FreeNodeValues.assign(values.begin(), values.end());
    for (size_t i = 0; i < values.size(); ++i) m_Grid.SetKnotValueAt(m_FreeNodeIndices[i], values[i]);
    RefreshMediaWhite();
}

void qvCellularForwardModel::RefreshMediaWhite() {
    // Evaluate throws on a grid without values, so curves can be set before the grid has been
    // filled.
    if (m_Grid.GetKnotValues().empty()) return;
    EvaluateXYZ(m_WhiteDeviceCoord, m_WhiteXYZ);
    m_MediaWhite = m_WhiteXYZ;
}

void qvCellularForwardModel::SetGrid(const qvGridIndices& grid, const std::vector<qvLabTriple>& labs) {
    const uint32_t n = GetNumChannels();
    if (labs.size() != grid.GetNumElements() || grid.GetNumChannels() != n) {
        throw qvArgumentInvalidException("Inconsistent initialization data specified", QV_HERE);
    }
    for (uint32_t c = 0; c < n; ++c) {
        // Copied on purpose: SetCurveKnots rewrites this very curve, and a reference into it would
        // change while being read.
        const std::vector<double> knots = ActiveCurves().at(c).GetXArray();
        SetCurveKnots(c, knots);
    }
    qvGridIndices indices = grid;
    for (uint32_t c = 0; c < n; ++c) m_Grid.SetChannelGridSpec(c, indices.GetChannelGridSpec(c));
    std::vector<double> values(labs.size() * 3);
    const double inverse = 1.0 / m_NFactor;
    for (size_t k = 0; k < labs.size(); ++k) {
        const qvXYZ xyz = m_ConvertXYZLab.LabtoXYZ(labs[k]);
        const double v[3] = {xyz.x, xyz.y, xyz.z};
        for (int o = 0; o < 3; ++o) {
            // A negative base with a fractional exponent would give NaN, so the range is enforced
            // before the root. With n = 2, 81 is stored as 9, and 200 is first cut to 150 and
            // stored as about 12.25.
            double clamped = v[o] < 0.0 ? 0.0 : (v[o] > kCellularMaxXYZ ? kCellularMaxXYZ : v[o]);
            // NaN slips through both comparisons above and needs its own replacement.
            if (std::isnan(v[o])) clamped = 0.0;
            values[3 * k + o] = std::pow(clamped, inverse);
        }
    }
    m_Grid.SetKnotValues(values);
    // Must follow SetKnotValues, because the new selection is sized and filled from the grid's
    // values.
    SetFreeNodeParameters({});

    qvXYZ xyz0;
    qvXYZ xyz1;
    qvDeviceCoord zeros(n);
    qvDeviceCoord ones(n);
    for (uint32_t c = 0; c < n; ++c) ones[c] = 1.0;
    EvaluateXYZ(zeros, xyz0);
    EvaluateXYZ(ones, xyz1);
    // Compares luminance Y at the two corners, which finds white for spaces where zero is paper
    // and for those where full drive is light. A tie goes to the all-one corner.
    if (xyz0.y > xyz1.y) {
        m_WhiteDeviceCoord = zeros;
        m_MediaWhite = xyz0;
    } else {
        m_WhiteDeviceCoord = ones;
        m_MediaWhite = xyz1;
    }
    m_WhiteXYZ = m_MediaWhite;
}

// The version number tells Load which kind of curve follows. The first non-zero status stops
// further additions and is thrown at the end. The free-node selection is not saved.
void qvCellularForwardModel::Save(qvDictionary& dictionary) const {
    qvDictionary base;
    qvForwardModel::Save(base);
    qvDictionary coords;
    m_Grid.GetGrid().Save(coords);
    qvDictionary grid;
    m_Grid.Save(grid);
    qvDictionary white;
    m_WhiteDeviceCoord.Save(white);
    const std::vector<qv1DHermiteInterpolator>& curves = ActiveCurves();
    int32_t status = dictionary.AddUInt32("id", kClassCode);
    if (status == 0) {
        status = dictionary.AddUInt32(
            "version", m_AbsoluteCurves ? kAbsoluteCurvesVersion : kOffsetCurvesVersion);
    }
    if (status == 0) status = dictionary.AddDictionary("base", base);
    if (status == 0) status = dictionary.AddDictionary("neugCoords", coords);
    if (status == 0) status = dictionary.AddDictionary("neugGrid", grid);
    if (status == 0) status = dictionary.AddDictionary("whiteDeviceCoord", white);
    if (status == 0) status = dictionary.AddDouble("nfactor", m_NFactor, true);
    if (status == 0) status = dictionary.AddUInt32("curveCount", static_cast<uint32_t>(curves.size()));
    for (uint32_t i = 0; i < curves.size() && status == 0; ++i) {
        qvDictionary curve;
        curves[i].Save(curve);
        status = dictionary.AddDictionary(CellularCurveKey(i), curve);
    }
    if (status != 0) throw qvException(status, QV_HERE);
}

void qvCellularForwardModel::Load(const qvDictionary& dictionary) {
    uint32_t id = 0;
    uint32_t version = 0;
    if (dictionary.GetUInt32("id", id) != 0) id = 0;
    if (dictionary.GetUInt32("version", version) != 0) version = 0;
    // A missing id reads as 0 and is refused. A missing version also reads as 0 but is accepted
    // and loads as offset curves, since just version 1 means absolute ones.
    if (id != kClassCode || version >= 3) throw qvFileFormatException("", QV_HERE);

    const qvDictionary* base = nullptr;
    const qvDictionary* coords = nullptr;
    const qvDictionary* gridDictionary = nullptr;
    const qvDictionary* white = nullptr;
    double nFactor = 0.0;
    uint32_t curveCount = 0;
    if (dictionary.GetDictionary("base", base) != 0 || base == nullptr ||
        dictionary.GetDictionary("neugCoords", coords) != 0 || coords == nullptr ||
        dictionary.GetDictionary("neugGrid", gridDictionary) != 0 || gridDictionary == nullptr ||
        dictionary.GetDictionary("whiteDeviceCoord", white) != 0 || white == nullptr ||
        dictionary.GetDouble("nfactor", nFactor) != 0 ||
        dictionary.GetUInt32("curveCount", curveCount) != 0) {
        throw qvFileFormatException("", QV_HERE);
    }
    // Everything is read and checked into a scratch model before this one
    // changes: a refused dictionary leaves the model as it was.
    qvCellularForwardModel loaded(qvDeviceSpace::NoneSpace, 2.0);
    try {
        loaded.qvForwardModel::Load(*base);
        loaded.m_Grid.Load(*gridDictionary);
        loaded.m_WhiteDeviceCoord.Load(*white);
    } catch (const qvFileFormatException&) {
        throw qvFileFormatException("", QV_HERE);
    }
    const uint32_t n = loaded.GetNumChannels();
    const qvGridIndices& grid = loaded.m_Grid.GetGrid();
    // These tests establish the sizes that Evaluate and the node setters index by: three values
    // per node, and one channel count shared by the base, grid, white and curves.
    if (!std::isfinite(nFactor) || nFactor < kCellularMinNFactor || nFactor > kCellularMaxNFactor ||
        n == 0 || grid.GetNumChannels() != n || loaded.m_Grid.GetNumOutChannels() != 3 ||
        loaded.m_Grid.GetKnotValues().size() != grid.GetNumElements() * 3 || curveCount != n ||
        loaded.m_WhiteDeviceCoord.GetNumChannels() != n) {
        throw qvFileFormatException("", QV_HERE);
    }
    const bool absolute = version == kAbsoluteCurvesVersion;
    std::vector<qv1DHermiteInterpolator> curves(curveCount);
    for (uint32_t i = 0; i < curveCount; ++i) {
        const qvDictionary* stored = nullptr;
        if (dictionary.GetDictionary(CellularCurveKey(i), stored) != 0 || stored == nullptr) {
            throw qvFileFormatException("", QV_HERE);
        }
        try {
            curves[i].Load(*stored);
        } catch (const qvFileFormatException&) {
            throw qvFileFormatException("", QV_HERE);
        }
        // Interpolating needs at least one interval, hence two knots, with a y for each x.
        if (curves[i].GetNumKnots() < 2 || curves[i].GetXArray().size() != curves[i].GetYArray().size() ||
            curves[i].IsCyclic()) {
            throw qvFileFormatException("", QV_HERE);
        }
    }
    // The same base dictionary has already loaded into the scratch model, so changes to this
    // object begin after the checks have passed.
    qvForwardModel::Load(*base);
    m_NFactor = nFactor;
    m_Grid = loaded.m_Grid;
    m_WhiteDeviceCoord = loaded.m_WhiteDeviceCoord;
    m_AbsoluteCurves = absolute;
    m_AbsoluteCurveList.clear();
    m_OffsetCurveList.clear();
    // ActiveCurves chooses the list by m_AbsoluteCurves, so the flag has to be set before this
    // swap.
    ActiveCurves().swap(curves);
    // The old indices referred to the previous grid; a fit has to select its free nodes again
    // after loading.
    m_FreeNodeIndices.clear();
    m_FreeNodeValues.clear();
    // Evaluate takes its channel count from this buffer's size, so it must be resized along with
    // the new grid.
    m_DeviceBuffer.assign(n, 0.0);
    m_OutputBuffer.assign(3, 0.0);
}
