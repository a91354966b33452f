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

// What the encoding of every node reads and no thread writes. The table's
// 16-bit values lie node after node in the grid's order; each list writes
// only its own nodes' entries.
struct qvDeviceProfileGridEncoding {
    bool lab = true;
    bool v4 = true;
    double blackScale = 1.0;
    double fx = 0.0, fy = 0.0, fz = 0.0;
    const qvCIELabConvert* converter = nullptr;
    const qvDeviceCoord* zeros = nullptr;  // the device values handed to the mapping
    uint16_t* table = nullptr;
};

// A value of 0..1 as a 16-bit table entry, rounded; below 0 (or not a
// number) 0, above 1 65535: qvICCEncodeUInt16 of the clamped value.
inline uint16_t DeviceProfileEncode16(double v) {
    if (!(v > 0.0)) return 0;
    if (v >= 1.0) return 65535;
    return static_cast<uint16_t>(v * 65535.0 + 0.5);
}

// Maps a node's colour (through the visual correction around the mapping),
// scales it at the dark end, encodes it for the connection space and writes
// the node's three entries. The converter copy, the mapping and the
// correction hold working values: one encoder per thread.
class qvDeviceProfileNodeEncoder {
public:
    qvDeviceProfileNodeEncoder(const qvDeviceProfileGridEncoding& encoding, qvConnector* mapping,
                               qvVisualCorrection* correction)
        : encoding_(encoding), convert_(*encoding.converter), mapping_(mapping), correction_(correction) {}

    // Encodes count colours (mapped in place) into the nodes first, first +
    // stride, first + 2 stride, ...
    void Encode(uint64_t first, uint64_t stride, qvLabTriple* colours, uint64_t count) {
        const qvDeviceProfileGridEncoding& e = encoding_;
        if (mapping_ != nullptr) {
            for (uint64_t j = 0; j < count; ++j) {
                const qvLabTriple v = correction_ == nullptr ? colours[j] : correction_->Correct(colours[j]);
                qvLabTriple result;
                try {
                    mapping_->Convert(*e.zeros, v, result);
                } catch (const qvException& failure) {
                    throw qvException(30, "Error evaluating connector", failure, QV_HERE);
                }
                colours[j] = correction_ == nullptr ? result : correction_->InverseCorrect(result);
            }
        }
        // The dark end scaled: L* below 25 moves by the black scale, fading to
        // no change at 25.
        for (uint64_t j = 0; j < count; ++j) {
            qvLabTriple& colour = colours[j];
            const double t = colour.L / 25.0;
            const double weight = t < 0.0 ? 1.0 : 1.0 - std::min(t, 1.0);
            colour.L = std::clamp(100.0 - ((e.blackScale - 1.0) * weight * weight + 1.0) * (100.0 - colour.L),
                                  0.0, 100.0);
        }
        uint16_t* to = e.table + first * 3;
        const uint64_t step = stride * 3;
        if (e.lab && !e.v4) {
            for (uint64_t j = 0; j < count; ++j, to += step) {
                to[0] = DeviceProfileEncode16(colours[j].L / 100.390625);
                to[1] = DeviceProfileEncode16((colours[j].a + 128.0) / 255.99609375);
                to[2] = DeviceProfileEncode16((colours[j].b + 128.0) / 255.99609375);
            }
        } else if (e.lab) {
            for (uint64_t j = 0; j < count; ++j, to += step) {
                to[0] = DeviceProfileEncode16(colours[j].L / 100.0);
                to[1] = DeviceProfileEncode16((colours[j].a + 128.0) / 255.0);
                to[2] = DeviceProfileEncode16((colours[j].b + 128.0) / 255.0);
            }
        } else {
            for (uint64_t j = 0; j < count; ++j, to += step) {
                const qvXYZ& xyz = convert_.LabtoXYZ(colours[j]);
                to[0] = DeviceProfileEncode16(xyz.x * e.fx);
                to[1] = DeviceProfileEncode16(xyz.y * e.fy);
                to[2] = DeviceProfileEncode16(xyz.z * e.fz);
            }
        }
    }

private:
    const qvDeviceProfileGridEncoding& encoding_;
    qvCIELabConvert convert_;
    qvConnector* mapping_;
    qvVisualCorrection* correction_;
};

// One list of the grid: its first node, its node count, the copies its
// worker starts from and, when its worker cannot encode (the mapping has no
// copy), where its colours wait for the calling thread (L*, a*, b* per node,
// in the order of its nodes).
struct qvDeviceProfileWorkList {
    qvForwardModelPtr model;           // empty for the calling thread's list
    qvConnectorPtr mapping;            // a copy of the mapping, when there is one
    qvVisualCorrectionPtr correction;  // a copy of the correction used with it
    bool encodes = true;
    uint64_t first = 0;
    uint64_t count = 0;
    double* lab = nullptr;
};

// Evaluates the nodes of a list with the given model and hands the colours
// to the encoder, or without one keeps them in the list's colours. The
// encoder takes the colours a block at a time: its arithmetic then overlaps
// between nodes instead of waiting on each node's evaluation. Allocates one
// device coordinate per list, nothing per node.
constexpr uint64_t kDeviceProfileBlock = 64;

void DeviceProfileEvaluate(qvForwardModel& model, const qvDeviceProfileGridShape& shape,
                           const qvDeviceProfileWorkList& list, qvDeviceProfileNodeEncoder* encoder) {
    const uint32_t n = shape.channels;
    const bool linear = model.HasLinearDeviceCoordSpace();
    qvDeviceCoord device(n);
    qvLabTriple block[kDeviceProfileBlock];
    for (uint64_t start = 0; start < list.count; start += kDeviceProfileBlock) {
        const uint64_t size = std::min(kDeviceProfileBlock, list.count - start);
        for (uint64_t j = 0; j < size; ++j) {
            // The node's device values, the last channel varying fastest.
            uint64_t r = list.first + (start + j) * shape.lists;
            for (uint32_t c = n; c-- > 1;) {
                device[c] = shape.device[c][r % shape.sizes[c]];
                r /= shape.sizes[c];
            }
            device[0] = shape.device[0][r];
            qvLabTriple& lab = block[j];
            lab = qvLabTriple{100.0, 0.0, 0.0};
            if (linear)
                lab = model.EvaluateLinear(device);
            else
                model.Evaluate(device, lab);
        }
        if (encoder != nullptr) {
            encoder->Encode(list.first + start * shape.lists, shape.lists, block, size);
        } else {
            double* out = list.lab + 3 * start;
            for (uint64_t j = 0; j < size; ++j) {
                out[3 * j] = block[j].L;
                out[3 * j + 1] = block[j].a;
                out[3 * j + 2] = block[j].b;
            }
        }
    }
}

// A worker's run over one list. Everything it reads is made ready before it
// is started (Start and the worker's wait for it share a mutex); a worker
// started without ready lists returns at once.
class qvEvaluateFMTask : public qvRunnable {
public:
    qvEvaluateFMTask(const qvDeviceProfileGridShape& shape, const qvDeviceProfileGridEncoding& encoding,
                     const qvDeviceProfileWorkList& list, const bool& ready)
        : shape_(shape), encoding_(encoding), list_(list), ready_(ready) {}
    void Run() override {
        if (!ready_ || list_.model.IsEmpty() || shape_.channels != list_.model->GetNumChannels()) return;
        // The copies are used through copies of their own made here: their
        // scratch memory then comes from this thread's heap, not from blocks
        // the calling thread handed out next to another thread's scratch, so
        // no two threads write one cache line. Nobody writes the prepared copies.
        const qvForwardModelPtr own = list_.model->Clone();
        if (own.IsEmpty() || shape_.channels != own->GetNumChannels()) return;
        if (!list_.encodes) {
            DeviceProfileEvaluate(*own, shape_, list_, nullptr);
        } else {
            qvConnectorPtr mapping;
            qvVisualCorrectionPtr correction;
            if (!list_.mapping.IsEmpty()) {
                mapping = list_.mapping->CloneReference();
                if (mapping.IsEmpty()) return;
                if (!list_.correction.IsEmpty()) {
                    correction = list_.correction->Clone();
                    if (correction.IsEmpty()) return;
                }
            }
            qvDeviceProfileNodeEncoder encoder(encoding_, mapping.Get(), correction.Get());
            DeviceProfileEvaluate(*own, shape_, list_, &encoder);
        }
        completed.store(true);
    }
    std::atomic<bool> completed{false};

private:
    const qvDeviceProfileGridShape& shape_;
    const qvDeviceProfileGridEncoding& encoding_;
    const qvDeviceProfileWorkList& list_;
    const bool& ready_;
};

// The worker threads of one build, one for each list but the first. Their
// threads are created before the grid is laid out, so that the system
// starts them while the calling thread prepares; they run once Start is
// called. Every worker is started and waited for before the crew is gone,
// whichever way the build leaves (a worker started without ready lists
// returns at once): none is ever cancelled, none outlives the lists.
class qvDeviceProfileCrew {
public:
    qvDeviceProfileCrew(const qvDeviceProfileGridShape& shape, const qvDeviceProfileGridEncoding& encoding,
                        const std::vector<qvDeviceProfileWorkList>& lists) {
        const size_t workers = lists.size();
        tasks_.resize(workers);
        threads_.resize(workers);
        try {
            for (size_t w = 1; w < workers; ++w) {
                tasks_[w] = qvCountedPointer<qvEvaluateFMTask>(new qvEvaluateFMTask(shape, encoding, lists[w], ready_));
                threads_[w] = std::make_unique<qvThread>(qvCountedPointer<qvRunnable>(tasks_[w]));
            }
        } catch (...) {
            // A list without a worker is evaluated by the calling thread.
        }
    }
    ~qvDeviceProfileCrew() { Wait(); }
    qvDeviceProfileCrew(const qvDeviceProfileCrew&) = delete;
    qvDeviceProfileCrew& operator=(const qvDeviceProfileCrew&) = delete;

    // Starts every worker on the lists (ready: they are complete).
    void Start(bool ready) {
        ready_ = ready;
        for (const std::unique_ptr<qvThread>& thread : threads_)
            if (thread) thread->Start();
    }
    // Starts any worker not yet started (it then returns at once) and waits for all.
    void Wait() {
        for (const std::unique_ptr<qvThread>& thread : threads_)
            if (thread) thread->Start();
        for (const std::unique_ptr<qvThread>& thread : threads_)
            if (thread) thread->Wait();
    }
    // True when list w's worker evaluated (and, when it encodes, encoded) every node.
    bool Completed(size_t w) const { return !tasks_[w].IsEmpty() && threads_[w] && tasks_[w]->completed.load(); }

private:
    bool ready_ = false;
    std::vector<qvCountedPointer<qvEvaluateFMTask>> tasks_;
    std::vector<std::unique_ptr<qvThread>> threads_;
};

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

    // Work lists, the nodes dealt round-robin, the first to the calling
    // thread. Each list's thread evaluates and encodes its own nodes straight
    // into the table, so that the lists' writes never overlap. The workers'
    // threads are created first: the system starts them while the grid is
    // laid out here.
    const uint32_t W = DeviceProfileWorkers();
    qvDeviceProfileGridShape shape;
    qvDeviceProfileGridEncoding encoding;
    std::vector<qvDeviceProfileWorkList> lists(W);
    // Everything the workers read or write outlives the crew.
    const qvDeviceCoord zeros(n);
    std::vector<std::vector<double>> device(n);
    qvICCLookupTablePtr table;
    std::unique_ptr<double[]> labs;
    qvDeviceProfileCrew crew(shape, encoding, lists);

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

    table = qvICCLookupTable::Create(static_cast<uint8_t>(n), m,
                                     static_cast<uint8_t>(gridPoints), 2);
    const qvGridIndices& grid = table->GetGridIndices();
    const uint64_t N = grid.GetNumElements();

    const qvXYZ& white = model.m_ConvertXYZLab.GetReferenceWhite();
    encoding.lab = lab;
    encoding.v4 = v4;
    encoding.blackScale = blackScale;
    encoding.fx = 96.4202880859375 / (white.x * 199.9969482421875);
    encoding.fy = 100.0 / (white.y * 199.9969482421875);
    encoding.fz = 82.489013671875 / (white.z * 199.9969482421875);
    encoding.converter = &converter;
    encoding.zeros = &zeros;
    encoding.table = table->GetGridPointData16(std::vector<uint32_t>(n, 0));

    shape.channels = n;
    shape.lists = W;
    // A channel's device value at a grid position: the position itself in a
    // linear device-coordinate space, else the inverted channel curve there,
    // held at the model's discontinuity or clamped to 0..1.
    const bool jumps = model.m_XDiscontinuities.GetNumChannels() == n;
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
    for (uint32_t w = 0; w < W; ++w) {
        lists[w].first = w;
        lists[w].count = w < N ? (N - w + W - 1) / W : 0;
    }

    // The workers' copies. A model without a copy leaves every list to the
    // calling thread; a mapping (or correction) without one leaves the
    // workers' encoding to it, their colours kept until they are joined.
    bool prepared = W > 1;
    bool encodes = true;
    try {
        for (uint32_t w = 1; w < W && prepared; ++w) {
            lists[w].model = model.Clone();
            prepared = !lists[w].model.IsEmpty();
        }
    } catch (...) {
        prepared = false;
    }
    if (prepared && !mapping.IsEmpty()) {
        try {
            for (uint32_t w = 1; w < W && encodes; ++w) {
                lists[w].mapping = mapping->CloneReference();
                if (!visualCorrection.IsEmpty()) lists[w].correction = visualCorrection->Clone();
                encodes = !lists[w].mapping.IsEmpty() && (visualCorrection.IsEmpty() || !lists[w].correction.IsEmpty());
            }
        } catch (...) {
            encodes = false;
        }
    }
    if (prepared && !encodes) {
        labs.reset(new double[(N - lists[0].count) * 3]);
        uint64_t offset = 0;
        for (uint32_t w = 1; w < W; ++w) {
            lists[w].encodes = false;
            lists[w].mapping = qvConnectorPtr();
            lists[w].correction = qvVisualCorrectionPtr();
            lists[w].lab = labs.get() + 3 * offset;
            offset += lists[w].count;
        }
    }

    qvDeviceProfileNodeEncoder encoder(encoding, mapping.Get(), mapping.IsEmpty() ? nullptr : visualCorrection.Get());
    crew.Start(prepared);
    bool ownCompleted = true;
    if (prepared) {
        try {
            DeviceProfileEvaluate(model, shape, lists[0], &encoder);
        } catch (...) {
            ownCompleted = false;
        }
    }
    // Every worker is waited for before anything else happens. A list whose
    // worker failed (or never ran) is evaluated and encoded here, its nodes
    // written again whole; a failure here fails the build.
    crew.Wait();
    for (uint32_t w = 0; w < W; ++w) {
        const bool done = prepared && (w == 0 ? ownCompleted : crew.Completed(w));
        if (!done) {
            DeviceProfileEvaluate(model, shape, lists[w], &encoder);
        } else if (!lists[w].encodes) {
            qvLabTriple block[kDeviceProfileBlock];
            for (uint64_t start = 0; start < lists[w].count; start += kDeviceProfileBlock) {
                const uint64_t size = std::min(kDeviceProfileBlock, lists[w].count - start);
                const double* colours = lists[w].lab + 3 * start;
                for (uint64_t j = 0; j < size; ++j)
                    block[j] = qvLabTriple{colours[3 * j], colours[3 * j + 1], colours[3 * j + 2]};
                encoder.Encode(lists[w].first + start * W, W, block, size);
            }
        }
    }
    for (qvDeviceProfileWorkList& list : lists) {
        list.model = qvForwardModelPtr();
        list.mapping = qvConnectorPtr();
        list.correction = qvVisualCorrectionPtr();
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
