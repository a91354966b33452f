/*
 * Models a two-colorant print by placing measured chart patches on a rectangular grid of device
 * pairs and interpolating L*, a* and b* between the knots. BuildFromChart averages the patches and
 * hands them to BuildFromSamples, which fills the interpolator and then takes the media white from
 * the finished grid. Evaluate therefore depends on an earlier build or Load. Save and Load nest
 * the base state and the interpolator under this class's own id and version.
 */
#include "ForwardModels/qvDuotoneForwardModel.h"

#include "ChartData/qvCreateAveragedChart.h"
#include "ForwardModels/qv2DGridExtractor.h"
#include "ForwardModels/qvForwardModelFactory.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"

QV_REGISTER_FORWARD_MODEL(qvDuotoneForwardModel);

// Fixes the interpolator at two inputs and three outputs, the shape that BuildFromSamples fills
// and Load insists on. The knots come only from one of those two.
qvDuotoneForwardModel::qvDuotoneForwardModel(const qvDeviceSpace& space)
    : qvForwardModel(space, qvConnectSpace::LabSpace), work{0.0, 0.0, 0.0} {
    if (space.GetNumChannels() != 2)
        throw qvInvalidOperationException("Device space with wrong number of channels passed to duotone forward model.\n",
                                          QV_HERE);
    interpolator.Initialize(2, 3);
}

// The placeholder spaces given to the base are replaced by Load, which accepts only a two-channel
// device space.
qvDuotoneForwardModel::qvDuotoneForwardModel(const qvDictionary& dictionary)
    : qvForwardModel(qvDeviceSpace::NoneSpace, qvConnectSpace::UnknownSpace), work{0.0, 0.0, 0.0} {
    Load(dictionary);
}

// work is scratch that Evaluate has filled before it is read, so a copy starts it at zero instead
// of taking the other model's values.
qvDuotoneForwardModel::qvDuotoneForwardModel(const qvDuotoneForwardModel& other)
    : qvForwardModel(other), interpolator(other.interpolator), work{0.0, 0.0, 0.0} {}

qvDuotoneForwardModel::~qvDuotoneForwardModel() = default;

qvCountedPointer<qvForwardModel> qvDuotoneForwardModel::Clone() const {
    return qvCountedPointer<qvForwardModel>(new qvDuotoneForwardModel(*this));
}

bool qvDuotoneForwardModel::Evaluate(const qvDeviceCoord& device, qvLabTriple& lab) {
    if (device.GetNumChannels() != 2) return false;
    interpolator.Interpolate(device.Data(), work);
    lab = {work[0], work[1], work[2]};
    return true;
}

bool qvDuotoneForwardModel::BuildFromChart(const qvChartData& chart) {
    if (chart.GetDeviceSpace().GetNumChannels() != 2) return false;
    const std::vector<qvCountedPointer<qvChartData>> list{qvCountedPointer<qvChartData>(new qvChartData(chart))};
    const qvCountedPointer<qvChartData> averaged(qvCreateAveragedChart(list, true));
    if (averaged.IsEmpty()) throw qvInvalidOperationException("Failed to average the chart", QV_HERE);
    BuildFromSamples(averaged->GetDeviceCoords(), averaged->GetLabValues());
    return true;
}

void qvDuotoneForwardModel::BuildFromSamples(const std::vector<qvDeviceCoord>& devices,
                                             const std::vector<qvLabTriple>& labs) {
    if (devices.empty() || labs.empty() || devices.size() != labs.size())
        throw qvInvalidOperationException("Invalid data; must have equal, non-zero knot x & y vector sizes", QV_HERE);
    for (const qvDeviceCoord& d : devices)
        if (d.GetNumChannels() < 2)
            throw qvInvalidOperationException("Insufficient data for building a duotone model.", QV_HERE);
    // The samples may come in any order; the extractor finds the grid in them. With at least 4
    // knots on each axis the smallest usable set is 16 distinct pairs, and a 3 by 10 grid is
    // refused.
    qv2DGridExtractor grid(devices);
    if (!grid.IsComplete() || grid.xKnots.size() < kMinimumKnots || grid.yKnots.size() < kMinimumKnots)
        throw qvInvalidOperationException("Insufficient data for building a duotone model.", QV_HERE);
    interpolator.SetNoOvershoot(true);
    interpolator.SetChannelGridSpec(0, grid.xKnots);
    interpolator.SetChannelGridSpec(1, grid.yKnots);
    std::vector<uint32_t> node(2);
    std::vector<double> values(3);
    for (uint32_t i = 0; i < grid.xKnots.size(); ++i)
        for (uint32_t j = 0; j < grid.yKnots.size(); ++j) {
            // nodeTable gives the index of the sample at knot (i, j), which is why devices and
            // labs must run in parallel.
            const qvLabTriple& lab = labs[static_cast<size_t>(grid.nodeTable[i][j])];
            node[0] = i;
            node[1] = j;
            values[0] = lab.L;
            values[1] = lab.a;
            values[2] = lab.b;
            interpolator.SetKnotValue(node, values);
        }
    // Has to follow the knot loop, because the corner colours are read by evaluating the grid just
    // filled.
    SetMediaWhiteFromCorners();
}

void qvDuotoneForwardModel::SetMediaWhiteFromCorners() {
    qvDeviceCoord none(2), full(2);
    full[0] = full[1] = 1.0;
    qvXYZ paper, solid;
    EvaluateXYZ(none, paper);
    EvaluateXYZ(full, solid);
    m_MediaWhite = paper.y > solid.y ? paper : solid;
}

void qvDuotoneForwardModel::Save(qvDictionary& dictionary) const {
    qvDictionary base, table;
    qvForwardModel::Save(base);
    interpolator.Save(table);
    // Each later entry is added only while status is 0, so the first failure is the one thrown.
    int32_t status = dictionary.AddUInt32("id", kClassCode);
    if (status == 0) status = dictionary.AddUInt32("version", kVersion);
    if (status == 0) status = dictionary.AddDictionary("base", base);
    if (status == 0) status = dictionary.AddDictionary("interpolator", table);
    if (status != 0) throw qvException(status, QV_HERE);
}

void qvDuotoneForwardModel::Load(const qvDictionary& dictionary) {
    uint32_t id = 0, version = 0;
    if (dictionary.GetUInt32("id", id) != 0) id = 0;
    if (dictionary.GetUInt32("version", version) != 0) version = 0;
    if (id != kClassCode || version != kVersion) throw qvFileFormatException("", QV_HERE);
    const qvDictionary* base = nullptr;
    if (dictionary.GetDictionary("base", base) != 0 || base == nullptr) throw qvFileFormatException("", QV_HERE);
    const qvDictionary* table = nullptr;
    if (dictionary.GetDictionary("interpolator", table) != 0 || table == nullptr)
        throw qvFileFormatException("", QV_HERE);
    // Read into a local so that a malformed table leaves the current interpolator in place; the
    // member is assigned only after every check has passed.
    qvMDHermiteInterpolator loaded;
    loaded.Load(*table);
    // Two inputs into L*, a*, b*, or the model could not evaluate.
    const std::vector<uint32_t>& sizes = loaded.GetGrid().GetGridSizes();
    // A grid of 5 by 6 knots must hold 5 * 6 * 3 = 90 values. The cast makes the product 64-bit,
    // so two large sizes are not multiplied in 32 bits.
    if (sizes.size() != 2 || loaded.GetNumOutChannels() != 3 ||
        loaded.GetKnotValues().size() != uint64_t(sizes[0]) * sizes[1] * 3)
        throw qvFileFormatException("", QV_HERE);
    qvForwardModel::Load(*base);
    if (m_DeviceSpace.GetNumChannels() != 2) throw qvFileFormatException("", QV_HERE);
    interpolator = loaded;
}
