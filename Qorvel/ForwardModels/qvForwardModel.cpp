/*
 * Supplies the state and default behaviour that concrete forward models inherit; a derived class
 * has to add only Evaluate. XYZ and linear-coordinate predictions are routed through that one
 * virtual call. Save and Load carry the shared state through a dictionary under the base's own id,
 * which derived classes nest inside theirs, and the default Clone relies on that round trip. The
 * chart text travels with the model, so that it can be cut down with the channels or read again
 * later.
 */
#include "ForwardModels/qvForwardModel.h"

#include <cstring>

#include "ChartData/qvChartData.h"
#include "ChartData/qvExtractSubChart.h"
#include "ChartReaders/qvCGATSReader.h"
#include "ForwardModels/qvForwardModelFactory.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"

namespace {

// Turns a dictionary status code into an exception, so that Save stops at the first entry that
// cannot be added.
void CheckForwardModel(int32_t status) {
    if (status != 0) throw qvException(status, QV_HERE);
}

}  // namespace

// Starts from the D50 white and without discontinuities: type 0 and a position list of length
// zero. A derived class may replace the media white once it has colours, as the duotone model
// does.
qvForwardModel::qvForwardModel(const qvDeviceSpace& device, const qvConnectSpace& connect)
    : m_DeviceSpace(device),
      m_ConnectSpace(connect),
      m_MediaWhite(qvD50White),
      m_ConvertXYZLab(qvD50White),
      m_DiscontinuityType(0),
      m_XDiscontinuities(0) {}

qvForwardModel::qvForwardModel(const qvForwardModel& other)
    : m_DeviceSpace(other.m_DeviceSpace),
      m_ConnectSpace(other.m_ConnectSpace),
      m_MediaWhite(other.m_MediaWhite),
      m_ConvertXYZLab(other.m_ConvertXYZLab),
      m_DiscontinuityType(other.m_DiscontinuityType),
      m_XDiscontinuities(other.m_XDiscontinuities) {
    if (!other.m_ChartData.IsEmpty()) {
        m_ChartData = qvCountedPointer<std::string>(new std::string(*other.m_ChartData));
    }
}

qvForwardModel::qvForwardModel(const qvForwardModel& source, const std::vector<bool>& keep)
    : m_DeviceSpace(source.m_DeviceSpace, keep),
      m_ConnectSpace(source.m_ConnectSpace),
      m_MediaWhite(source.m_MediaWhite),
      m_ConvertXYZLab(source.m_ConvertXYZLab),
      m_DiscontinuityType(source.m_DiscontinuityType),
      m_XDiscontinuities(0) {
    const uint32_t kept = m_DeviceSpace.GetNumChannels();
    // Needs one flag per source channel and at least two of them set; a single remaining channel
    // is refused.
    if (kept < 2 || keep.size() != source.GetNumChannels()) {
        throw qvArgumentInvalidException("Incorrect specification of channels to keep", QV_HERE);
    }
    // Positions are packed in step with the kept channels: with flags (1, 0, 1) the positions
    // (0.2, 0.3, 0.4) become (0.2, 0.4). If the source has no list of matching length, the
    // zero-length list stays.
    if (source.m_XDiscontinuities.GetNumChannels() == keep.size()) {
        m_XDiscontinuities = qvDeviceCoord(kept);
        uint32_t j = 0;
        for (uint32_t i = 0; i < keep.size(); ++i) {
            if (keep[i]) m_XDiscontinuities[j++] = source.m_XDiscontinuities[i];
        }
    }
    qvCountedPointer<std::string> text = source.GetChartData();
    if (text.IsEmpty()) return;

    // The text is reduced as well, so that the stored chart describes the same channels as the
    // model. It is parsed, filtered and written out again as CGATS.
    qvCGATSReader reader;
    qvCountedPointer<qvChartData> chart = reader.ReadChartDataFromString(*text);
    const uint32_t channels = static_cast<uint32_t>(keep.size());
    qvDeviceCoord lower(channels);
    qvDeviceCoord upper(channels);
    // A kept channel may run from 0 to 1, while a dropped one has both bounds at 0. Flags (1, 0,
    // 1) give the upper bound (1, 0, 1).
    for (uint32_t i = 0; i < channels; ++i) upper[i] = keep[i] ? 1.0 : 0.0;
    qvCountedPointer<qvChartData> subChart = qvExtractSubChart(*chart, lower, upper, keep);
    std::string header = reader.ExtractHeader(*text);
    std::string data = reader.BuildCGATSDataString(subChart.Get(), header);
    m_ChartData = qvCountedPointer<std::string>(new std::string(header + data));
}

qvForwardModel::~qvForwardModel() = default;

// Save is virtual, so the dictionary carries the derived class's id and the factory can pick the
// matching constructor. A class that is not registered there cannot be cloned this way and needs
// its own override, or the factory throws.
qvCountedPointer<qvForwardModel> qvForwardModel::Clone() const {
    qvDictionary dictionary;
    Save(dictionary);
    return qvForwardModelFactory::CreateFromDictionary(dictionary);
}

bool qvForwardModel::EvaluateXYZ(const qvDeviceCoord& device, qvXYZ& xyz) {
    qvLabTriple lab;
    const bool ok = Evaluate(device, lab);
    xyz = m_ConvertXYZLab.LabtoXYZ(lab);
    return ok;
}

double qvForwardModel::GetOpacity(const qvDeviceCoord&) { return 0.0; }

void qvForwardModel::Load(const qvDictionary& dictionary) {
    uint32_t id = 0;
    uint32_t version = 0;
    // The status codes can be ignored here: id and version start at 0, which matches neither
    // constant, so a missing entry fails the check below.
    dictionary.GetUInt32("id", id);
    dictionary.GetUInt32("version", version);
    if (id != kClassCode || version != kVersion) throw qvFileFormatException("", QV_HERE);

    const qvDictionary* deviceSpace = nullptr;
    const qvDictionary* connectSpace = nullptr;
    const qvDictionary* convert = nullptr;
    const qvDictionary* mediaWhite = nullptr;
    if (dictionary.GetDictionary("deviceSpace", deviceSpace) != 0 ||
        dictionary.GetDictionary("connectSpace", connectSpace) != 0 ||
        dictionary.GetDictionary("convertXYZLab", convert) != 0 ||
        dictionary.GetDictionary("mediaWhite", mediaWhite) != 0) {
        throw qvFileFormatException("", QV_HERE);
    }
    m_DeviceSpace.Load(*deviceSpace);
    m_ConnectSpace.Load(*connectSpace);
    m_ConvertXYZLab.Load(*convert);
    m_MediaWhite.Load(*mediaWhite);

    uint32_t size = 0;
    const uint8_t* bytes = nullptr;
    if (dictionary.GetRawData("ChartData", size, bytes) == 0) {
        const char* text = reinterpret_cast<const char*>(bytes);
        // Save stores the text with its closing zero, so the string ends at the first zero byte:
        // the 4 bytes "abc" plus zero give a length of 3. Without any zero the whole block is
        // taken, and an empty block is not searched.
        const void* zero = size == 0 ? nullptr : std::memchr(text, 0, size);
        const size_t length = zero == nullptr ? size : static_cast<const char*>(zero) - text;
        m_ChartData = qvCountedPointer<std::string>(new std::string(text, length));
    }

    uint32_t type = 0;
    if (dictionary.GetUInt32OrDefault("DiscontinuityType", type, 0) != 0) {
        throw qvFileFormatException("", QV_HERE);
    }
    m_DiscontinuityType = type;
    // Cleared first, so that positions from an earlier state do not survive a dictionary that
    // brings none.
    m_XDiscontinuities = qvDeviceCoord(0);

    const qvDictionary* positions = nullptr;
    if (dictionary.GetDictionary("XDiscontinuities", positions) == 0) {
        // Save writes the position list even for type 0, where it has no use, so its presence
        // alone is no error and it is skipped.
        if (m_DiscontinuityType != 0) {
            qvDeviceCoord restored;
            restored.Load(*positions);
            // Positions are read per channel: a list of another length would
            // leave channels without a position.
            if (m_DiscontinuityType == 1 &&
                restored.GetNumChannels() != m_DeviceSpace.GetNumChannels()) {
                throw qvFileFormatException("", QV_HERE);
            }
            m_XDiscontinuities = restored;
        }
    } else if (m_DiscontinuityType == 1) {
        // Type 1 cannot do without its positions; other types may omit them.
        throw qvFileFormatException("", QV_HERE);
    }
}

void qvForwardModel::Save(qvDictionary& dictionary) const {
    qvDictionary deviceSpace;
    qvDictionary connectSpace;
    qvDictionary convert;
    qvDictionary mediaWhite;
    qvDictionary positions;
    m_DeviceSpace.Save(deviceSpace);
    m_ConnectSpace.Save(connectSpace);
    m_ConvertXYZLab.Save(convert);
    m_MediaWhite.Save(mediaWhite);
    m_XDiscontinuities.Save(positions);

    CheckForwardModel(dictionary.AddUInt32("id", kClassCode));
    CheckForwardModel(dictionary.AddUInt32("version", kVersion));
    CheckForwardModel(dictionary.AddDictionary("deviceSpace", deviceSpace));
    CheckForwardModel(dictionary.AddDictionary("connectSpace", connectSpace));
    CheckForwardModel(dictionary.AddDictionary("convertXYZLab", convert));
    CheckForwardModel(dictionary.AddDictionary("mediaWhite", mediaWhite));
    CheckForwardModel(dictionary.AddUInt32("DiscontinuityType", m_DiscontinuityType));
    CheckForwardModel(dictionary.AddDictionary("XDiscontinuities", positions));

    // Fetched through the virtual getter, so a class that overrides GetChartData decides which
    // text is saved.
    qvCountedPointer<std::string> text = GetChartData();
    if (!text.IsEmpty()) {
        // The stored size includes the closing zero and must fit 32 bits: a text of UINT32_MAX - 1
        // characters just fits, one more would wrap the size to 0.
        if (text->size() >= UINT32_MAX) {
            throw qvArgumentInvalidException("Chart text too long to save", QV_HERE);
        }
        const uint32_t size = static_cast<uint32_t>(text->size() + 1);
        CheckForwardModel(dictionary.AddRawData("ChartData", size,
                                    reinterpret_cast<const uint8_t*>(text->c_str())));
    }
}

qvCountedPointer<std::string> qvForwardModel::GetChartData() const { return m_ChartData; }

// In the base, linear and device coordinates are the same, so both conversions return their input
// and HasLinearDeviceCoordSpace reports false. A class with a real linear space has to override
// these together with EvaluateLinear, which does not convert.
qvDeviceCoord qvForwardModel::ToLinearDeviceCoord(const qvDeviceCoord& device) const {
    return device;
}

qvDeviceCoord qvForwardModel::FromLinearDeviceCoord(const qvDeviceCoord& linear) const {
    return linear;
}

qvLabTriple qvForwardModel::EvaluateLinear(const qvDeviceCoord& linear) {
    qvLabTriple lab;
    Evaluate(linear, lab);
    return lab;
}

qvXYZ qvForwardModel::EvaluateLinearXYZ(const qvDeviceCoord& linear) {
    qvXYZ xyz;
    EvaluateXYZ(linear, xyz);
    return xyz;
}

bool qvForwardModel::HasLinearDeviceCoordSpace() const { return false; }

void qvForwardModel::SetChartData(const qvCountedPointer<std::string>& text) {
    // Passing the model its own member changes nothing, so the assignment is skipped.
    if (&text == &m_ChartData) return;
    m_ChartData = text;
}
