// The builder of ICC output profiles ('prtr', Lab connection space) from a
// printing process's forward model: AToB tables that evaluate the model,
// BToA tables that invert it through a separator and gamut mappings, and the
// gamut tag. With "AToBOnly" = 1 only the colorimetric AToB table is real:
// the other AToB tables link to it and the BToA tables and 'gamt' are small
// placeholders, so that every table signature is present.
//
// Derived builders (CMYK, and later monochrome and N-colour) supply the
// separator and the device bounds in their own Initialize.
#pragma once

#include <cstdint>
#include <vector>

#include "GamutGeometry/qvPolytope.h"
#include "GamutMapping/qvGamutMapping.h"
#include "ICC/qvICCLookupTableTag.h"
#include "ProfileBuilders/qvDeviceProfileBuilder.h"
#include "Separators/qvSeparator.h"

class qvPrinterProfileBuilder : public qvDeviceProfileBuilder {
public:
    // The signature '????' that m_TableIntent holds for the placeholder
    // BToA1 and the gamut table.
    static constexpr uint32_t kPlaceholderIntent = 0x3F3F3F3Fu;

    qvPrinterProfileBuilder();
    ~qvPrinterProfileBuilder() override;

    // The signed 32-bit options "RestrictedGamutSurface", "AToBOnly",
    // "DiscontinuityRemovalMethod" and the six build switches; values of
    // another type or outside their range are ignored. The rest of the
    // options (without "AToBOnly" and the switches) go to the device builder.
    void SetParameters(const qvDictionary& options) override;
    // Saves the caller's models, prepares them (ink-space curves, continuous
    // separation model) and sets the Lab connection space.
    void Initialize(const qvProgressFunctionPtr& progress) override;
    // The tables and tags, in a fixed order within the progress range.
    void Build(const qvICCProfilePtr& profile, const qvProgressFunctionPtr& progress) override;
    // Drops the colorimetric, perceptual and saturation mappings.
    void Finish(const qvProgressFunctionPtr& progress) override;

    // One BToA table. Without a separator a placeholder: 3 grid points unless
    // fullSizePlaceholder. Raises qvArgumentInvalidException "Printer
    // profile creation only supports Lab PCS" and "B2A must have an odd
    // number of grid points".
    virtual qvICCTagPtr BuildB2A(const qvCountedPointer<qvGamutMapping>& mapping,
                                 const qvCountedPointer<qvSeparator>& separator,
                                 const qvProgressFunctionPtr& progress, bool& smoothTable,
                                 bool& fullSizePlaceholder);
    // The gamut tag's table: one 8-bit channel, about the colour difference
    // minus 5 that the mapping moves each node by; 3 grid points of zeros
    // without a mapping.
    virtual qvICCTagPtr BuildGamutTable(const qvCountedPointer<qvGamutMapping>& mapping);

    // Two rounds of it run on every computed BToA table: interior kinks and
    // out-of-gamut nodes take the mean of their neighbours, the black end and
    // the neutral axis are evened out, and every node keeps to the device
    // bounds' total-ink limit. An empty tag raises qvArgumentInvalidException
    // "Invalid LUT tag".
    void SmoothB2ATable(const qvICCTagPtr& tag, const qvCountedPointer<qvGamutMapping>& mapping);
    // Passes every node's device values through m_InverseCurves (one per
    // output channel); nothing without them. Values in the extended range
    // beyond the output curves' ends, and channels whose curve jumps, keep
    // their grid values.
    void FoldInverseCurvesIntoB2A(const qvICCTagPtr& tag);

    // Puts m_ForwardCurves in front of the table's input curves (when there
    // is one continuous curve per input).
    void FoldCurvesIntoInputCurves(const qvICCLookupTableTagPtr& table);

    // The model sampled into the AToB1 table of an AToB-only printer profile
    // (a plain printer builder with "AToBOnly" 1, and "Quality" when it is 0
    // or 1), read back as an AToB-table model for the absolute intent.
    static qvForwardModelPtr SampleAsTableModel(const qvForwardModelPtr& model, int32_t quality = -1);
    // Drops the separator and the device bounds, runs the base's Finish,
    // reports 100 and gives the caller's forward and separation models back,
    // emptying the two saved pointers.
    void FinishWithCallerModels(const qvProgressFunctionPtr& progress, qvForwardModelPtr& forward,
                                qvForwardModelPtr& separation);

    bool m_SmoothB2ATables = false;
    // Whether BToA grids keep the ink limit between their nodes too: a
    // value stored past full ink (which interpolates to full ink near its
    // node) gives up what of its excess the node's total has no room for.
    bool m_LimitInkBetweenNodes = false;
    bool m_RestrictedGamutSurface = false;
    qvCountedPointer<qvDictionary> m_RestrictedGamutParameters;
    bool m_BuildPerceptualA2B = true;
    bool m_BuildSaturationA2B = true;
    bool m_BuildPerceptualB2A = true;
    bool m_BuildColorimetricB2A = true;
    bool m_BuildSaturationB2A = true;
    bool m_BuildGamutTag = true;
    uint32_t m_DiscontinuityRemovalMethod = 0;
    uint32_t m_TableIntent = kPlaceholderIntent;
    qvCountedPointer<qvGamutMapping> m_ColorimetricMapping;
    qvCountedPointer<qvSeparator> m_Separator;
    qvCountedPointer<qvGamutMapping> m_PerceptualMapping;
    qvCountedPointer<qvConnector> m_InversePerceptualMapping;
    qvCountedPointer<qvGamutMapping> m_SaturationMapping;
    qvCountedPointer<qvConnector> m_InverseSaturationMapping;
    qvCountedPointer<qvPolytopeBounds> m_DeviceBounds;
    qvForwardModelPtr m_SavedForwardModel;
    qvForwardModelPtr m_SavedSeparationModel;
    // While BuildB2A smooths a table: per node, whether the mapping moved it
    // (1), left it (0) or was not asked yet (-1).
    std::vector<int8_t> m_SmoothingOutOfGamut;
    // The visual correction of each BToA grid node, kept for the other tables
    // of the same build: the colour it was asked about and its answer (the
    // corrections depend on nothing else). Emptied when a build starts and
    // when it finishes; grids above kMaxCorrectedNodes are not kept.
    static constexpr uint64_t kMaxCorrectedNodes = uint64_t(1) << 19;
    std::vector<qvLabTriple> m_CorrectedNodeInputs;
    std::vector<qvLabTriple> m_CorrectedNodes;
    std::vector<bool> m_CorrectedNodeKnown;
    const qvVisualCorrection* m_CorrectedNodesBy = nullptr;

    // One separated node's values as the grid stores them: below 7.5e-6 is
    // none, above 1 - 7.5e-6 full; then, unless keepBlack, below 0.001 is
    // stored as -0.03 and above 0.999 as 1.03, so that interpolation reaches
    // none and full ink near the node.
    static void EncodeSeparatedNode(const qvDeviceCoord& device, double* out, bool keepBlack);

protected:
    // (100 - PCS black lightness) / (100 - L*) of the darkest colour that the
    // profile's BToA table of the intent prints, mapped by the inverse mapping.
    double ComputeBlackScale(const qvICCProfilePtr& profile, uint32_t intent,
                             const qvCountedPointer<qvConnector>& inverse,
                             qvConnectedForwardModel& relative, double blackLightness);
    // Empties the kept visual corrections of the grid nodes.
    void ForgetCorrectedNodes();
    // The separated grid of one BToA table (device values, not yet encoded).
    // colours gets each node's own colour of the connection space; targets
    // the colour it prints (the separated colour, or the mapped one of a
    // node given the mapping's device values), or a NaN L* for a white the
    // model prints as it is; mapped marks the nodes given the mapping's
    // device values.
    void ComputeB2AGrid(const qvCountedPointer<qvGamutMapping>& mapping, const qvCountedPointer<qvSeparator>& separator,
                        const qvProgressFunctionPtr& progress, double lo, double hi, uint32_t G, uint32_t nOut,
                        const std::vector<double>& labScale, const std::vector<qv1DLinearInterpolator>& inverses,
                        std::vector<double>& grid, std::vector<bool>& outOfGamut, std::vector<qvLabTriple>& colours,
                        std::vector<qvLabTriple>& targets, std::vector<bool>& mapped);
    // Revisits the separated grid of one BToA table (G nodes per axis, nOut
    // values per node as ComputeB2AGrid encodes them, colours, targets and
    // mapped as it gives them) before its extended-range stage; nothing here.
    virtual void RefineB2AGrid(const qvCountedPointer<qvSeparator>& separator, uint32_t G, uint32_t nOut,
                               const std::vector<qvLabTriple>& colours, const std::vector<qvLabTriple>& targets,
                               const std::vector<bool>& mapped, std::vector<double>& grid);
};

// The printer profile of a forward model by the printer-profile building
// factory, with no ink-space curves.
qvICCProfilePtr qvBuildPrinterProfile(const qvForwardModelPtr& model, const qvDictionary& options,
                                      const qvProgressFunctionPtr& progress);
