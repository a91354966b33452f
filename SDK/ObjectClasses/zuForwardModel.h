// The model objects behind "FwdM", "FwdS" and "ASCF" handles.
#pragma once

#include <cstdint>

#include "ForwardModels/qvForwardModel.h"
#include "ForwardModels/qvSpectralForwardModel.h"
#include "ObjectClasses/zuObject.h"

// The handle of the chart a model was fitted from, with one reference of its
// own to it. Release gives that reference back and logs the destructor line
// of the owning class, formatted with the chart's serial and type when that
// release destroyed the chart (0 and "UNKN" when the chart lives on).
class zuSourceChart {
public:
    zuSourceChart() = default;
    zuSourceChart(const zuSourceChart&) = delete;
    zuSourceChart& operator=(const zuSourceChart&) = delete;

    // Keeps the chart handle and adds one reference to it.
    void Set(zuHandle* chart);
    zuHandle* Get() const { return chart_; }
    // Logs "~<className> serial id %ld obj type %c%c%c%c" at level 3;
    // nothing happens without a chart.
    void Release(const char* className);

private:
    zuHandle* chart_ = nullptr;
};

// Shares one engine model, which is never replaced. A model fitted to a chart
// may keep that chart's handle.
class zuForwardModel : public TzuObject<qvForwardModel> {
public:
    static constexpr uint32_t kHandleType = zuTypeForwardModel;

    explicit zuForwardModel(const qvCountedPointer<qvForwardModel>& model)
        : TzuObject<qvForwardModel>(model) {}
    // Releases the source chart handle first and logs
    // "~zuForwardModel serial id %ld obj type %c%c%c%c"; logs nothing without
    // a source chart.
    ~zuForwardModel() override;

    void SetSourceChart(zuHandle* chart) { sourceChart_.Set(chart); }
    zuHandle* GetSourceChart() const { return sourceChart_.Get(); }

private:
    zuSourceChart sourceChart_;
};

// A spectral model behind an "FwdS" handle.
class zuAdjustableForwardModel : public TzuObject<qvSpectralForwardModel> {
public:
    static constexpr uint32_t kHandleType = zuTypeAdjustableModel;

    explicit zuAdjustableForwardModel(const qvCountedPointer<qvSpectralForwardModel>& model)
        : TzuObject<qvSpectralForwardModel>(model) {}
    // "~zuAdjustableForwardModel serial id %ld obj type %c%c%c%c", as above.
    ~zuAdjustableForwardModel() override;

    void SetSourceChart(zuHandle* chart) { sourceChart_.Set(chart); }
    zuHandle* GetSourceChart() const { return sourceChart_.Get(); }

private:
    zuSourceChart sourceChart_;
};

// An ASCF model, held as a forward model, behind an "ASCF" handle. Its layout
// is zuForwardModel's, but it is a class of its own: a downcast of the one
// to the other fails.
class zuAscf : public TzuObject<qvForwardModel> {
public:
    static constexpr uint32_t kHandleType = zuTypeAscf;

    explicit zuAscf(const qvCountedPointer<qvForwardModel>& model) : TzuObject<qvForwardModel>(model) {}
    // "~zuAscf serial id %ld obj type %c%c%c%c", as above.
    ~zuAscf() override;

    void SetSourceChart(zuHandle* chart) { sourceChart_.Set(chart); }
    zuHandle* GetSourceChart() const { return sourceChart_.Get(); }

private:
    zuSourceChart sourceChart_;
};
