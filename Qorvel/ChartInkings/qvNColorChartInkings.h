// N-colour inkings: charts of cyan, magenta, yellow, black and one to three
// extra colorants (red class: red or orange; green; blue class: blue, violet
// or purple).
#pragma once

#include <string>
#include <vector>

#include "ChartInkings/qvChartInkings.h"

class qvNColorChartInkings : public qvChartInkings {
public:
    explicit qvNColorChartInkings(const qvDeviceSpace& space);
    ~qvNColorChartInkings() override;
    void MakeChart(const std::string& chartName, std::vector<qvDeviceCoord>& patches) const override;
    // The offered names for 5, 6 or 7 channels; other counts raise
    // qvNotSupportedException "Unsupported color space".
    static std::vector<std::string> GetChartNames(uint32_t channels);

    // The generators of this class; a role below 0 means no such colorant.
    void AddHighlights(std::vector<qvDeviceCoord>& patches, int32_t redChannel, int32_t greenChannel,
                       int32_t blueChannel, bool skipDuplicates) const;
    void AddPlenarPatches(std::vector<qvDeviceCoord>& patches, int32_t redChannel,
                          int32_t greenChannel, int32_t blueChannel, bool skipDuplicates) const;
    void AddDuplicateNeugebauerPrimaries(std::vector<qvDeviceCoord>& patches) const;

private:
    void AddHighlights(qvPatchListIndex& patches, int32_t redChannel, int32_t greenChannel,
                       int32_t blueChannel, bool skipDuplicates) const;
    void AddPlenarPatches(qvPatchListIndex& patches, int32_t redChannel, int32_t greenChannel,
                          int32_t blueChannel, bool skipDuplicates) const;
    void AddDuplicateNeugebauerPrimaries(qvPatchListIndex& patches) const;
};
