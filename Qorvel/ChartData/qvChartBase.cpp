/*
 * Keeps the device values, identifiers and text common to measured charts, with patchCount taken
 * from the device value list each time that list is set or shortened. The identifier list is
 * independent of it and may be shorter, so it is bounds-checked on its own.
 */
#include "ChartData/qvChartBase.h"

qvChartBase::qvChartBase()
    : deviceSpace(qvDeviceSpace::NoneSpace), chartText(new std::string()) {}

qvChartBase::qvChartBase(const qvChartBase& other)
    : emissive(other.emissive),
      patchCount(other.patchCount),
      deviceSpace(other.deviceSpace),
      deviceCoords(other.deviceCoords),
      sampleIds(other.sampleIds),
      chartText(other.chartText) {}

qvChartBase& qvChartBase::operator=(const qvChartBase& other) {
    if (this == &other) return *this;
    emissive = other.emissive;
    patchCount = other.patchCount;
    deviceSpace = other.deviceSpace;
    deviceCoords = other.deviceCoords;
    sampleIds = other.sampleIds;
    chartText = other.chartText;
    return *this;
}

qvChartBase::~qvChartBase() = default;

void qvChartBase::RemovePatch(const uint32_t& index) {
    const uint32_t at = index;  // the argument may refer into this chart
    if (at < deviceCoords.size()) deviceCoords.erase(deviceCoords.begin() + at);
    if (at < sampleIds.size()) sampleIds.erase(sampleIds.begin() + at);
    patchCount = static_cast<uint32_t>(deviceCoords.size());
    // Copies of a chart point at the same text, so a new string is installed here; clearing the
    // old one in place would empty theirs too.
    chartText = qvChartTextPtr(new std::string());
}

void qvChartBase::SetDeviceData(const qvDeviceSpace& space,
                                const std::vector<qvDeviceCoord>& coords) {
    deviceSpace = space;
    deviceCoords = coords;
    patchCount = static_cast<uint32_t>(deviceCoords.size());
}

void qvChartBase::SetChartText(const qvChartTextPtr& text) {
    if (text.Get() == chartText.Get()) return;
    chartText = text;
}

const std::string& qvChartBase::GetSampleId(uint32_t index) const {
    // The fallback is a member because the method returns a reference, which must outlive the
    // call.
    return index < sampleIds.size() ? sampleIds[index] : emptyText;
}
