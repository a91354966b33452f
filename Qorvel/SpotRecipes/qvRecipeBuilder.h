// Spot-colour recipes for a printing process of three or more colorants:
// the builder derives from the caller's forward model (and optional
// ink-space curves) a continuous, media-relative model reduced to the
// channels the caller does not exclude, splits it into sub-gamuts of three
// or four colorant classes, sets up a gamut mapper and one recipe generator
// per sub-gamut, and finds for each target the best recipe of the
// sub-gamuts tried in list order.
//
// Classes: C, M, Y, K (Black and Gray), R (Red, Orange), G (Green), B (Blue,
// Violet, Purple). Opposing pairs: C-R, M-G, Y-B. A pattern is seven
// characters standing for C, M, Y, K, R, G, B, each the class letter or 0.
//
// Traces ("verbose" above 0) go to the engine log, or are appended to the
// file "filedumppath" names when that file lies in the engine's log folder.
// One caller at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <map>

#include "ColorSpaces/qvDeviceSpace.h"
#include "Connectors/qvConnector.h"
#include "CoordinateTransforms/qvSubCoordTransformation.h"
#include "Curves/qvCurve.h"
#include "ForwardModels/qvForwardModel.h"
#include "Separators/qvPerceptualSettings.h"
#include "Separators/qvSpotColorantSelectionSettings.h"
#include "SpotRecipes/qvSpotColorRecipeGenerator.h"
#include "System/qvCountedPointer.h"
#include "Utilities/qvDictionary.h"

class qvRecipeBuilder {
public:
    qvRecipeBuilder();
    qvRecipeBuilder(const qvRecipeBuilder&) = delete;
    qvRecipeBuilder& operator=(const qvRecipeBuilder&) = delete;
    virtual ~qvRecipeBuilder();

    // Keep the options, respectively the recipe model, releasing the one held
    // before; handing the builder what it holds already changes nothing.
    void SetDictionary(const qvCountedPointer<qvDictionary>& dictionary) { m_cpDictionary = dictionary; }
    void SetForwardModel(const qvCountedPointer<qvForwardModel>& model) { m_cpRecipeFwdModel = model; }
    // Curves from device value to ink value, one per channel of the recipe
    // model (empty: none). A curve that starts above 0 raises
    // qvArgumentInvalidException "Use of discontinuous Ink Space Curves is
    // not allowed in a spot recipe generator" and leaves no curves; other
    // failures drop the curves silently.
    void SetInkSpaceCurves(const std::vector<qvCountedPointer<qvCurve>>& curves);
    // Builds every derived model, the sub-gamut list, the gamut mapper and
    // the generators from m_cpRecipeFwdModel and m_cpDictionary.
    void Initialize();
    // Reads a new dictionary and rebuilds all but the ink-space model and
    // the gamut mapper; channels excluded by Initialize stay excluded.
    void ReInitialize(const qvCountedPointer<qvDictionary>& dictionary);
    // The descriptions (such as CMYK or CMK) of the sub-gamuts the options
    // give for m_cpRecipeFwdModel; builds nothing else.
    void GetSubGamutPreviewList(const qvCountedPointer<qvDictionary>& dictionary,
                                std::vector<std::string>& descriptions);
    // For each target (absolute Lab), the best recipe (N values, in and out:
    // seeds on entry when seeds or fixed channels are used) and its
    // predicted colour. Fixed channels are in use when both fixed lists are
    // non-empty (P entries each, of N channels).
    void GetRecipes(const std::vector<qvLabTriple>& targets, std::vector<qvDeviceCoord>& recipes,
                    std::vector<qvLabTriple>& labs, const std::vector<qvDeviceCoord>& fixedFlags,
                    const std::vector<qvDeviceCoord>& fixedValues);

    // Reads the options into the members; false when a re-read had to keep
    // the excluded or fixed channels of the first read.
    bool HandleDictionary(bool reinitialise, const qvCountedPointer<qvDictionary>& dictionary);

    // The transformations between a model's channels and a sub-gamut's
    // (black fourth when more than three colorants remain, else last).
    static qvCountedPointer<qvSubCoordTransformation> CreateToSubSpaceTransformation(
        const qvCountedPointer<qvForwardModel>& model, const std::vector<int32_t>& excluded);
    static qvCountedPointer<qvSubCoordTransformation> CreateFromSubSpaceTransformation(
        const qvCountedPointer<qvForwardModel>& model, uint32_t blackChannel, const std::vector<int32_t>& excluded,
        const std::vector<double>& defaults);
    static void TransformRecipeCoords(qvSpotColorRecipeList& list, const qvDeviceCoordTransformation& transform);
    // The model fed by the sub-gamut's channels, the excluded ones at their defaults.
    static qvCountedPointer<qvForwardModel> CreateExclChannelModel(const qvCountedPointer<qvForwardModel>& model,
                                                                   uint32_t blackChannel,
                                                                   const std::vector<int32_t>& excluded,
                                                                   const std::vector<double>& defaults);

    // No black channel: "?Blk" read from the most significant byte.
    static constexpr uint32_t kBlackNotIdentified = 0x3F426C6Bu;

    // The description letter (K for Gray and Black, C, M, Y, R, O, G, B, V,
    // P) and the class letter of a colorant; 0 for one without (Unknown,
    // generic).
    static char DescriptionLetter(qvColorant colorant);
    static char ClassLetter(qvColorant colorant);

    // The description letters of the channels not in the list, in channel
    // order; the device space is first identified by hue when it has none of
    // Cyan, Magenta and Yellow. A channel without a letter gives none.
    static std::string GetColorantString(const qvCountedPointer<qvForwardModel>& model,
                                         const std::vector<int32_t>& excluded);
    // The channel whose colorant is Black, else the Black of the space
    // identified by hue, else kBlackNotIdentified (Gray does not count).
    static uint32_t FindBlackChannel(const qvCountedPointer<qvForwardModel>& model);
    // Whether C, M, Y and K all remain after the exclusion.
    static bool IsCMYKAfterExclusion(const qvCountedPointer<qvForwardModel>& model,
                                     const std::vector<int32_t>& excluded);
    // Whether the channels left (identified by hue) hold an opposing pair.
    static bool HasOpposingColors(const qvCountedPointer<qvForwardModel>& model,
                                  const std::vector<int32_t>& excluded);
    // With sameScreenAngle, when black and blue both remain: the last blue
    // channel is appended to the list, defaults become one 0 per channel
    // with 1 at that channel, and the result is true. Otherwise false and
    // nothing changes.
    static bool GetKBSameScreenAngleExclusion(bool sameScreenAngle, const qvCountedPointer<qvForwardModel>& model,
                                              std::vector<int32_t>& excluded, std::vector<double>& defaults);

    // The patterns of sub-gamut list 0 to 7 under the flags, in order; any
    // other list number gives none. With trace, the kept patterns go to the
    // engine log.
    static std::vector<std::string> SetupSubGamutCombinationLists(bool trace, bool noOpposingColors, bool cmyLast,
                                                                  bool cmykCombinationsFirst, bool kbSameScreenAngle,
                                                                  int32_t maxNumColorants, int32_t listNumber);
    // The channels whose class letter the pattern does not name, in channel
    // order; false (and an empty list) when the pattern names a class the
    // device lacks. deviceLetters holds one class letter per channel ('?'
    // for a channel without a class, which every pattern thus excludes).
    static bool SubGamutPatternToExcludeList(const std::string& deviceLetters, const std::string& pattern,
                                             std::vector<int32_t>& excluded);
    // Appends the exclusion list of every pattern of the list that the model
    // (identified by hue) can print; with trace, the walk goes to the trace
    // text and the engine log. A model of fewer channels than
    // maxNumColorants raises qvArgumentInvalidException. Returns true.
    static bool GetSubGamutList(bool noOpposingColors, bool cmyLast, bool cmykCombinationsFirst,
                                bool kbSameScreenAngle, int32_t maxNumColorants, int32_t listNumber,
                                const qvCountedPointer<qvForwardModel>& model,
                                std::vector<std::vector<int32_t>>& lists, bool trace, std::string& traceText);
    // The list number and colorant count the options come to: PreferKSolutions
    // takes list 3 (three colorants) or 6; no list takes 2 (three) or 1;
    // lists 2 and 3 hold three colorants, the others four, and list 7 also
    // keeps black and blue apart.
    static void DetermineSubgamutListToUse(bool preferKSolutions, int32_t& listNumber, int32_t& maxNumColorants,
                                           bool& kbSameScreenAngle);
    // Refuses indices outside the model's channels (qvArgumentOutOfRangeException).
    static void CheckExcludedChannels(const qvCountedPointer<qvForwardModel>& model,
                                      const std::vector<int32_t>& excluded);

    // Bound by the creator.
    qvCountedPointer<qvDictionary> m_cpDictionary;
    qvCountedPointer<qvForwardModel> m_cpRecipeFwdModel;

    // Derived by the set-up; public for inspection.
    std::vector<qvCountedPointer<qvCurve>> m_vcpInkSpaceCurves;
    std::vector<qvCountedPointer<qvCurve>> m_vcpInverseInkSpaceCurves;
    bool m_bUseInkSpaceCurves = false;
    qvCountedPointer<qvForwardModel> m_cpFwdModel;
    qvCountedPointer<qvForwardModel> m_cpContinuousFwdModel;
    qvCountedPointer<qvForwardModel> m_cpRelativeModelOrig;
    qvCountedPointer<qvForwardModel> m_cpExclFwdModel;
    qvCountedPointer<qvForwardModel> m_cpExclContinuousFwdModel;
    qvCountedPointer<qvForwardModel> m_cpSubGamutFwdModel;
    qvCountedPointer<qvForwardModel> m_cpSubGamutContinuousFwdModel;
    std::vector<qvSpotColorRecipeGeneratorPtr> m_vcpRecipeGenerators;
    qvSpotColorantSelectionSettings m_Settings;
    int32_t m_nMaxNumColorants = 3;
    std::vector<double> m_vd_RecipeMinimumDotPercentage;
    std::vector<double> m_vd_DistanceMeasureWeights;
    double m_dTAC = 4.0;
    double m_dBlackMax = 1.0;
    double m_dBlackWidth = 0.5;
    qvCountedPointer<qvConnector> m_cpGamutMapper;
    qvLabTriple m_dSpotMediaWhiteLab;
    qvXYZ m_dSpotMediaWhiteXYZ;
    std::vector<std::vector<int32_t>> m_vExcludeList;
    std::vector<int32_t> m_vExcludedChannelList;
    std::vector<double> m_vdFixedChannelList;
    std::vector<int32_t> m_vOrigExcludedChannelList;
    std::vector<double> m_vdOrigFixedChannelList;
    std::vector<std::vector<double>> m_vvdSubGamutDefaults;
    std::vector<double> m_vdExcludedDefaults;
    double m_dBlackStrength = 0.0;
    double m_dBlackStart = 0.0;
    uint32_t m_uBlackChannelIndex = kBlackNotIdentified;
    uint32_t m_uOrigBlackChannelIndex = kBlackNotIdentified;
    int32_t m_nRecipeGamutTechnique = 0;
    int32_t m_nRenderingIntent = 0;
    int32_t m_nSpecifySubGamutList = 0;
    bool m_bRecipeMatchClosestSeedCMYK = false;
    bool m_bNoOpposingColors = false;
    bool m_bPreferKSolutions = false;
    bool m_bKBSameScreenAngle = false;
    bool m_bCMYLast = false;
    bool m_bCMYKCombinationsFirst = false;
    qvPerceptualSettings m_PerceptualSettings;
    bool m_bVerbose = false;
    int32_t m_nVerboseLevel = 0;
    qvDeviceCoord m_dcDiscontinuities;
    std::string m_FileDumpPath;
    bool m_bFileDump = false;
    std::string m_sDebugText;

private:
    // "filedumppath" and "verbose": the trace switches and the verbose line.
    void ReadTraceOptions(const qvDictionary& dictionary, const std::string& verboseLine);
    // Writes text to the trace file, or line by line to the engine log.
    void WriteTrace(const std::string& text) const;
    // Writes and empties m_sDebugText when tracing.
    void FlushTrace();
    void SetupContinuousModel();
    void SetupSpotMediaWhite();
    void SetupRelativeModel();
    void SetupExclChannelModels();
    void BuildSubGamutList();
    void CreateMinimumDotMap(std::map<qvColorant, double>& map, std::vector<double>& list);
    void SetupGamutMapper(const qvCountedPointer<qvForwardModel>& model);
    void SetupSubGamutGenerators(std::map<qvColorant, double>& map, const std::vector<double>& list);
    // The stages Initialize and ReInitialize share.
    void SetUpStages(bool withGamutMapper);
};
