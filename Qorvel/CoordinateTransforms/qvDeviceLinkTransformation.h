// The A2B0 table of an ICC device-link profile as a device-coordinate
// transformation: on coordinates, stage by stage, and on rows of 8-bit or
// 16-bit pixels. Discontinuities found in the table's input curves are
// reported as non-planar (type 2) and can be switched off with the curves.
//
// Evaluating writes buffers held in the object: one link serves one thread
// at a time; each worker uses its own CloneReference.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "CoordinateTransforms/qvDeviceCoordTransformation.h"
#include "Interpolation/qvLutAtoBInterpolator.h"

class qvICCProfile;

class qvDeviceLinkTransformation : public qvDeviceCoordTransformation {
public:
    // "ctdl"
    static constexpr uint32_t kClassCode = 0x6374646Cu;
    static constexpr uint32_t kVersion = 1;

    qvDeviceLinkTransformation();
    // bytePath false: the 8-bit integer pixel path is not prepared, for a
    // caller that converts nothing but doubles and words with it (8-bit
    // pixels then take the path of the other sizes).
    explicit qvDeviceLinkTransformation(const qvICCProfile& profile, bool bytePath = true);
    qvDeviceLinkTransformation(const qvDeviceLinkTransformation& other);
    // The source restricted to the input channels whose flag is set; the
    // others are held at their first grid node.
    qvDeviceLinkTransformation(const qvDeviceLinkTransformation& source,
                               const std::vector<bool>& mask);
    explicit qvDeviceLinkTransformation(const qvDictionary& dictionary);
    qvDeviceLinkTransformation& operator=(const qvDeviceLinkTransformation&) = delete;
    ~qvDeviceLinkTransformation() override;

    qvCountedPointer<qvDeviceCoordTransformation> CloneReference() const override;
    // False, out zeroed, when the table is not built or in does not have the
    // input space's channel count. Allocates nothing.
    bool DeviceToDevice(const qvDeviceCoord& in, qvDeviceCoord& out) const override;
    // DeviceToDevice of count points of `inputs` values each, into `outputs`
    // values each (0 past the link's channels), the same values, without a
    // container per point. False, out zeroed, where DeviceToDevice fails.
    bool DeviceToDeviceMany(const double* in, uint32_t inputs, double* out, uint32_t outputs,
                            uint32_t count) const;
    // Always raises qvInvalidOperationException.
    qvDeviceCoord InvertDiscontinuities(const qvDeviceCoord& positions) const override;
    void Load(const qvDictionary& dictionary) override;
    void Save(qvDictionary& dictionary) const override;

    // pixelCount packed pixels of inChannels bytes (words) into outChannels
    // bytes (words). The counts must be the link's and the buffers present
    // (qvArgumentInvalidException, qvArgumentNullException). Channels from the
    // fifth on are inverted on the way in and out; results are clamped to the
    // code range. False, nothing written, when the table is not built.
    virtual bool TransformPixels8(const uint8_t* in, uint8_t* out, uint32_t inChannels,
                                  uint32_t outChannels, uint32_t pixelCount) const;
    virtual bool TransformPixels16(const uint16_t* in, uint16_t* out, uint32_t inChannels,
                                   uint32_t outChannels, uint32_t pixelCount) const;
    // The stages after the table, the table alone, the input curves alone.
    virtual bool ApplyOutputStages(const qvDeviceCoord& in, qvDeviceCoord& out) const;
    virtual bool ApplyTable(const qvDeviceCoord& in, qvDeviceCoord& out) const;
    virtual bool ApplyInputCurves(const qvDeviceCoord& in, qvDeviceCoord& out) const;

    // Makes the transformation the A2B0 table of the device link.
    void SetDeviceLinkProfile(const qvICCProfile& profile);
    // Registers the factories of the lookup-table and curve tags, so that a
    // link's 'A2B0' can be read.
    static void RegisterTableTagFactories();
    void SetUseDiscontinuities(bool use);

    const qvLutAtoBInterpolator& GetLink() const { return link; }
    uint32_t GetSavedDiscontinuityType() const { return SavedDiscontinuityType; }
    const qvDeviceCoord& GetSavedXDiscontinuities() const { return SavedXDiscontinuities; }

private:
    // The 8-bit pixel path in integers, prepared once per table and shared by
    // copies: table entries as 16-bit codes, 16-bit fractions per input byte,
    // and per output channel the stages after the table (channel curves
    // only) sampled at every 16-bit code straight into the output byte.
    struct BytePath {
        uint32_t numInputs = 0;
        uint32_t numOutputs = 0;
        std::vector<uint16_t> knots;
        std::vector<uint32_t> strides;     // per input channel, in knots
        std::vector<uint32_t> offsets;     // per input channel and byte
        std::vector<uint32_t> fractions;   // per input channel and byte, 0..65536
        std::vector<uint8_t> outputs;      // per output channel and 16-bit code
    };
    std::shared_ptr<const BytePath> MakeBytePath() const;
    void TransformBytes(const BytePath& path, const uint8_t* in, uint8_t* out,
                        uint32_t pixelCount) const;

    template <class T>
    bool TransformPixels(const T* in, T* out, uint32_t inChannels, uint32_t outChannels,
                         uint32_t pixelCount, double scale) const;
    void SizeScratch(bool bytePathToo = true);
    bool Fits(const qvDeviceCoord& in, uint32_t channels) const;

    mutable qvLutAtoBInterpolator link;
    uint32_t SavedDiscontinuityType;
    qvDeviceCoord SavedXDiscontinuities;
    mutable std::vector<double> outputValues;
    // Scratch of the stage and pixel operations.
    mutable std::vector<double> inputValues;
    mutable std::vector<double> stageValues;
    // Per input channel, the A curve's value at each byte (the fifth channel
    // on inverted), for the 8-bit pixel path.
    std::vector<double> byteInputs;
    // With an even table: per input channel and byte, the table cell's offset
    // and fraction.
    std::vector<uint64_t> byteOffsets;
    std::vector<double> byteFractions;
    mutable std::vector<uint64_t> pixelOffsets;
    mutable std::vector<double> pixelFractions;
    std::shared_ptr<const BytePath> bytePath;
    bool bytePathWanted = true;
};
