// The abstract base of every forward model: a prediction of the colour a
// device produces from its device values. It holds the device and connection
// spaces, the media white, the XYZ/Lab converter, the per-channel
// discontinuities and the CGATS text of the chart the model was built from.
//
// Evaluating writes buffers held in the model, so one model is evaluated by
// one thread at a time; each worker evaluates its own Clone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ColorSpaces/qvCIELabConvert.h"
#include "ColorSpaces/qvConnectSpace.h"
#include "ColorSpaces/qvDeviceCoord.h"
#include "ColorSpaces/qvDeviceSpace.h"
#include "ColorSpaces/qvLab.h"
#include "ColorSpaces/qvXYZ.h"
#include "System/qvCountedPointer.h"

class qvDictionary;

class qvForwardModel {
public:
    // "fm  "
    static constexpr uint32_t kClassCode = 0x666D2020u;
    static constexpr uint32_t kVersion = 1;

    qvForwardModel(const qvDeviceSpace& device, const qvConnectSpace& connect);
    // Copies every member; the chart text is copied into a string of its own.
    qvForwardModel(const qvForwardModel& other);
    // The model of the channels whose flag is set, in the source's order.
    qvForwardModel(const qvForwardModel& source, const std::vector<bool>& keep);
    qvForwardModel& operator=(const qvForwardModel&) = delete;

    virtual ~qvForwardModel();
    // An independent copy: by default the model saved and created again through
    // the forward-model factory.
    virtual qvCountedPointer<qvForwardModel> Clone() const;
    // The predicted Lab of the device values; false when the model cannot
    // predict them.
    virtual bool Evaluate(const qvDeviceCoord& device, qvLabTriple& lab) = 0;
    // Evaluate, converted to XYZ; the XYZ is stored even when the flag is false.
    virtual bool EvaluateXYZ(const qvDeviceCoord& device, qvXYZ& xyz);
    virtual double GetOpacity(const qvDeviceCoord& device);
    virtual void Load(const qvDictionary& dictionary);
    virtual void Save(qvDictionary& dictionary) const;
    virtual qvCountedPointer<std::string> GetChartData() const;
    virtual qvDeviceCoord ToLinearDeviceCoord(const qvDeviceCoord& device) const;
    virtual qvDeviceCoord FromLinearDeviceCoord(const qvDeviceCoord& linear) const;
    virtual qvLabTriple EvaluateLinear(const qvDeviceCoord& linear);
    virtual qvXYZ EvaluateLinearXYZ(const qvDeviceCoord& linear);
    virtual bool HasLinearDeviceCoordSpace() const;

    // Shares the text with the caller.
    void SetChartData(const qvCountedPointer<std::string>& text);

    uint32_t GetNumChannels() const { return m_DeviceSpace.GetNumChannels(); }

    qvDeviceSpace m_DeviceSpace;
    qvConnectSpace m_ConnectSpace;
    qvXYZ m_MediaWhite;
    qvCIELabConvert m_ConvertXYZLab;
    uint32_t m_DiscontinuityType;
    qvDeviceCoord m_XDiscontinuities;
    qvCountedPointer<std::string> m_ChartData;
};

typedef qvCountedPointer<qvForwardModel> qvForwardModelPtr;
