// Builder of polynomial forward models from measured charts: weighted,
// ridge-regularised least squares over a basis of exponent tuples (every term
// with at most m_MaxChannelExponent in a channel and m_MaxTotalDegree in all),
// optionally in two stages: a multilinear first stage whose slopes hold the
// final fit at grid nodes that no patch covers, and for six or more channels
// per-channel device-value polynomials in front of the first stage. It is the
// objective of its own first-stage inversion too. One build per builder, on
// one thread.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "ForwardModels/qvPolynomial.h"
#include "ForwardModels/qvPolynomialForwardModel.h"
#include "Minimization/qvLevenbergMarquardt.h"
#include "Minimization/qvObjectiveFunction.h"
#include "ModelBuilders/qvChartBasedModelBuilder.h"
#include "PointInversion/qvMatrix.h"

class qvPolynomialModelBuilder : public qvChartBasedModelBuilder, public qvObjectiveFunction {
public:
    // One term of a partial derivative: factor times the source term's
    // coefficient; the empty record is (0, 0xFFFFFFFF).
    struct DerivativeRecord {
        double factor = 0.0;
        uint32_t source = 0xFFFFFFFFu;
    };

    // Settings 3 and 4.
    qvPolynomialModelBuilder();
    qvPolynomialModelBuilder(const uint32_t& maxChannelExponent, const uint32_t& maxTotalDegree);
    ~qvPolynomialModelBuilder() override;

    // The forward-model factory's set-up: settings 3 and 4, the two-stage fit
    // for charts of four or more channels.
    static qvChartBasedModelBuilder* CreateForChart(uint32_t channels);

    // The fitted model (behind the discontinuity curves when there are any),
    // or an empty pointer when nothing could be fitted.
    qvCountedPointer<qvForwardModel> Build(const qvChartData& chart) override;

    // The first stage's squared Lab error at the values plus 10 times the
    // squared distance from m_StartDeviceCoord.
    double SumOfSquares(const qvParameterVector& parameters) override;
    // The differences whose squares SumOfSquares adds: L*, a*, b* and
    // sqrt(10) times each channel's step. Returns 0 (no extra term).
    double Residuals(const qvParameterVector& parameters, std::vector<double>& residuals) override;

    // Fitting steps (they read the builder's samples and settings).
    bool GenerateExponentTuples(uint32_t radix, uint32_t limit,
                                std::vector<qvPolynomial::Tuple>& tuples) const;
    void BuildDerivativeTable(const std::vector<qvPolynomial::Tuple>& tuples,
                              std::vector<DerivativeRecord>& records) const;
    bool EvaluateBasis(const qvDeviceCoord& x, const std::vector<qvPolynomial::Tuple>& tuples,
                       uint32_t radix, std::vector<double>& row);
    bool FindPaperWhite();
    void FindUncoveredGridNodes(std::vector<qvDeviceCoord>& nodes);
    qvLabTriple NearestPatchLab(const qvDeviceCoord& x) const;
    qvLabTriple LabAtDeviceCoord(const qvDeviceCoord& x) const;
    double EstimateExpansionFactor() const;
    bool FitLabPolynomials(std::vector<qvPolynomial>& polynomials,
                           const std::vector<qvLabTriple>& targets,
                           const std::vector<double>& weights,
                           const std::vector<qvPolynomial::Tuple>& tuples, const qvMatrix& x,
                           uint32_t sampleRows);
    bool FitDCsPolynomials(std::vector<qvPolynomial>& polynomials,
                           const std::vector<qvDeviceCoord>& targets,
                           const std::vector<double>& weights,
                           const std::vector<qvPolynomial::Tuple>& tuples, const qvMatrix& x);
    void CollectSamples();
    bool FitModel();

    bool m_TwoStageFit;
    bool m_FitIllConditioned;
    uint32_t m_MaxChannelExponent;
    uint32_t m_MaxTotalDegree;
    uint32_t m_GridNodesPerChannel;
    uint32_t m_NumPatches;
    uint32_t m_NumChannels;
    const qvChartData* m_WorkingChart;
    qvCountedPointer<qvPolynomialForwardModel> m_Model;
    std::vector<qvDeviceCoord> m_SampleDeviceCoords;
    std::vector<qvLabTriple> m_SampleLabs;
    qvLabTriple m_PaperWhiteLab;
    std::set<uint32_t> m_PaperWhitePatches;
    double m_RidgeWeight;
    qvCountedPointer<qvLevenbergMarquardt> m_Minimizer;
    std::vector<qvPolynomial> m_FirstStagePolynomials;
    qvLabTriple m_TargetLab;
    qvDeviceCoord m_StartDeviceCoord;

private:
    // Fills `rows` sample rows of a design matrix (from row 0), each the
    // weighted basis values of one fit sample after the first `skip` terms.
    void FillSampleRows(qvMatrix& matrix, const std::vector<qvDeviceCoord>& samples,
                        const std::vector<double>& weights,
                        const std::vector<qvPolynomial::Tuple>& tuples, uint32_t radix,
                        uint32_t skip);
    // Constraint rows from the second tuple set's derivatives at the nodes.
    void FillConstraintRows(qvMatrix& matrix, uint32_t firstRow,
                            const std::vector<qvDeviceCoord>& nodes,
                            const std::vector<qvPolynomial::Tuple>& tuples, uint32_t radix,
                            uint32_t skip, double weight);
    bool FitDeviceValueStage(const std::vector<qvPolynomial::Tuple>& t1,
                             const std::vector<qvPolynomial::Tuple>& t2, uint32_t skip,
                             const std::vector<qvDeviceCoord>& samples,
                             const std::vector<qvLabTriple>& labs, std::vector<double>& weights,
                             const qvMatrix& x1, qvMatrix& x2,
                             const std::vector<qvDeviceCoord>& nodes, double nodeWeight);

    std::vector<std::vector<double>> m_BasisPowers;
    std::vector<double> m_ObjectiveValues;
};

// Index of the first of the first `count` tuples whose first `length`
// exponents equal the target's, or 0xFFFFFFFF.
uint32_t FindExponentTuple(uint32_t count, uint32_t length,
                           const std::vector<qvPolynomial::Tuple>& tuples,
                           const qvPolynomial::Tuple& target);
// 25 for the all-1 device value, 10 for any other without a value strictly
// between 0 and 1, 1 for the rest.
std::vector<double> ComputePatchWeights(const std::vector<qvDeviceCoord>& coords);
// One (L, a, b) triple of coefficients per term of the first polynomial.
std::vector<qvLabTriple> LabCoefficientTriples(const std::vector<qvPolynomial>& polynomials);
// One device coordinate of n coefficients per term of the first polynomial.
std::vector<qvDeviceCoord> DCsCoefficientCoords(const std::vector<qvPolynomial>& polynomials);
