// The forward model behind an "FwdM" handle.
#pragma once

#include <cstdint>

#include "ForwardModels/qvForwardModel.h"
#include "ObjectClasses/zuObject.h"

// Shares one engine model, which is never replaced. A model fitted to a chart
// may keep that chart's handle, with one reference of its own to it.
class zuForwardModel : public TzuObject<qvForwardModel> {
public:
    static constexpr uint32_t kHandleType = zuTypeForwardModel;

    explicit zuForwardModel(const qvCountedPointer<qvForwardModel>& model)
        : TzuObject<qvForwardModel>(model) {}
    // Releases the source chart handle first and logs
    // "~zuForwardModel serial id %ld obj type %c%c%c%c" with the chart's
    // serial and type when that release destroyed it (0 and "UNKN" when the
    // chart lives on); logs nothing without a source chart.
    ~zuForwardModel() override;

    // Keeps the chart handle and adds one reference to it.
    void SetSourceChart(zuHandle* chart);
    zuHandle* GetSourceChart() const { return sourceChart_; }

private:
    zuHandle* sourceChart_ = nullptr;
};
