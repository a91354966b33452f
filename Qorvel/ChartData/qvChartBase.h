// What every measured chart has: device space, device values of the patches,
// patch identifiers, the emissive flag and the chart's CGATS text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ColorSpaces/qvDeviceCoord.h"
#include "ColorSpaces/qvDeviceSpace.h"
#include "System/qvCountedPointer.h"

typedef qvCountedPointer<std::string> qvChartTextPtr;

class qvChartBase {
public:
    qvChartBase();
    // Shares the chart text with the source.
    qvChartBase(const qvChartBase& other);
    qvChartBase& operator=(const qvChartBase& other);
    virtual ~qvChartBase();

    // Removes the patch's device values and identifier and gives the chart a
    // new empty text. The index must be below the patch count.
    virtual void RemovePatch(const uint32_t& index);

    // Copies both and sets the patch count; checks nothing.
    void SetDeviceData(const qvDeviceSpace& space, const std::vector<qvDeviceCoord>& coords);

    const qvChartTextPtr& GetChartText() const { return chartText; }
    void SetChartText(const qvChartTextPtr& text);

    // The empty string for a patch without an identifier.
    const std::string& GetSampleId(uint32_t index) const;
    const std::vector<std::string>& GetSampleIds() const { return sampleIds; }
    void SetSampleIds(const std::vector<std::string>& ids) { sampleIds = ids; }

    bool IsEmissive() const { return emissive; }
    void SetEmissive(bool value) { emissive = value; }
    uint32_t GetPatchCount() const { return patchCount; }
    const qvDeviceSpace& GetDeviceSpace() const { return deviceSpace; }
    const std::vector<qvDeviceCoord>& GetDeviceCoords() const { return deviceCoords; }

protected:
    bool emissive = false;
    uint32_t patchCount = 0;
    qvDeviceSpace deviceSpace;
    std::vector<qvDeviceCoord> deviceCoords;
    std::vector<std::string> sampleIds;
    qvChartTextPtr chartText;
    std::string emptyText;
};
