// Makes, for one destination forward model, the colorimetric, perceptual and
// saturation gamut mappings and the inverse perceptual and saturation
// chains; keeps each, with the surfaces and gamut objects several of them
// share, until the definition changes. All work is in media-relative,
// visually corrected Lab. Members are public: callers assign the settings,
// the visual correction, the source black and the restricted-gamut fields
// directly and then call ClearMappings themselves.
#pragma once

#include <vector>

#include "Connectors/qvConnector.h"
#include "ForwardModels/qvConnectedForwardModel.h"
#include "GamutGeometry/qvPolytope.h"
#include "GamutGeometry/qvSurfaceMesh.h"
#include "GamutMapping/qvGamutMapping.h"
#include "GamutMapping/qvGamutMappingSettings.h"
#include "GamutMapping/qvVisualCorrection.h"
#include "Interpolation/qv1DInterpolator.h"
#include "Separators/qvPerceptualSettings.h"
#include "System/qvProgressFunction.h"
#include "Utilities/qvDictionary.h"

class qvGamutMappingBuilder {
public:
    qvGamutMappingBuilder();
    virtual ~qvGamutMappingBuilder();

    qvGamutMappingBuilder(const qvGamutMappingBuilder&) = delete;
    qvGamutMappingBuilder& operator=(const qvGamutMappingBuilder&) = delete;

    // Set-up; each empties the caches (SetMappingSurface excepted).
    void SetGamutDefinition(const qvCountedPointer<qvForwardModel>& model,
                            const qvCountedPointer<qvPolytopeBounds>& bounds);
    // Bounds 0..1 per channel, sum limit n, at most min(n, 7) channels on.
    void SetGamutDefinition(const qvCountedPointer<qvForwardModel>& model);
    void SetSourceModel(const qvCountedPointer<qvForwardModel>& model);
    // Needs a destination model (qvArgumentNullException otherwise).
    void SetMappingSurface(const qvGamutObjectPtr& surface);
    void ClearMappings();

    using Progress = qvCountedPointer<qvProgressFunction>;

    qvCountedPointer<qvGamutMapping> GetColorimetricMapping(const Progress& progress);
    qvCountedPointer<qvGamutMapping> GetPerceptualMapping(const Progress& progress);
    qvCountedPointer<qvConnector> GetInversePerceptualMapping(const Progress& progress);
    qvCountedPointer<qvGamutMapping> GetSaturationMapping(const Progress& progress);
    qvCountedPointer<qvConnector> GetInverseSaturationMapping(const Progress& progress);

    void EnsureDestinationGamut(const Progress& progress);
    qvCountedPointer<qvGamutMapping> CreateMappingByMethod(const qvGamutObjectPtr& gamut);
    qvCountedPointer<qvConnectedForwardModel> GetRelativeDestinationModel();
    qvCountedPointer<qvGamutMapping> GetLowDimensionalMapping(const Progress& progress);
    // Fills the function with the hue offsets of the three hue balances.
    void BuildHueWarpFunction(const bool& forward, const qvCountedPointer<qv1DInterpolator>& function);

    void BuildGamutSurfaces(const bool& withPoints);
    qvGamutObjectPtr CreateOctreeGamut();
    qvGamutObjectPtr CreatePotentialGamut(const bool& withPoints, const Progress& progress);
    void ComputeCornerAndEdgePoints(const qvCountedPointer<qvForwardModel>& model);

    void BuildPerceptualGamut(const Progress& progress);
    void BuildSaturationGamut(const Progress& progress);
    qvCountedPointer<qvConnector> CreateToneAdjustConnector(uint32_t method, const qvGamutObjectPtr& gamut,
                                                            double brightness, double contrast,
                                                            double saturation, double whiteL,
                                                            double blackL, bool forward);

    qvCountedPointer<qvForwardModel> destinationModel;
    qvVisualCorrectionPtr visualCorrection;
    qvCountedPointer<qvForwardModel> sourceModel;
    qvCountedPointer<qvPolytopeBounds> deviceBounds;
    double dstBlackL = 0.0;
    double srcBlackL = 0.0;
    qvGamutMappingSettings settings;
    qvPerceptualSettings perceptualSettings;
    qvCountedPointer<qvConnectedForwardModel> relativeDestinationModel;
    qvSurfaceMeshPtr destinationSurface;
    qvSurfaceMeshPtr sourceSurface;
    std::vector<qvLabTriple> cornerPoints;
    std::vector<qvLabTriple> edgePoints;
    qvCountedPointer<qvGamutMapping> colorimetricMapping;
    qvCountedPointer<qvGamutMapping> perceptualMapping;
    qvCountedPointer<qvGamutMapping> saturationMapping;
    qvCountedPointer<qvConnector> inversePerceptualMapping;
    qvCountedPointer<qvConnector> inverseSaturationMapping;
    qvGamutObjectPtr destinationGamut;
    qvGamutObjectPtr perceptualGamut;
    qvGamutObjectPtr saturationGamut;
    qvGamutObjectPtr mappingSurface;
    bool useRestrictedGamut = false;
    qvCountedPointer<qvDictionary> restrictedGamutOptions;

private:
    enum class Intent { Perceptual, Saturation };
    void BuildTargetGamut(Intent intent, const Progress& progress);
    qvCountedPointer<qvGamutMapping> GetForwardMapping(Intent intent, const Progress& progress);
    qvCountedPointer<qvConnector> GetInverseMapping(Intent intent, const Progress& progress);
    qvCountedPointer<qvConnector> CreateBPCConnector(double sourceBlack, double destinationBlack);
    bool HasToneStage() const;
    bool HasHueStage() const;
};
