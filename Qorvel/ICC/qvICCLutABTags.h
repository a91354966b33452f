// The multi-element lookup-table tags 'mAB ' (lutAToB) and 'mBA ' (lutBToA):
// up to five elements (A curves, CLUT, M curves, matrix with offsets, B
// curves), present in one of four sets:
//
//   set   'mAB ' (data flow)          'mBA ' (data flow)
//   1     B                           B
//   2     M, matrix, B                B, matrix, M
//   3     A, CLUT, B                  B, CLUT, A
//   4     A, CLUT, M, matrix, B       B, matrix, M, CLUT, A
//
// In 'mAB ' the A curves are the input-side curves and the B curves the
// output-side ones; in 'mBA ' the other way round. The M curves have one
// position per output channel in 'mAB ' and per input channel in 'mBA '.
#pragma once

#include <cstdint>
#include <vector>

#include "ICC/qvICCLookupTableTag.h"

class qvICCLutABTagBase : public qvICCLookupTableTag {
public:
    uint8_t GetNumInputs() const override { return inputs_; }
    uint8_t GetNumOutputs() const override { return outputs_; }

    qvICCConstCurveFunctionTagPtr GetInputCurve(uint8_t channel) const override;
    qvICCConstCurveFunctionTagPtr GetOutputCurve(uint8_t channel) const override;
    qvICCConstCurveFunctionTagPtr GetMCurve(uint8_t channel) const override;
    qvICCConstLookupTablePtr GetCLUT() const override;
    const qvICCMatrix& GetMatrix() const override;
    qvICCCurveFunctionTagPtr GetInputCurve(uint8_t channel) override;
    qvICCCurveFunctionTagPtr GetOutputCurve(uint8_t channel) override;
    qvICCCurveFunctionTagPtr GetMCurve(uint8_t channel) override;
    qvICCLookupTablePtr GetCLUT() override;
    qvICCMatrix& GetMatrix() override;
    void SetInputCurve(uint32_t channel, const qvICCCurveFunctionTagPtr& curve) override;
    void SetOutputCurve(uint32_t channel, const qvICCCurveFunctionTagPtr& curve) override;
    void SetMCurve(uint32_t channel, const qvICCCurveFunctionTagPtr& curve) override;
    void SetCLUT(const qvICCLookupTablePtr& table) override;
    void SetMatrix(const qvICCMatrix& matrix) override;
    bool HasInputCurves() const override { return hasInput_; }
    bool HasOutputCurves() const override { return hasOutput_; }
    bool HasMCurves() const override { return hasM_; }
    bool HasCLUT() const override { return hasCLUT_; }
    bool HasMatrix() const override { return hasMatrix_; }

    void Read(const qvICCReaderPtr& reader, uint32_t size) override;
    void Write(const qvICCWriterPtr& writer) const override;

protected:
    explicit qvICCLutABTagBase(bool aToB);
    // A deep copy: curves and CLUT cloned.
    qvICCLutABTagBase(const qvICCLutABTagBase& other);
    qvICCLutABTagBase& operator=(const qvICCLutABTagBase&) = delete;

    // Channel counts, empty curve positions, no CLUT, the identity matrix and
    // no element present. The counts are not range-checked.
    void Initialize(uint8_t inputs, uint8_t outputs);

private:
    typedef std::vector<qvICCCurveFunctionTagPtr> CurveSet;

    // Whether the presence flags form one of the four element sets.
    bool IsValidSet() const;
    void CompleteSet();
    void FillIdentity(CurveSet& curves, bool& flag);
    void ReadCurves(const qvICCReaderPtr& reader, CurveSet& curves, uint64_t end);
    void WriteCurves(const qvICCWriterPtr& writer, const CurveSet& curves) const;

    // The A and B curve sets and their flags, by the tag's direction.
    CurveSet& ACurves() { return aToB_ ? inputCurves_ : outputCurves_; }
    CurveSet& BCurves() { return aToB_ ? outputCurves_ : inputCurves_; }
    const CurveSet& ACurves() const { return aToB_ ? inputCurves_ : outputCurves_; }
    const CurveSet& BCurves() const { return aToB_ ? outputCurves_ : inputCurves_; }
    bool& HasA() { return aToB_ ? hasInput_ : hasOutput_; }
    bool& HasB() { return aToB_ ? hasOutput_ : hasInput_; }
    bool HasA() const { return aToB_ ? hasInput_ : hasOutput_; }
    bool HasB() const { return aToB_ ? hasOutput_ : hasInput_; }

    bool aToB_;
    uint8_t inputs_ = 0;
    uint8_t outputs_ = 0;
    CurveSet inputCurves_;
    CurveSet outputCurves_;
    CurveSet mCurves_;
    qvICCLookupTablePtr clut_;
    qvICCMatrix matrix_;
    bool hasInput_ = false;
    bool hasOutput_ = false;
    bool hasM_ = false;
    bool hasCLUT_ = false;
    bool hasMatrix_ = false;
};

class qvICCLutAtoBTag;
typedef qvCountedPointer<qvICCLutAtoBTag> qvICCLutAtoBTagPtr;

class qvICCLutAtoBTag : public qvICCLutABTagBase {
public:
    static constexpr uint32_t kTypeSignature = qvICCSignature("mAB ");

    qvICCLutAtoBTag() : qvICCLutABTagBase(true) {}
    static qvICCLutAtoBTagPtr Create(uint8_t inputs, uint8_t outputs);

    uint32_t GetTypeSignature() const override { return kTypeSignature; }
    qvICCTagPtr Clone() const override;
};

class qvICCLutBtoATag;
typedef qvCountedPointer<qvICCLutBtoATag> qvICCLutBtoATagPtr;

class qvICCLutBtoATag : public qvICCLutABTagBase {
public:
    static constexpr uint32_t kTypeSignature = qvICCSignature("mBA ");

    qvICCLutBtoATag() : qvICCLutABTagBase(false) {}
    static qvICCLutBtoATagPtr Create(uint8_t inputs, uint8_t outputs);

    uint32_t GetTypeSignature() const override { return kTypeSignature; }
    qvICCTagPtr Clone() const override;
};
