#include "ProfileBuilders/qvDeviceProfileBuilder.h"

#include <algorithm>

#include "ForwardModels/qvLutAtoBForwardModel.h"
#include "ICC/qvICCXYZConverter.h"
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
