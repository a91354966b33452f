// The edits' numeric view of one lookup-table tag: its curves as functions,
// its colour lookup table as a simplex grid, its matrix, and the inverses of
// the curves and the matrix. It evaluates the table forward, whole or stage
// by stage, and runs the stages on either side of the grid backwards.
//
// Stage orders: AToB = input curves, grid, middle curves, matrix, output
// curves; BToA = input curves, matrix, middle curves, grid, output curves.
// A missing stage is skipped. Values are in the table's 0..1 encoding.
//
// The handler copies what it needs from the tag and never changes it.
// Evaluation keeps work values in the grid's interpolator and the handler,
// so one handler serves one thread at a time; it allocates nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "ICC/qvICCLookupTableTag.h"
#include "ICC/qvICCMatrix.h"
#include "Interpolation/qv1DFunction.h"
#include "Interpolation/qvMDSimplexInterpolator.h"
#include "PointInversion/qvMatrix.h"
#include "System/qvCountedPointer.h"

typedef qvCountedPointer<qv1DFunction> qv1DFunctionPtr;

// The inverse of the 3x3 part of a lookup-table matrix; raises
// qvDivideByZeroException "Singular matrix" for a zero determinant.
class qvInverseMatrix : private qvMatrix {
public:
    explicit qvInverseMatrix(const qvICCMatrix& matrix);
    ~qvInverseMatrix() override;
    // The inverse's nine values, with zero offsets: the forward offsets are
    // removed by the inverse stages themselves.
    qvICCMatrix ToICCMatrix() const;

private:
    qvMatrix m_Inverse;
    std::vector<double> m_Offsets;
};

class qvLutHandler {
public:
    qvLutHandler();
    explicit qvLutHandler(const qvICCLookupTableTagPtr& tag);
    virtual ~qvLutHandler();

    qvLutHandler(const qvLutHandler&) = delete;
    qvLutHandler& operator=(const qvLutHandler&) = delete;

    // Loads every stage and builds the inverses. Raises
    // qvArgumentOutOfRangeException "Multidimensional grid is not present in
    // the profile lut tag", qvDivideByZeroException "Singular matrix", the
    // curve inversion's and the curve factory's exceptions.
    virtual void Initialize(const qvICCLookupTableTagPtr& tag);

    // Every evaluation raises qvArgumentOutOfRangeException "Unmatched size"
    // for lists of the wrong length before it writes; input and output may
    // be the same list except for InterpolateGrid.
    virtual void EvaluateGridAtoB(const std::vector<double>& in, std::vector<double>& out);
    virtual void EvaluateBtoA(const std::vector<double>& in, std::vector<double>& out);
    virtual void EvaluateAtoB(const std::vector<double>& in, std::vector<double>& out);
    virtual void ApplyInputStageBtoA(const std::vector<double>& in, std::vector<double>& out);
    virtual void EvaluateGridBtoA(const std::vector<double>& in, std::vector<double>& out);
    // Not size-checked here: both lists hold at least the output count.
    virtual void InvertOutputCurves(const std::vector<double>& in, std::vector<double>& out);
    virtual void InvertOutputStageAtoB(const std::vector<double>& in, std::vector<double>& out);
    virtual void ApplyOutputStageAtoB(const std::vector<double>& in, std::vector<double>& out);
    // The table input (first) whose input stage gives the grid input (second).
    virtual void InvertInputStageBtoA(std::vector<double>& first, const std::vector<double>& second);
    virtual void InvertInputCurves(std::vector<double>& first, const std::vector<double>& second);

    void ApplyInputCurves(const std::vector<double>& in, std::vector<double>& out);
    void InterpolateGrid(const std::vector<double>& in, std::vector<double>& out);

    void SetInputChannelCount(uint8_t count) { m_InputChannels = count; }
    void SetOutputChannelCount(uint8_t count) { m_OutputChannels = count; }
    uint8_t GetInputChannelCount() const { return m_InputChannels; }
    uint8_t GetOutputChannelCount() const { return m_OutputChannels; }
    bool HasMatrix() const { return m_HasMatrix != 0; }
    bool HasMiddleCurves() const { return m_HasMiddleCurves != 0; }
    const qvICCMatrix& GetMatrix() const { return m_Matrix; }
    const qvICCMatrix& GetInverseMatrix() const { return m_InverseMatrix; }
    const qvMDSimplexInterpolator& GetGrid() const { return m_Grid; }
    const std::vector<qv1DFunctionPtr>& GetInputCurves() const { return m_InputCurves; }
    const std::vector<qv1DFunctionPtr>& GetOutputCurves() const { return m_OutputCurves; }
    const std::vector<qv1DFunctionPtr>& GetMiddleCurves() const { return m_MiddleCurves; }

    // The loading steps, which the layouts call in their own subsets.
    void LoadInputCurves(const qvICCLookupTableTagPtr& tag);
    void LoadOutputCurves(const qvICCLookupTableTagPtr& tag);
    void LoadMiddleCurves(const qvICCLookupTableTagPtr& tag);
    void LoadGrid(const qvICCLookupTableTagPtr& tag);
    void LoadMatrix(const qvICCLookupTableTagPtr& tag);
    void SetIdentityMatrix();
    void ComputeInverseMatrix();
    void BuildInverseMiddleCurves();
    void BuildInverseOutputCurves();
    void BuildInverseInputCurves();
    // A straight line through (0, 0) and (1, 1).
    static qv1DFunctionPtr MakeIdentityCurve();

protected:
    // Channel counts of a lookup table are at most 16.
    static constexpr size_t kMaxChannels = 16;

    // Raises "Unmatched size" unless the condition holds.
    static void RequireSize(bool condition, const char* file, uint32_t line);
    // t = M t + o on three values.
    void ApplyMatrix(double* t) const;
    // t = M^-1 (t - o) on three values.
    void ApplyInverseMatrix(double* t) const;
    // The grid's interpolation from the grid input into the grid output.
    void Grid(const double* in, double* out) { m_Grid.Interpolate(in, out); }
    // Raises the matrix's own size exception unless it sits on three channels.
    static void RequireThree(size_t count);

    std::vector<qv1DFunctionPtr> m_InputCurves;
    std::vector<qv1DFunctionPtr> m_OutputCurves;
    std::vector<qv1DFunctionPtr> m_MiddleCurves;
    std::vector<qv1DFunctionPtr> m_InverseMiddleCurves;
    std::vector<qv1DFunctionPtr> m_InverseOutputCurves;
    std::vector<qv1DFunctionPtr> m_InverseInputCurves;
    qvMDSimplexInterpolator m_Grid;
    qvICCMatrix m_Matrix;
    qvICCMatrix m_InverseMatrix;
    uint8_t m_InputChannels = 0;
    uint8_t m_OutputChannels = 0;
    uint8_t m_HasMatrix = 0;
    uint8_t m_HasMiddleCurves = 0;

    // Work lists of the nested virtual calls, sized by the loading steps.
    std::vector<double> m_GridInputWork;
    std::vector<double> m_GridOutputWork;
};

typedef qvCountedPointer<qvLutHandler> qvLutHandlerPtr;
