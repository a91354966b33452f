#include "ProfileBuilders/qvDeviceProfileBuilder.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <memory>

#include "ForwardModels/qvLutAtoBForwardModel.h"
#include "ICC/qvICCLutABTags.h"
#include "ICC/qvICCLutTags.h"
#include "ICC/qvICCXYZConverter.h"
#include "Interpolation/qv1DHermiteInterpolator.h"
#include "Interpolation/qvGridIndices.h"
#include "System/qvThread.h"
#include "Utilities/qvException.h"

const uint32_t qvDeviceProfileBuilder::kDraftGridPoints[16] = {0, 99, 49, 21, 10, 7, 5, 4,
                                                                0, 0,  0,  0,  0,  0, 0, 0};
const uint32_t qvDeviceProfileBuilder::kFineGridPoints[16] = {0, 129, 65, 33, 17, 12, 9, 7,
                                                               0, 0,   0,  0,  0,  0, 0, 0};

namespace {

uint32_t DeviceProfileBuilderGrid(const uint32_t (&table)[16], uint32_t channels) {
    return channels < 16 ? table[channels] : 0;
}

}  // namespace

qvDeviceProfileBuilder::qvDeviceProfileBuilder() { m_Description = "device.icc"; }

qvDeviceProfileBuilder::~qvDeviceProfileBuilder() = default;

void qvDeviceProfileBuilder::SetParameters(const qvDictionary& options) {
    qvProfileBuilder::SetParameters(options);
    int32_t quality = 0;
    if (options.GetSInt32("Quality", quality) != 0) return;
    const uint32_t channels = m_ForwardModel.IsEmpty() ? 4u : m_ForwardModel->GetNumChannels();
    if (quality == 0) {
        m_A2BGridPoints = DeviceProfileBuilderGrid(kDraftGridPoints, channels);
        m_B2AGridPoints = 21;
    } else if (quality == 1) {
        m_A2BGridPoints = DeviceProfileBuilderGrid(kFineGridPoints, channels);
        m_B2AGridPoints = 33;
    } else {
        throw qvArgumentOutOfRangeException("Unknown quality setting", QV_HERE);
    }
}

void qvDeviceProfileBuilder::SetForwardModel(const qvForwardModelPtr& model) {
    if (&model != &m_ForwardModel) m_ForwardModel = model;
    if (!m_ForwardModel.IsEmpty()) {
        m_A2BGridPoints = DeviceProfileBuilderGrid(kFineGridPoints, m_ForwardModel->GetNumChannels());
        const auto* table = dynamic_cast<const qvLutAtoBForwardModel*>(m_ForwardModel.Get());
        if (table != nullptr && table->GetInterpolator().HasCLUT()) {
            const std::vector<uint32_t>& sizes = table->GetInterpolator().GetCLUT().GetGrid().GetGridSizes();
            if (!sizes.empty()) m_A2BGridPoints = *std::max_element(sizes.begin(), sizes.end());
        }
    }
    m_SeparationModel = qvForwardModelPtr();
}

void qvDeviceProfileBuilder::SetGamutDefinitionModel(const qvForwardModelPtr& model) {
    m_SeparationModel = model;
}

void qvDeviceProfileBuilder::Initialize(const qvProgressFunctionPtr& progress) {
    qvReportProgress(progress, 0.0);
    if (m_ForwardModel.IsEmpty())
        throw qvArgumentNullException("Forward model not specified", QV_HERE);
    m_Header.SetColorSpace(m_ForwardModel->m_DeviceSpace.GetICCDeviceSpace());
    m_Header.SetPCS(m_ForwardModel->m_ConnectSpace.GetICCConnectSpace());
    const qvXYZ& white = m_ForwardModel->m_ConvertXYZLab.GetReferenceWhite();
    if (white.x > 0.0 && white.y > 0.0 && white.z > 0.0) m_ConvertXYZLab.SetReferenceWhite(white);
}

void qvDeviceProfileBuilder::Build(const qvICCProfilePtr& profile, const qvProgressFunctionPtr&) {
    const qvXYZ& white = m_ForwardModel->m_MediaWhite;
    profile->SetTag(qvICCSignature("wtpt"), CreateXYZTag(white.x, white.y, white.z));
}

void qvDeviceProfileBuilder::Finish(const qvProgressFunctionPtr& progress) {
    qvReportProgress(progress, 100.0);
}

qvICCXYZArrayTagPtr qvDeviceProfileBuilder::CreateXYZTag(double x, double y, double z) {
    qvICCXYZArrayTagPtr tag = qvICCXYZArrayTag::Create();
    qvICCXYZConverter converter;
    tag->GetXYZs().push_back(converter.ToFixedXYZ(x, y, z));
    return tag;
}

// ---- AToB table building

namespace {

std::atomic<int32_t> deviceProfileProcessorCount{-1};

// What every work list reads and no thread writes: each channel's device
// value at each of its grid positions (the grid is a product of the channels'
// positions, so a node's device values are its channels' values). The nodes
// are not listed: list w holds the nodes w, w + W, w + 2W, ... below N, W
// being the number of lists.
struct qvDeviceProfileGridShape {
    uint32_t channels = 0;
    const double* device[16] = {};
    uint64_t sizes[16] = {};
    uint64_t lists = 1;
};

// One worker's share of the grid: its first node, its node count and where
// its colours go (L*, a*, b* per node, in the order of its nodes).
struct qvDeviceProfileWorkList {
    qvForwardModelPtr model;  // a copy; empty for the calling thread's list
    uint64_t first = 0;
    uint64_t count = 0;
    double* lab = nullptr;
};

// Evaluates the nodes of a list with the given model. Allocates one device
// coordinate per list, nothing per node.
void DeviceProfileEvaluate(qvForwardModel& model, const qvDeviceProfileGridShape& shape,
                           const qvDeviceProfileWorkList& list) {
    const uint32_t n = shape.channels;
    const bool linear = model.HasLinearDeviceCoordSpace();
    qvDeviceCoord device(n);
    for (uint64_t k = 0; k < list.count; ++k) {
        // The node's device values, the last channel varying fastest.
        uint64_t r = list.first + k * shape.lists;
        for (uint32_t c = n; c-- > 1;) {
            device[c] = shape.device[c][r % shape.sizes[c]];
            r /= shape.sizes[c];
        }
        device[0] = shape.device[0][r];
        qvLabTriple lab{100.0, 0.0, 0.0};
        if (linear)
            lab = model.EvaluateLinear(device);
        else
            model.Evaluate(device, lab);
        double* out = list.lab + 3 * k;
        out[0] = lab.L;
        out[1] = lab.a;
        out[2] = lab.b;
    }
}

class qvEvaluateFMTask : public qvRunnable {
public:
    qvEvaluateFMTask(const qvDeviceProfileGridShape& shape, const qvDeviceProfileWorkList& list)
        : shape_(shape), list_(list) {}
    void Run() override {
        if (list_.model.IsEmpty() || shape_.channels != list_.model->GetNumChannels()) return;
        // The copy is evaluated through a copy of its own made here: its
        // scratch memory then comes from this thread's heap, not from blocks
        // the calling thread handed out next to another thread's scratch, so
        // no two threads write one cache line. Nobody writes the prepared copy.
        const qvForwardModelPtr own = list_.model->Clone();
        if (own.IsEmpty() || shape_.channels != own->GetNumChannels()) return;
        DeviceProfileEvaluate(*own, shape_, list_);
        completed.store(true);
    }
    std::atomic<bool> completed{false};

private:
    const qvDeviceProfileGridShape& shape_;
    const qvDeviceProfileWorkList& list_;
};

// A value of 0..1 as a 16-bit table entry, rounded; below 0 (or not a
// number) 0, above 1 65535: qvICCEncodeUInt16 of the clamped value.
inline uint16_t DeviceProfileEncode16(double v) {
    if (!(v > 0.0)) return 0;
    if (v >= 1.0) return 65535;
    return static_cast<uint16_t>(v * 65535.0 + 0.5);
}

uint32_t DeviceProfileWorkers() {
    int32_t count = deviceProfileProcessorCount.load();
    if (count < 0) count = qvGetProcessorCount();
    if (count <= 0) return 1;
    return static_cast<uint32_t>(std::min(count, 4));
}

}  // namespace

void qvSetDeviceProfileProcessorCount(int32_t count) { deviceProfileProcessorCount.store(count); }

qvICCLookupTableTagPtr qvBuildDeviceProfileGrid(
    qvForwardModel& model, const qvCountedPointer<qvConnector>& mapping,
    const qvVisualCorrectionPtr& visualCorrection, const qvCIELabConvert& converter,
    const uint32_t& profileVersion, const uint32_t& connectionSpace, const uint32_t& gridPoints,
    const double& blackScale, std::vector<std::vector<double>>& channelCurves,
    const qvProgressFunctionPtr& progress) {
    const bool lab = connectionSpace == qvICCSignature("Lab ");
    if (!lab && connectionSpace != qvICCSignature("XYZ "))
        throw qvArgumentInvalidException("Invalid profile connecting space specified", QV_HERE);
    qvReportProgress(progress, 0.0);
    const uint32_t n = model.GetNumChannels();
    const uint32_t m = 3;
    if (n < 1 || n > 15 || channelCurves.size() != n)
        throw qvArgumentInvalidException("Channel curves do not match the model", QV_HERE);
    if (gridPoints < 2 || gridPoints > 255)
        throw qvArgumentOutOfRangeException("Invalid number of grid points", QV_HERE);
    const bool v4 = profileVersion >= 0x04000000u;

    qvICCLookupTableTagPtr tag;
    if (!v4) {
        const size_t entries = channelCurves[0].size();
        if (entries < 2 || entries > 4096)
            throw qvArgumentOutOfRangeException("Invalid channel curve size", QV_HERE);
        tag = qvICCLut16Tag::Create(static_cast<uint8_t>(n), m, static_cast<uint8_t>(gridPoints),
                                    static_cast<uint16_t>(entries), 2);
    } else {
        tag = qvICCLutAtoBTag::Create(static_cast<uint8_t>(n), m);
    }
    for (uint32_t c = 0; c < m; ++c) tag->SetOutputCurve(c, qvICCCurveTag::Create(std::vector<double>{0.0, 1.0}));

    std::vector<qv1DLinearInterpolator> interpolators(n);
    const bool linear = model.HasLinearDeviceCoordSpace();
    for (uint32_t c = 0; c < n; ++c) {
        std::vector<double>& curve = channelCurves[c];
        const size_t k = curve.size();
        if (k < 2) throw qvArgumentOutOfRangeException("Invalid channel curve size", QV_HERE);
        std::vector<double> x(k);
        x[0] = 0.0;
        for (size_t j = 1; j < k; ++j) x[j] = x[j - 1] + 1.0 / (k - 1.0);
        x[k - 1] = 1.0;
        if (linear) {
            qvDeviceCoord device(n);
            for (size_t j = 0; j < k; ++j) {
                for (uint32_t i = 0; i < n; ++i) device[i] = 0.0;
                device[c] = x[j];
                curve[j] = model.ToLinearDeviceCoord(device)[c];
            }
        }
        tag->SetInputCurve(c, qvICCCurveTag::Create(curve));
        interpolators[c].SetKnots(curve, x);
    }

    qvICCLookupTablePtr table = qvICCLookupTable::Create(static_cast<uint8_t>(n), m,
                                                         static_cast<uint8_t>(gridPoints), 2);
    const qvGridIndices& grid = table->GetGridIndices();
    const uint64_t N = grid.GetNumElements();

    const qvXYZ& white = model.m_ConvertXYZLab.GetReferenceWhite();
    const double fx = 96.4202880859375 / (white.x * 199.9969482421875);
    const double fy = 100.0 / (white.y * 199.9969482421875);
    const double fz = 82.489013671875 / (white.z * 199.9969482421875);

    // Work lists, the nodes dealt round-robin: list w's colours lie together
    // in labs, so that no two threads write one cache line but at the ends of
    // their shares. Every node's colour is written before it is read. The
    // encoding writes the table's 16-bit values directly, in node order (the
    // table's element order is the grid's).
    const uint32_t W = DeviceProfileWorkers();
    qvDeviceProfileGridShape shape;
    shape.channels = n;
    shape.lists = W;
    // A channel's device value at a grid position: the position itself in a
    // linear device-coordinate space, else the inverted channel curve there,
    // held at the model's discontinuity or clamped to 0..1.
    const bool jumps = model.m_XDiscontinuities.GetNumChannels() == n;
    std::vector<std::vector<double>> device(n);
    for (uint32_t c = 0; c < n; ++c) {
        const std::vector<double>& positions = grid.GetChannelGridSpec(c);
        device[c].resize(positions.size());
        for (size_t j = 0; j < positions.size(); ++j) {
            double d = positions[j];
            if (!linear) {
                d = interpolators[c].EvaluateDirect(d);
                if (jumps) {
                    const double jump = model.m_XDiscontinuities[c];
                    if (d <= 0.0) d = 0.0;
                    else if (d < jump) d = jump;
                    else if (d > 1.0) d = 1.0;
                } else {
                    d = std::clamp(d, 0.0, 1.0);
                }
            }
            device[c][j] = d;
        }
        shape.device[c] = device[c].data();
        shape.sizes[c] = positions.size();
    }
    const std::unique_ptr<double[]> labs(new double[N * 3]);
    uint16_t* encoded = table->GetGridPointData16(std::vector<uint32_t>(n, 0));
    std::vector<qvDeviceProfileWorkList> lists(W);
    uint64_t offset = 0;
    for (uint32_t w = 0; w < W; ++w) {
        lists[w].first = w;
        lists[w].count = w < N ? (N - w + W - 1) / W : 0;
        lists[w].lab = labs.get() + 3 * offset;
        offset += lists[w].count;
    }

    bool prepared = true;
    try {
        for (uint32_t w = 1; w < W; ++w) {
            lists[w].model = model.Clone();
            if (lists[w].model.IsEmpty()) {
                prepared = false;
                break;
            }
        }
    } catch (...) {
        prepared = false;
    }
    if (!prepared) {
        for (uint32_t w = 0; w < W; ++w) DeviceProfileEvaluate(model, shape, lists[w]);
    } else {
        std::vector<qvCountedPointer<qvEvaluateFMTask>> tasks(W);
        std::vector<std::unique_ptr<qvThread>> threads(W);
        uint32_t started = 1;
        bool ownFailed = false;
        try {
            for (uint32_t w = 1; w < W; ++w) {
                tasks[w] = qvCountedPointer<qvEvaluateFMTask>(new qvEvaluateFMTask(shape, lists[w]));
                threads[w] = std::make_unique<qvThread>(qvCountedPointer<qvRunnable>(tasks[w]));
                threads[w]->Start();
                started = w + 1;
            }
            DeviceProfileEvaluate(model, shape, lists[0]);
        } catch (...) {
            ownFailed = true;
        }
        // Every started worker is waited for before anything else happens.
        for (uint32_t w = 1; w < started; ++w) threads[w]->Wait();
        for (uint32_t w = 1; w < W; ++w) threads[w].reset();
        if (ownFailed) {
            // Evaluate everything here; a failure now ends the build.
            for (uint32_t w = 0; w < W; ++w) DeviceProfileEvaluate(model, shape, lists[w]);
        } else {
            for (uint32_t w = 1; w < W; ++w) {
                if (!tasks[w].IsEmpty() && tasks[w]->completed.load()) continue;
                DeviceProfileEvaluate(model, shape, lists[w]);
            }
        }
    }
    for (qvDeviceProfileWorkList& list : lists) list.model = qvForwardModelPtr();

    // Encoding, on the calling thread, list by list.
    qvCIELabConvert convert(converter);
    const qvDeviceCoord zeros(n);
    for (const qvDeviceProfileWorkList& list : lists) {
        for (uint64_t k = 0; k < list.count; ++k) {
            const double* node = list.lab + 3 * k;
            qvLabTriple colour{node[0], node[1], node[2]};
            if (!mapping.IsEmpty()) {
                qvLabTriple v = visualCorrection.IsEmpty() ? colour : visualCorrection->Correct(colour);
                qvLabTriple result;
                try {
                    mapping->Convert(zeros, v, result);
                } catch (const qvException& e) {
                    throw qvException(30, "Error evaluating connector", e, QV_HERE);
                }
                colour = visualCorrection.IsEmpty() ? result : visualCorrection->InverseCorrect(result);
            }
            const double t = colour.L / 25.0;
            const double weight = t < 0.0 ? 1.0 : 1.0 - std::min(t, 1.0);
            const double L = std::clamp(100.0 - ((blackScale - 1.0) * weight * weight + 1.0) * (100.0 - colour.L),
                                        0.0, 100.0);
            double out[3];
            if (lab && !v4) {
                out[0] = L / 100.390625;
                out[1] = (colour.a + 128.0) / 255.99609375;
                out[2] = (colour.b + 128.0) / 255.99609375;
            } else if (lab) {
                out[0] = L / 100.0;
                out[1] = (colour.a + 128.0) / 255.0;
                out[2] = (colour.b + 128.0) / 255.0;
            } else {
                const qvXYZ& xyz = convert.LabtoXYZ(qvLabTriple{L, colour.a, colour.b});
                out[0] = xyz.x * fx;
                out[1] = xyz.y * fy;
                out[2] = xyz.z * fz;
            }
            uint16_t* to = encoded + (list.first + k * W) * m;
            for (uint32_t c = 0; c < m; ++c) to[c] = DeviceProfileEncode16(out[c]);
        }
    }
    tag->SetCLUT(table);
    qvReportProgress(progress, 100.0);
    return tag;
}

qvICCLookupTableTagPtr qvDeviceProfileBuilder::BuildA2BTag(
    const qvCountedPointer<qvConnectedForwardModel>& model, const qvCountedPointer<qvConnector>& mapping,
    const uint32_t& profileVersion, const double& blackScale,
    std::vector<std::vector<double>>& channelCurves, const qvProgressFunctionPtr& progress) {
    if (model.IsEmpty()) throw qvArgumentInvalidException("Forward model not specified", QV_HERE);
    const auto* table = dynamic_cast<const qvLutAtoBForwardModel*>(model->forwardModel.Get());
    // Taken over only into a profile of the table's own connection space: a
    // Lab table under an XYZ header (or the reverse) would be misread.
    if (table != nullptr && mapping.IsEmpty() &&
        (profileVersion < 0x04000000u) == table->GetLegacyLabEncoding() &&
        table->m_ConnectSpace.GetICCConnectSpace() == m_Header.GetPCS()) {
        qvReportProgress(progress, 0.0);
        qvICCLookupTableTagPtr tag = table->GetInterpolator().CreateLutTag(profileVersion);
        qvReportProgress(progress, 100.0);
        if (!tag.IsEmpty()) return tag;
    }
    uint32_t points = m_A2BGridPoints;
    if (!mapping.IsEmpty() && model->GetNumChannels() == 7 && points > 0) points -= 1;
    return qvBuildDeviceProfileGrid(*model, mapping, m_VisualCorrection, m_ConvertXYZLab, profileVersion,
                                    m_Header.GetPCS(), points, blackScale, channelCurves, progress);
}

qvICCLookupTableTagPtr qvCreateAToBTagFromModel(qvForwardModel& model, uint32_t profileVersion) {
    const uint32_t n = model.GetNumChannels();
    const uint32_t points = n < 16 ? qvDeviceProfileBuilder::kFineGridPoints[n] : 0;
    const qvCIELabConvert converter(model.m_ConvertXYZLab.GetReferenceWhite());
    std::vector<std::vector<double>> curves(n);
    const bool jumps = model.m_DiscontinuityType == 1;
    if (jumps && model.m_XDiscontinuities.GetNumChannels() != n)
        throw qvArgumentInvalidException("Discontinuities do not match the model", QV_HERE);
    for (uint32_t c = 0; c < n; ++c) {
        if (jumps)
            qvProfileBuilder::CreateDiscontinuousDDECurve(model, true, c, 4081, curves[c], points,
                                                          model.m_XDiscontinuities[c]);
        else
            qvProfileBuilder::CreateDDECurve(model, true, c, 256, curves[c]);
    }
    const qvProgressFunctionPtr silent(new qvProgressFunction());
    return qvBuildDeviceProfileGrid(model, qvCountedPointer<qvConnector>(), qvVisualCorrectionPtr(), converter,
                                    profileVersion, qvICCSignature("Lab "), points, 1.0, curves, silent);
}

// ---- Lab shaper curves

void qvDeviceProfileBuilder::CreateLabShaperCurves(const uint32_t& profileVersion,
                                                   std::vector<qv1DLinearInterpolator>& shapers,
                                                   std::vector<qv1DLinearInterpolator>& inverses) {
    shapers.resize(3);
    inverses.resize(3);
    const bool v4 = profileVersion >= 0x04000000u;
    qv1DLinearInterpolator lightnessIn, lightnessOut;
    double e = 0.0;
    uint32_t n = 0;
    if (!v4) {
        lightnessIn.SetKnots({0.0, 65280.0 / 65535.0, 1.0}, {0.0, 1.0, 1.0});
        lightnessOut.SetKnots({0.0, 1.0}, {0.0, 65280.0 / 65535.0});
        e = 32768.0 / 65535.0;
        n = 515;
    } else {
        lightnessIn.SetKnots({0.0, 1.0}, {0.0, 1.0});
        lightnessOut.SetKnots({0.0, 1.0}, {0.0, 1.0});
        e = 128.0 / 255.0;
        n = 256;
    }
    qv1DHermiteInterpolator chromaIn;
    chromaIn.SetKnots({0.0, e, 1.0}, {0.0, 0.5, 1.0});
    std::vector<double> t(n), L(n), ab(n);
    t[0] = 0.0;
    for (uint32_t i = 1; i < n; ++i) t[i] = t[i - 1] + 1.0 / (n - 1.0);
    for (uint32_t i = 0; i < n; ++i) {
        L[i] = lightnessIn.Evaluate(t[i]);
        ab[i] = std::atan((chromaIn.Evaluate(t[i]) - 0.5) * 3.9269908169872414) / 2.199479497047946 + 0.5;
    }
    shapers[0].SetKnots(t, L);
    shapers[1].SetKnots(t, ab);
    shapers[2].SetKnots(t, ab);
    inverses[0] = lightnessOut;
    inverses[1].SetKnots(ab, t);
    inverses[2].SetKnots(ab, t);
}
