// The lut8 ('mft1') and lut16 ('mft2') tags: a 3x3 matrix, one input table per
// input channel, a CLUT and one output table per output channel. Each table is
// a 'curv' tag whose points are the table's entries on [0, 1]: 256 of them in
// lut8, n (input) and m (output) in lut16.
#pragma once

#include <cstdint>
#include <vector>

#include "ICC/qvICCLookupTableTag.h"

// What the two tags share; the entry counts and the precision make the difference.
class qvICCLutTagBase : public qvICCLookupTableTag {
public:
    uint8_t GetNumInputs() const override { return inputs_; }
    uint8_t GetNumOutputs() const override { return outputs_; }
    uint8_t GetGridPoints() const { return gridPoints_; }

    qvICCConstCurveFunctionTagPtr GetInputCurve(uint8_t channel) const override;
    qvICCConstCurveFunctionTagPtr GetOutputCurve(uint8_t channel) const override;
    qvICCConstCurveFunctionTagPtr GetMCurve(uint8_t channel) const override;
    qvICCConstLookupTablePtr GetCLUT() const override { return clut_; }
    const qvICCMatrix& GetMatrix() const override { return matrix_; }
    qvICCCurveFunctionTagPtr GetInputCurve(uint8_t channel) override;
    qvICCCurveFunctionTagPtr GetOutputCurve(uint8_t channel) override;
    qvICCCurveFunctionTagPtr GetMCurve(uint8_t channel) override;
    qvICCLookupTablePtr GetCLUT() override { return clut_; }
    qvICCMatrix& GetMatrix() override { return matrix_; }
    void SetInputCurve(uint32_t channel, const qvICCCurveFunctionTagPtr& curve) override;
    void SetOutputCurve(uint32_t channel, const qvICCCurveFunctionTagPtr& curve) override;
    void SetMCurve(uint32_t channel, const qvICCCurveFunctionTagPtr& curve) override;
    void SetCLUT(const qvICCLookupTablePtr& table) override;
    void SetMatrix(const qvICCMatrix& matrix) override { matrix_ = matrix; }
    bool HasInputCurves() const override { return true; }
    bool HasOutputCurves() const override { return true; }
    bool HasMCurves() const override { return false; }
    bool HasCLUT() const override { return true; }
    bool HasMatrix() const override { return true; }

protected:
    // precision: bytes per table entry and CLUT value (1 lut8, 2 lut16).
    explicit qvICCLutTagBase(uint8_t precision);
    // A deep copy: curves and CLUT cloned.
    qvICCLutTagBase(const qvICCLutTagBase& other);
    qvICCLutTagBase& operator=(const qvICCLutTagBase&) = delete;

    // New zero curves of the given lengths, a new CLUT and the identity matrix.
    void InitializeTables(uint8_t inputs, uint8_t outputs, uint8_t gridPoints,
                          uint16_t inputEntries, uint16_t outputEntries);
    void ReadTag(const qvICCReaderPtr& reader, uint32_t size, uint32_t typeSignature);
    void WriteTag(const qvICCWriterPtr& writer, uint32_t typeSignature) const;

    uint16_t inputEntries_ = 0;
    uint16_t outputEntries_ = 0;

private:
    uint32_t HeadSize() const { return precision_ == 1 ? 48 : 52; }
    void ReadTables(const qvICCReaderPtr& reader, std::vector<qvICCCurveTagPtr>& curves,
                    uint16_t entries);
    void WriteTables(const qvICCWriterPtr& writer, const std::vector<qvICCCurveTagPtr>& curves,
                     uint16_t entries) const;
    qvICCCurveTagPtr CheckedCurve(const qvICCCurveFunctionTagPtr& curve, uint16_t entries) const;

    uint8_t precision_;
    uint8_t inputs_ = 0;
    uint8_t outputs_ = 0;
    uint8_t gridPoints_ = 0;
    std::vector<qvICCCurveTagPtr> inputCurves_;
    std::vector<qvICCCurveTagPtr> outputCurves_;
    qvICCLookupTablePtr clut_;
    qvICCMatrix matrix_;
};

class qvICCLut8Tag;
typedef qvCountedPointer<qvICCLut8Tag> qvICCLut8TagPtr;

class qvICCLut8Tag : public qvICCLutTagBase {
public:
    static constexpr uint32_t kTypeSignature = qvICCSignature("mft1");
    static constexpr uint16_t kEntries = 256;

    qvICCLut8Tag() : qvICCLutTagBase(1) {}
    static qvICCLut8TagPtr Create(uint8_t inputs, uint8_t outputs, uint8_t gridPoints);
    void Initialize(uint8_t inputs, uint8_t outputs, uint8_t gridPoints);

    void Read(const qvICCReaderPtr& reader, uint32_t size) override;
    void Write(const qvICCWriterPtr& writer) const override;
    uint32_t GetTypeSignature() const override { return kTypeSignature; }
    qvICCTagPtr Clone() const override;
};

class qvICCLut16Tag;
typedef qvCountedPointer<qvICCLut16Tag> qvICCLut16TagPtr;

class qvICCLut16Tag : public qvICCLutTagBase {
public:
    static constexpr uint32_t kTypeSignature = qvICCSignature("mft2");

    qvICCLut16Tag() : qvICCLutTagBase(2) {}
    // A default-built tag, to be filled by Read.
    static qvICCLut16TagPtr Create();
    static qvICCLut16TagPtr Create(uint8_t inputs, uint8_t outputs, uint8_t gridPoints,
                                   uint16_t inputEntries, uint16_t outputEntries);
    void Initialize(uint8_t inputs, uint8_t outputs, uint8_t gridPoints, uint16_t inputEntries,
                    uint16_t outputEntries);

    uint16_t GetInputEntries() const { return inputEntries_; }
    uint16_t GetOutputEntries() const { return outputEntries_; }

    void Read(const qvICCReaderPtr& reader, uint32_t size) override;
    void Write(const qvICCWriterPtr& writer) const override;
    uint32_t GetTypeSignature() const override { return kTypeSignature; }
    qvICCTagPtr Clone() const override;
};
