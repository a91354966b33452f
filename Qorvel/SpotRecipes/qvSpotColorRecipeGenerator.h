// Recipes for the spot colours of one sub-gamut: at initialisation the
// generator chooses between a bounded search over all of the sub-gamut's
// channels (mode 1) and a separator that handles black generation or minimum
// dots (mode 2: the uber separator, or the CMYK separator with a
// continuation), then fills recipe lists in place, judging each recipe by
// the evaluation model's prediction.
//
// A generator keeps working state (start points, search spaces, the
// separators'): one caller at a time; Clone gives another worker its own.
#pragma once

#include <cstdint>

#include "ColorSpaces/qvDistanceMeasure.h"
#include "Connectors/qvAbsoluteToRelativeConnector.h"
#include "GamutGeometry/qvPolytope.h"
#include "Minimization/qvParameterVector.h"
#include "Separators/qvClosestCMYKSelection.h"
#include "Separators/qvColorantSelectionSettings.h"
#include "Separators/qvSearchBasedSeparator.h"
#include "Separators/qvSeparator.h"
#include "SpotRecipes/qvSpotColorRecipe.h"

class qvSpotColorRecipeGenerator {
public:
    // Mode 0: not initialised.
    qvSpotColorRecipeGenerator();
    qvSpotColorRecipeGenerator(const qvSpotColorRecipeGenerator&) = delete;
    qvSpotColorRecipeGenerator& operator=(const qvSpotColorRecipeGenerator&) = delete;
    virtual ~qvSpotColorRecipeGenerator();

    // Prepares the generator for the search model (its channel count is the
    // recipe width) and the evaluation model (same channels). bounds: the
    // per-channel minimum dots and maxima and the total-ink limit.
    // colorantMode 1 allows no black generation. Targets are made relative
    // to targetWhite unless absoluteColorimetric. A missing model raises
    // qvArgumentNullException (and logs the line it names); any failure
    // leaves the generator in mode 0.
    void InitSpotColorRecipeGenerator(const qvCountedPointer<qvForwardModel>& searchModel,
                                      const qvCountedPointer<qvForwardModel>& evaluationModel,
                                      const qvCountedPointer<qvPolytopeBounds>& bounds, double& blackStart,
                                      double& blackStrength, double& blackWidth, double& blackMax,
                                      int32_t colorantMode, const qvCountedPointer<qvDistanceMeasure>& measure,
                                      const qvXYZ& targetWhite, bool matchClosestSeedCMYK,
                                      bool absoluteColorimetric);

    // Computes every recipe in list order. A generator in mode 0 raises
    // qvInvalidOperationException; a recipe whose device values, fixed flags
    // or fixed values have neither n nor 0 channels raises
    // qvArgumentInvalidException before any recipe changes.
    void ComputeRecipes(qvSpotColorRecipeList& list, bool replaceAlways);

    // A generator for another worker on clones of the models, computing
    // exactly as this one would from its present state.
    qvCountedPointer<qvSpotColorRecipeGenerator> Clone() const;

    // The black-generation settings of the colorimetric GCR selection: the
    // defaults with TAC (the bounds' sum limit) clamped to 0.5..7, BlackMax
    // to 0.3..1, BlackStart to 0..0.6, BlackStrength and BlackWidth to 0..1.
    static qvColorantSelectionSettings BlackGenerationSettings(double sumLimit, double blackStart,
                                                               double blackStrength, double blackWidth,
                                                               double blackMax);

    int32_t GetMode() const { return m_nMode; }
    bool UsesRelativeTargetSeparator() const { return m_bRelativeTargetSeparator; }
    bool MatchesClosestSeedCMYK() const { return m_bMatchClosestSeedCMYK; }
    const qvCountedPointer<qvSeparator>& GetSeparator() const { return m_cpSeparator; }
    const qvCountedPointer<qvSearchBasedSeparator>& GetSearchSeparator() const { return m_cpSearchSeparator; }
    const qvCountedPointer<qvParameterVector>& GetParameterVector() const { return m_cpParameterVector; }
    const qvCountedPointer<qvClosestCMYKSelection>& GetClosestCMYKSelection() const { return m_cpClosestCMYKSelection; }

private:
    qvCountedPointer<qvSearchBasedSeparator> CreateSearchSeparator(const qvCountedPointer<qvForwardModel>& model,
                                                                   const qvCountedPointer<qvDistanceMeasure>& measure);
    void ComputeRecipesBySearch(qvSpotColorRecipeList& list, bool replaceAlways);
    void ComputeRecipesBySeparator(qvSpotColorRecipeList& list, bool replaceAlways);
    // The search's device values for the recipe (m_dcStart); relativeTarget
    // receives the target made relative to the target white.
    const qvDeviceCoord& SearchRecipe(const qvSpotColorRecipe& recipe, qvLabTriple& relativeTarget);
    // Clamps the device values, predicts their colour and stores the recipe
    // when it is to be replaced.
    void JudgeAndStore(qvSpotColorRecipe& recipe, qvDeviceCoord& device, bool replaceAlways);
    // The search space with the recipe's flagged channels fixed at its values.
    void FixChannels(const qvSpotColorRecipe& recipe, qvDeviceCoord& device);
    // Refuses recipes whose device coordinates have neither n nor 0 channels.
    void CheckRecipes(const qvSpotColorRecipeList& list) const;

    int32_t m_nMode;
    qvCountedPointer<qvForwardModel> m_cpFwdModel;
    qvCountedPointer<qvForwardModel> m_cpEvalFwdModel;
    qvCountedPointer<qvSeparator> m_cpSeparator;
    bool m_bMatchClosestSeedCMYK;
    qvCountedPointer<qvClosestCMYKSelection> m_cpClosestCMYKSelection;
    qvCountedPointer<qvSearchBasedSeparator> m_cpSearchSeparator;
    qvCountedPointer<qvParameterVector> m_cpParameterVector;
    qvCountedPointer<qvPolytopeBounds> m_cpBounds;
    qvCountedPointer<qvAbsoluteToRelativeConnector> m_cpTargetToRelative;
    qvCountedPointer<qvAbsoluteToRelativeConnector> m_cpModelToRelative;
    bool m_bRelativeTargetSeparator;
    bool m_bAbsoluteColorimetric;
    qvDeviceCoord m_dcStart;

    // What Clone needs to build another generator like this one.
    qvCountedPointer<qvDistanceMeasure> m_cpDistanceMeasure;

    // Working values.
    qvDeviceCoord m_dcWorking;
    qvParameterVector m_FixedSpace;
    qvLabTriple m_Predicted;
};

typedef qvCountedPointer<qvSpotColorRecipeGenerator> qvSpotColorRecipeGeneratorPtr;
