// The recipe builder's channel rules: description letters and colorant
// classes of a model's channels, the black channel, the CMYK and
// opposing-colour tests, the black-and-blue screen-angle rule, and the
// sub-gamut lists (patterns of three or four colorant classes turned into
// lists of excluded channels). None reads the builder's state.
//
// Classes: C, M, Y, K (Black and Gray), R (Red, Orange), G (Green), B (Blue,
// Violet, Purple). Opposing pairs: C-R, M-G, Y-B. A pattern is seven
// characters standing for C, M, Y, K, R, G, B, each the class letter or 0.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ColorSpaces/qvDeviceSpace.h"
#include "ForwardModels/qvForwardModel.h"
#include "System/qvCountedPointer.h"

class qvRecipeBuilder {
public:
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
};
