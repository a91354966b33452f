// A forward model followed by a connector: every colour the inner model
// predicts passes through the connector. Both parts are shared with whoever
// supplied them; Clone copies both.
#pragma once

#include <vector>

#include "Connectors/qvConnector.h"
#include "ForwardModels/qvForwardModel.h"

class qvConnectedForwardModel : public qvForwardModel {
public:
    // "fmcn"
    static constexpr uint32_t kClassCode = 0x666D636Eu;
    static constexpr uint32_t kVersion = 1;

    // An empty model or connector raises qvArgumentException.
    qvConnectedForwardModel(const qvCountedPointer<qvForwardModel>& model,
                            const qvCountedPointer<qvConnector>& connector);
    // Deep: the inner model's Clone and the connector's CloneReference.
    qvConnectedForwardModel(const qvConnectedForwardModel& other);
    // The kept channels of the source's inner model, with a copy of its connector.
    qvConnectedForwardModel(const qvConnectedForwardModel& source, const std::vector<bool>& keep);
    explicit qvConnectedForwardModel(const qvDictionary& dictionary);
    ~qvConnectedForwardModel() override;

    qvCountedPointer<qvForwardModel> Clone() const override;
    bool Evaluate(const qvDeviceCoord& device, qvLabTriple& lab) override;
    bool EvaluateXYZ(const qvDeviceCoord& device, qvXYZ& xyz) override;
    void Load(const qvDictionary& dictionary) override;
    void Save(qvDictionary& dictionary) const override;
    qvDeviceCoord ToLinearDeviceCoord(const qvDeviceCoord& device) const override;
    qvDeviceCoord FromLinearDeviceCoord(const qvDeviceCoord& linear) const override;
    qvLabTriple EvaluateLinear(const qvDeviceCoord& linear) override;
    qvXYZ EvaluateLinearXYZ(const qvDeviceCoord& linear) override;
    bool HasLinearDeviceCoordSpace() const override;

    void SetForwardModel(const qvCountedPointer<qvForwardModel>& model);
    void SetConnector(const qvCountedPointer<qvConnector>& connector);

    qvCountedPointer<qvForwardModel> forwardModel;
    qvCountedPointer<qvConnector> connector;

private:
    // Derives the base fields from the two parts.
    void Initialize();
};
