/*
 * Turns Lab targets into ink recipes by trying small sets of colorants, called sub-gamuts, one
 * after another. Initialize chooses the working model, reads the options through HandleDictionary
 * and lets SetUpStages derive the continuous, relative and channel-reduced models, the sub-gamut
 * list, the gamut mapper and one recipe generator per sub-gamut. GetRecipes then maps the targets
 * into gamut and passes those still unmatched from generator to generator, converting between
 * full, exclusion-reduced and sub-gamut channel layouts. The stages hand results to each other
 * through members, so their order is fixed. ReInitialize repeats them with new options but keeps
 * the gamut mapper. Trace text collects in m_sDebugText until FlushTrace.
 */
#include "SpotRecipes/qvRecipeBuilder.h"

#include <algorithm>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdlib>

#include "ColorSpaces/qvCIELabConvert.h"
#include "ColorSpaces/qvDistanceMeasure.h"
#include "Connectors/qvAbsoluteToRelativeConnector.h"
#include "Connectors/qvCompositeConnector.h"
#include "Connectors/qvRelativeToAbsoluteConnector.h"
#include "Connectors/qvVisualCorrectionConnector.h"
#include "CoordinateTransforms/qvCurveDeviceCoordTransformation.h"
#include "ForwardModels/qvConnectedForwardModel.h"
#include "ForwardModels/qvContinuousForwardModel.h"
#include "ForwardModels/qvTransformedForwardModel.h"
#include "GamutMapping/qvGamutMappingBuilder.h"
#include "Separators/qvIdentifyColorantsByHue.h"
#include "Utilities/qvException.h"
#include "Utilities/qvFormatString.h"
#include "Utilities/qvLogger.h"
#include "Utilities/qvTimer.h"

namespace {

// The sub-gamut pattern tables.
const std::vector<std::string> kRecipeT1 = {
    "CMYK000", "0MYKR00", "C0YK0G0", "00YKRG0", "CM0000B", "C0000GB", "0M00R0B", "CM0K00B", "0M0KR0B", "C00K0GB",
    "CM00R0B", "CM000GB", "C0Y0RG0", "C0Y00GB", "0MY0RG0", "0MY0R0B", "C00KRG0", "0M0KRG0", "CM0KR00", "CM0K0G0",
    "C0YKR00", "0MYK0G0", "CMY0R00", "CMY00G0", "CMY000B", "0MY00GB", "C0Y0R0B", "CM00RG0", "C000RGB", "0M00RGB",
    "00Y0RGB", "C0YK00B", "0MYK00B", "C00KR0B", "0M0K0GB", "00YK0GB", "00YKR0B", "000KRGB"};
// A pattern has seven places in the order C, M, Y, K, R, G, B, with '0' for a class left out.
// Every entry here names three classes. Two positions matter to the code below: "CMY0000" must
// stay first for RecipeMoveCMY, and the first ten entries form RecipeT5.
const std::vector<std::string> kRecipeT3 = {
    "CMY0000", "CM0K000", "C0YK000", "0MYK000", "C00K0G0", "0M0KR00", "00YKR00", "00YK0G0", "0M0K00B",
    "C00K00B", "CM0000B", "C0Y00G0", "0MY0R00", "0M00R0B", "00Y0RG0", "000K0GB", "000KRG0", "000KR0B",
    "C0000GB", "0000RGB", "00YK00B", "C0Y000B", "0MY000B", "00Y0R0B", "00Y00GB", "C0Y0R00", "C00KR00",
    "C000RG0", "C000R0B", "CM00R00", "CM000G0", "0MY00G0", "0M0K0G0", "0M00RG0", "0M000GB"};
// Three-class patterns stand directly before the same set with K added, as "0M00R0B" before
// "0M0KR0B". Since GetRecipes goes through the list in order, the set without black is tried
// first.
const std::vector<std::string> kRecipeT7 = {"CMYK000", "0MYKR00", "C0YK0G0", "00YKRG0", "0M00R0B",
                                            "0M0KR0B", "C0000GB", "C00K0GB", "CM0000B", "CM0K00B"};
const std::vector<std::string> kRecipeList4 = {"CMYK000", "0MYKR00", "C0YK0G0", "CM0000B", "CM0K00B"};

// Puts four three-class sets of C, M, Y and K ahead of the four-class table, so a target they
// match never reaches the larger sets.
std::vector<std::string> RecipeT2() {
    std::vector<std::string> t = {"CM0K000", "C0YK000", "0MYK000", "CMY0000"};
    t.insert(t.end(), kRecipeT1.begin(), kRecipeT1.end());
    return t;
}

// Table T3 with "CMY0000" moved from the first place to the given one.
std::vector<std::string> RecipeMoveCMY(std::vector<std::string> t, size_t place) {
    // Drops the first entry whatever it is, so the table passed in must begin with "CMY0000". The
    // place counts after the removal: 9 puts it at the end of the ten-entry RecipeT5 and tenth in
    // the full table T3. A place past the end is cut to the end.
    t.erase(t.begin());
    t.insert(t.begin() + static_cast<std::ptrdiff_t>(std::min(place, t.size())), "CMY0000");
    return t;
}

// Nine of these ten patterns contain K, the exception being "CMY0000" at the front; RecipeT6 is
// the same set with that one last.
std::vector<std::string> RecipeT5() { return std::vector<std::string>(kRecipeT3.begin(), kRecipeT3.begin() + 10); }
std::vector<std::string> RecipeT6() { return RecipeMoveCMY(RecipeT5(), 9); }

// Lists three-class patterns before four-class ones, so a target uses three inks where that is
// enough. RecipeT9 and RecipeT10 hold the same fifteen patterns in another order.
std::vector<std::string> RecipeT8() {
    std::vector<std::string> t = RecipeT5();
    t.insert(t.end(), {"CM0000B", "CMYK000", "0MYKR00", "C0YK0G0", "CM0K00B"});
    return t;
}

std::vector<std::string> RecipeT9() {
    const std::vector<std::string> t5 = RecipeT5();
    std::vector<std::string> t = {"CM0K000", "C0YK000", "0MYK000", "CMY0000", "CMYK000"};
    // Entries 4 to 9 of RecipeT5 are the ones the literal list above does not already hold;
    // starting earlier would enter patterns twice.
    t.insert(t.end(), t5.begin() + 4, t5.begin() + 10);
    t.insert(t.end(), {"CM0000B", "0MYKR00", "C0YK0G0", "CM0K00B"});
    return t;
}

std::vector<std::string> RecipeT10() {
    const std::vector<std::string> t6 = RecipeT6();
    // Nine entries are taken, leaving out the tenth, "CMY0000", which the next line puts back
    // after "CM0000B" as the last three-class pattern.
    std::vector<std::string> t(t6.begin(), t6.begin() + 9);
    t.insert(t.end(), {"CM0000B", "CMY0000", "CMYK000", "0MYKR00", "C0YK0G0", "CM0K00B"});
    return t;
}

bool RecipeHasClass(const std::string& classes, char c) { return classes.find(c) != std::string::npos; }

// A set is opposing when it holds an ink class and its complement: C with R, M with G, or Y with
// B. It expects class letters, where orange already counts as R and violet as B. "MYKG" is
// opposing through M and G, "MYKR" is not.
bool RecipeOpposing(const std::string& classes) {
    return (RecipeHasClass(classes, 'C') && RecipeHasClass(classes, 'R')) ||
           (RecipeHasClass(classes, 'M') && RecipeHasClass(classes, 'G')) ||
           (RecipeHasClass(classes, 'Y') && RecipeHasClass(classes, 'B'));
}

bool RecipeExcluded(const std::vector<int32_t>& excluded, uint32_t channel) {
    return std::find(excluded.begin(), excluded.end(), static_cast<int32_t>(channel)) != excluded.end();
}

// A copy of the model's device space with its generic channels identified by hue.
qvDeviceSpace RecipeIdentified(const qvCountedPointer<qvForwardModel>& model) {
    qvDeviceSpace space = model->m_DeviceSpace;
    qvIdentifyColorantsByHue(*model, space);
    return space;
}

// The class letters of the channels left, in channel order.
std::string RecipeClassesLeft(const qvDeviceSpace& space, const std::vector<int32_t>& excluded) {
    std::string classes;
    for (uint32_t i = 0; i < space.GetNumChannels(); ++i) {
        const char c = qvRecipeBuilder::ClassLetter(space.GetColorant(i));
        // Channels without a class letter are skipped, so a position in this string is not a
        // channel index; it serves for set tests only.
        if (c != 0 && !RecipeExcluded(excluded, i)) classes += c;
    }
    return classes;
}

// One place for the empty-pointer test. Several methods call it just for the exception, before
// they touch the model.
const qvForwardModel& RecipeModel(const qvCountedPointer<qvForwardModel>& model) {
    if (model.IsEmpty()) throw qvArgumentNullException("The recipe builder's rule needs a forward model", QV_HERE);
    return *model;
}

}  // namespace

// Gives the letter shown to users, so orange, violet and purple keep their own. Zero means the
// colorant has no letter; it must be tested before the character is appended to a string.
char qvRecipeBuilder::DescriptionLetter(qvColorant colorant) {
    switch (colorant) {
        case qvColorantGray:
        case qvColorantBlack: return 'K';
        case qvColorantCyan: return 'C';
        case qvColorantMagenta: return 'M';
        case qvColorantYellow: return 'Y';
        case qvColorantRed: return 'R';
        case qvColorantOrange: return 'O';
        case qvColorantGreen: return 'G';
        case qvColorantBlue: return 'B';
        case qvColorantViolet: return 'V';
        case qvColorantPurple: return 'P';
        default: return 0;
    }
}

// Folds the colorants onto the seven classes the pattern tables know: orange counts as R, violet
// and purple as B, and the rest keep their description letter, gray giving K. Without the folding
// an orange ink would match no pattern.
char qvRecipeBuilder::ClassLetter(qvColorant colorant) {
    switch (colorant) {
        case qvColorantOrange: return 'R';
        case qvColorantViolet:
        case qvColorantPurple: return 'B';
        default: return DescriptionLetter(colorant);
    }
}

std::string qvRecipeBuilder::GetColorantString(const qvCountedPointer<qvForwardModel>& model,
                                               const std::vector<int32_t>& excluded) {
    RecipeModel(model);
    qvDeviceSpace space = model->m_DeviceSpace;
    uint32_t index = 0;
    // Hue identification is used only if the space declares none of cyan, magenta and yellow; a
    // single declared one is enough to take the colorants as they stand.
    if (!space.FindColorant(qvColorantCyan, index) && !space.FindColorant(qvColorantMagenta, index) &&
        !space.FindColorant(qvColorantYellow, index))
        space = RecipeIdentified(model);
    std::string letters;
    for (uint32_t i = 0; i < space.GetNumChannels(); ++i) {
        const char c = DescriptionLetter(space.GetColorant(i));
        // Excluded indexes refer to the model's own channels. With channels C, M, Y, K and O,
        // excluding 1 gives "CYKO".
        if (c != 0 && !RecipeExcluded(excluded, i)) letters += c;
    }
    return letters;
}

// A declared black wins over one recognised by hue. The index holds only for the model passed in,
// because removing channels also reorders them, so set-up asks again for each derived model.
uint32_t qvRecipeBuilder::FindBlackChannel(const qvCountedPointer<qvForwardModel>& model) {
    RecipeModel(model);
    uint32_t index = 0;
    if (model->m_DeviceSpace.FindColorant(qvColorantBlack, index)) return index;
    if (RecipeIdentified(model).FindColorant(qvColorantBlack, index)) return index;
    return kBlackNotIdentified;
}

// Extra inks do no harm: a model with letters "CMYKO" passes, while excluding its K channel makes
// the test fail.
bool qvRecipeBuilder::IsCMYKAfterExclusion(const qvCountedPointer<qvForwardModel>& model,
                                           const std::vector<int32_t>& excluded) {
    const std::string letters = GetColorantString(model, excluded);
    for (char c : {'C', 'M', 'Y', 'K'})
        if (letters.find(c) == std::string::npos) return false;
    return true;
}

bool qvRecipeBuilder::HasOpposingColors(const qvCountedPointer<qvForwardModel>& model,
                                        const std::vector<int32_t>& excluded) {
    RecipeModel(model);
    return RecipeOpposing(RecipeClassesLeft(RecipeIdentified(model), excluded));
}

// Handles black and blue inks that share a screen angle. When both classes remain, the last
// blue-class channel joins the excluded list and gets the default 1.0, all others 0.0. For
// channels C, M, K, B with nothing excluded, the list gains 3 and the defaults become 0, 0, 0, 1.
// When it returns false, neither output has been changed.
bool qvRecipeBuilder::GetKBSameScreenAngleExclusion(bool sameScreenAngle,
                                                    const qvCountedPointer<qvForwardModel>& model,
                                                    std::vector<int32_t>& excluded, std::vector<double>& defaults) {
    if (!sameScreenAngle) return false;
    RecipeModel(model);
    const qvDeviceSpace space = RecipeIdentified(model);
    bool black = false, blue = false;
    uint32_t lastBlue = 0;
    for (uint32_t i = 0; i < space.GetNumChannels(); ++i) {
        // A channel that is already excluded counts for neither class, so a sub-gamut without
        // black is left alone.
        if (RecipeExcluded(excluded, i)) continue;
        const char c = ClassLetter(space.GetColorant(i));
        black = black || c == 'K';
        if (c == 'B') {
            blue = true;
            lastBlue = i;
        }
    }
    if (!black || !blue) return false;
    excluded.push_back(static_cast<int32_t>(lastBlue));
    // The defaults cover all channels of the model, not just the excluded ones, because
    // CreateFromSubSpaceTransformation reads them by channel index.
    defaults.assign(space.GetNumChannels(), 0.0);
    defaults[lastBlue] = 1.0;
    return true;
}

// Chooses a table by list number, then drops patterns that break the constraints; the order of
// those kept is the order in which GetRecipes will try them. A number outside 0 to 7 gives an
// empty list.
std::vector<std::string> qvRecipeBuilder::SetupSubGamutCombinationLists(bool trace, bool noOpposingColors,
                                                                        bool cmyLast, bool cmykCombinationsFirst,
                                                                        bool kbSameScreenAngle,
                                                                        int32_t maxNumColorants,
                                                                        int32_t listNumber) {
    std::vector<std::string> candidates;
    switch (listNumber) {
        case 0:
            // Only list 0 looks at the number of colorants; the other lists imply it by their
            // patterns.
            if (maxNumColorants == 4)
                candidates = cmykCombinationsFirst ? RecipeT2() : kRecipeT1;
            else
                candidates = kRecipeT3;
            break;
        case 1: candidates = cmykCombinationsFirst ? RecipeT2() : kRecipeT1; break;
        case 2: candidates = cmyLast ? RecipeMoveCMY(kRecipeT3, 9) : kRecipeT3; break;
        case 3: candidates = cmyLast ? RecipeT6() : RecipeT5(); break;
        case 4: candidates = kRecipeList4; break;
        case 5: candidates = kRecipeT7; break;
        // cmykCombinationsFirst takes precedence here, and cmyLast has an effect only when it is
        // off.
        case 6: candidates = cmykCombinationsFirst ? RecipeT9() : (cmyLast ? RecipeT10() : RecipeT8()); break;
        case 7: candidates = kRecipeT1; break;
        default: break;
    }
    std::vector<std::string> kept;
    for (const std::string& pattern : candidates) {
        std::string classes;
        for (char c : pattern)
            if (c != '0') classes += c;
        // Only three-class patterns are dropped for the shared screen angle: "0M0K00B" goes, while
        // "CM0K00B" with four classes stays and is left to GetKBSameScreenAngleExclusion.
        if (kbSameScreenAngle && classes.size() == 3 && RecipeHasClass(classes, 'K') && RecipeHasClass(classes, 'B'))
            continue;
        if (noOpposingColors && RecipeOpposing(classes)) continue;
        kept.push_back(pattern);
    }
    if (trace) {
        qvLogger::Log(3, qvFormatString("SetupSubGamutCombinationLists list(%d) added subgamut:", listNumber));
        for (const std::string& pattern : kept) qvLogger::Log(3, "\t " + pattern);
    }
    return kept;
}

// Converts a pattern into the channel indexes it leaves out. deviceLetters must hold exactly one
// letter per channel, since positions in it become indexes. For letters "CMYKRB" the pattern
// "CM0K000" gives 2, 4 and 5. If two channels share a class, both stay: with "CMYKBB" the pattern
// "CM0K00B" excludes just 2.
bool qvRecipeBuilder::SubGamutPatternToExcludeList(const std::string& deviceLetters, const std::string& pattern,
                                                   std::vector<int32_t>& excluded) {
    excluded.clear();
    std::string named;
    for (char c : pattern) {
        if (c == '0') continue;
        // One class the device lacks rules the pattern out; the output list is then still empty
        // from the clear above.
        if (deviceLetters.find(c) == std::string::npos) return false;
        named += c;
    }
    for (size_t i = 0; i < deviceLetters.size(); ++i)
        if (named.find(deviceLetters[i]) == std::string::npos) excluded.push_back(static_cast<int32_t>(i));
    return true;
}

// Appends to the caller's lists and trace text without clearing them, so callers empty the lists
// first. Patterns naming a class the device lacks are left out, which means that the result may be
// empty although the function returns true.
bool qvRecipeBuilder::GetSubGamutList(bool noOpposingColors, bool cmyLast, bool cmykCombinationsFirst,
                                      bool kbSameScreenAngle, int32_t maxNumColorants, int32_t listNumber,
                                      const qvCountedPointer<qvForwardModel>& model,
                                      std::vector<std::vector<int32_t>>& lists, bool trace, std::string& traceText) {
    RecipeModel(model);
    const auto say = [&](const std::string& text) {
        traceText += text;
        qvLogger::Log(3, text);
    };
    if (trace) say("==== GetSubGamutList call, device space: " + GetColorantString(model, {}) + "\n");
    const int32_t n = static_cast<int32_t>(model->GetNumChannels());
    // A sub-gamut cannot use more colorants than there are channels, so this is refused before any
    // pattern is tried.
    if (n < maxNumColorants)
        throw qvArgumentInvalidException(
            qvFormatString("Too few channels after excluded channels %s(%d) or compared to Max Colorant requested (%d)",
                           GetColorantString(model, {}).c_str(), n, maxNumColorants),
            QV_HERE);
    const qvDeviceSpace space = RecipeIdentified(model);
    std::string letters;
    for (uint32_t i = 0; i < space.GetNumChannels(); ++i) {
        const char c = ClassLetter(space.GetColorant(i));
        // The placeholder keeps one letter per channel; without it, later channels would get wrong
        // indexes. No pattern contains '?', so such a channel is excluded from every sub-gamut.
        letters += c != 0 ? c : '?';
    }
    const std::vector<std::string> patterns = SetupSubGamutCombinationLists(
        false, noOpposingColors, cmyLast, cmykCombinationsFirst, kbSameScreenAngle, maxNumColorants, listNumber);
    if (trace) say("Sub Gamut Excl List: DeviceSpace: " + letters + "\n");
    std::vector<int32_t> excluded;
    int32_t line = 0;
    for (const std::string& pattern : patterns) {
        if (SubGamutPatternToExcludeList(letters, pattern, excluded)) {
            lists.push_back(excluded);
            if (trace) {
                std::string text = qvFormatString("%d  -  ", line);
                for (int32_t e : excluded) text += qvFormatString("%d ", e);
                text += " -> ";
                for (size_t i = 0; i < letters.size(); ++i)
                    if (!RecipeExcluded(excluded, static_cast<uint32_t>(i))) text += qvFormatString("%c ", letters[i]);
                say(text + "\n");
            }
        } else if (trace) {
            say(qvFormatString("%d  -   -> drop %s\n", line, pattern.c_str()));
        }
        // Counts dropped patterns too, so the number in the trace is the pattern's place in the
        // filtered candidate list.
        ++line;
    }
    if (trace) say("==== GetSubGamutList end\n");
    return true;
}

// Makes the list number and the number of colorants agree before any stage uses them. Preferring K
// overrides a list named by the caller; without that, a number below 1 means choose by colorant
// count, so 0 becomes 2 for three colorants and 1 otherwise. A named list instead dictates the
// count.
void qvRecipeBuilder::DetermineSubgamutListToUse(bool preferKSolutions, int32_t& listNumber,
                                                 int32_t& maxNumColorants, bool& kbSameScreenAngle) {
    if (preferKSolutions) {
        listNumber = maxNumColorants == 3 ? 3 : 6;
    } else if (listNumber < 1) {
        listNumber = maxNumColorants == 3 ? 2 : 1;
    } else if (listNumber == 2 || listNumber == 3) {
        // Lists 2 and 3 hold three-class patterns only, so the colorant limit follows them
        // whatever the options said.
        maxNumColorants = 3;
    } else {
        maxNumColorants = 4;
        // List 7 uses the plain four-class table and differs from list 1 by turning this option
        // on.
        if (listNumber == 7) kbSameScreenAngle = true;
    }
}

// Later stages use these numbers directly as vector indexes, so a bad one has to be refused here.
// A four-channel model accepts 0 to 3.
void qvRecipeBuilder::CheckExcludedChannels(const qvCountedPointer<qvForwardModel>& model,
                                            const std::vector<int32_t>& excluded) {
    const uint32_t n = RecipeModel(model).GetNumChannels();
    for (int32_t index : excluded)
        if (index < 0 || static_cast<uint32_t>(index) >= n)
            throw qvArgumentOutOfRangeException(
                qvFormatString("Excluded channel %d is not a channel of the %u-channel model", index, n), QV_HERE);
}

// ---------------------------------------------------------------------------
// Set-up and recipe search.

namespace {

constexpr const char* kRecipeEngineVersion = "Auto 1.1.0.4561";
// A target passes on to the next sub-gamut while its best recipe is further.
constexpr double kRecipeMatched = 0.02;
// Starting distance of a target without a recipe. It lies above kRecipeMatched, so every target
// enters the search, and a recipe must come in below it to be accepted.
constexpr double kRecipeNoRecipe = 1000.0;

// Resolves links and relative parts so that two spellings of one folder compare equal. A folder
// that cannot be resolved gives an empty string. realpath allocates the buffer with malloc, hence
// the free.
std::string RecipeRealFolder(const std::string& folder) {
    char* real = ::realpath(folder.c_str(), nullptr);
    if (real == nullptr) return std::string();
    std::string text(real);
    std::free(real);
    return text;
}

// Whether the path names a file directly in the engine's log folder.
bool RecipeTraceFileAllowed(const std::string& path) {
    const std::string logFolder = RecipeRealFolder(qvLogger::GetLogFolder());
    // Without this test an unresolvable log folder and an unresolvable trace folder would both be
    // empty strings and compare equal.
    if (logFolder.empty()) return false;
    const size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // A path without a slash belongs to the current folder; a slash in first place keeps the root
    // itself. "/logs/a.txt" splits into "/logs" and "a.txt", "/a.txt" into "/" and "a.txt". The
    // file need not exist, as only its folder is resolved.
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
    if (name.empty() || name == "." || name == "..") return false;
    // Equality, not a prefix test, so files in subfolders of the log folder are refused.
    return RecipeRealFolder(folder) == logFolder;
}

const char* RecipeYesNo(bool b) { return b ? "true" : "false"; }

// The sub-gamut's colorants: the channels left in order, black put aside and
// then placed fourth when more than three others remain, else last.
std::vector<qvColorant> RecipeSubGamutColorants(const qvDeviceSpace& space, const std::vector<int32_t>& excluded,
                                                uint32_t black) {
    std::vector<qvColorant> colorants;
    bool blackKept = false;
    for (uint32_t i = 0; i < space.GetNumChannels(); ++i) {
        if (RecipeExcluded(excluded, i)) continue;
        // Black is held back whatever its position, so the other colorants keep their order. An
        // index that matches no channel leaves the plain channel order.
        if (i == black) {
            blackKept = true;
            continue;
        }
        colorants.push_back(space.GetColorant(i));
    }
    if (blackKept) {
        const qvColorant k = space.GetColorant(black);
        // With C, M, Y, R, K and nothing excluded, the others number four and K goes in at index
        // 3, giving C, M, Y, K, R. With R excluded, K is appended and lands at index 3 as well.
        // With two others it becomes the third colorant.
        if (colorants.size() > 3)
            colorants.insert(colorants.begin() + 3, k);
        else
            colorants.push_back(k);
    }
    return colorants;
}

}  // namespace

qvRecipeBuilder::qvRecipeBuilder() = default;

qvRecipeBuilder::~qvRecipeBuilder() = default;

// Sends text to the trace file when one was accepted, otherwise to the log. The file is opened and
// closed on each call, so nothing stays open between calls.
void qvRecipeBuilder::WriteTrace(const std::string& text) const {
    if (text.empty()) return;
    if (m_bFileDump) {
        // O_APPEND adds each piece after the earlier ones. O_NOFOLLOW refuses a link as the last
        // path component, which RecipeTraceFileAllowed does not resolve.
        const int fd = ::open(m_FileDumpPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) {
            size_t done = 0;
            while (done < text.size()) {
                const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
                // write may take only part of the text, hence the loop; an error or a zero count
                // ends it and the remainder is dropped.
                if (n <= 0) break;
                done += static_cast<size_t>(n);
            }
            ::close(fd);
            return;
        }
        qvLogger::Log(2, "The recipe trace file cannot be opened; the trace goes to the log");
    }
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        // The log gets one entry per line, without the newline, and blank lines are skipped:
        // "a\n\nb" makes two entries.
        if (end > start) qvLogger::Log(3, text.substr(start, end - start));
        start = end + 1;
    }
}

// The buffer is emptied even when verbose is off, so text of one stage cannot turn up in a later
// flush.
void qvRecipeBuilder::FlushTrace() {
    if (m_bVerbose) WriteTrace(m_sDebugText);
    m_sDebugText.clear();
}

void qvRecipeBuilder::ReadTraceOptions(const qvDictionary& dictionary, const std::string& verboseLine) {
    // Everything is reset first, so a dictionary without these keys switches off the tracing an
    // earlier one had turned on.
    m_bVerbose = false;
    m_nVerboseLevel = 0;
    m_bFileDump = false;
    std::string path;
    // The path is settled before the verbose key is read, because the message written there
    // already goes through WriteTrace and needs to know its destination.
    if (dictionary.GetString("filedumppath", path) == 0) {
        if (RecipeTraceFileAllowed(path)) {
            m_FileDumpPath = path;
            m_bFileDump = true;
        } else {
            qvLogger::Log(2, "[qvKey_filedumppath] --> {the trace file must lie in the engine's log folder; the "
                             "trace goes to the log}");
        }
    }
    int32_t v = 0;
    if (dictionary.GetSInt32("verbose", v) == 0) {
        m_bVerbose = v > 0;
        m_nVerboseLevel = v;
        // verboseLine is used as a format string and must take a string, an integer and a string,
        // in that order: on or off, the level and the engine version. The line is written for a
        // level of 0 too.
        WriteTrace(qvFormatString(verboseLine.c_str(), v > 0 ? "on" : "off", v, kRecipeEngineVersion));
    }
}

// Copies the options into members and checks them against m_cpFwdModel, which must be set before.
// On reinitialisation it returns false when the new excluded or fixed list lacked an entry from
// Initialize and the original list was put back.
bool qvRecipeBuilder::HandleDictionary(bool reinitialise, const qvCountedPointer<qvDictionary>& dictionary) {
    if (dictionary.IsEmpty()) throw qvArgumentInvalidException("The recipe builder needs an options dictionary", QV_HERE);
    ReadTraceOptions(*dictionary, "Verbose mode turned %s, Level = %d\nQorvel Version %s\n");
    m_Settings.Read(*dictionary);
    bool result = true;
    m_vExcludedChannelList = m_Settings.excludedChannels;
    m_vdFixedChannelList = m_Settings.fixedChannelValues;
    // These options are taken only by the first call. The gamut mapper is built from them and
    // ReInitialize does not build it again, so later values in a dictionary are ignored.
    if (!reinitialise) {
        m_vOrigExcludedChannelList = m_vExcludedChannelList;
        m_vdOrigFixedChannelList = m_vdFixedChannelList;
        m_vd_DistanceMeasureWeights = m_Settings.distanceMeasureWeights;
        m_nRecipeGamutTechnique = static_cast<int32_t>(m_Settings.gamutTechnique);
        m_dTAC = m_Settings.TAC;
        m_dBlackMax = m_Settings.BlackMax;
        m_nRenderingIntent = static_cast<int32_t>(m_Settings.renderingIntent);
    } else {
        // A later list may add exclusions but not lift one. With 2 excluded at first, a new list
        // of 2 and 4 is kept, while a list of just 4 is replaced by the original.
        for (int32_t channel : m_vOrigExcludedChannelList)
            if (std::find(m_vExcludedChannelList.begin(), m_vExcludedChannelList.end(), channel) ==
                m_vExcludedChannelList.end()) {
                m_vExcludedChannelList = m_vOrigExcludedChannelList;
                result = false;
                break;
            }
        // Compared by value and not by position: an original 0.5 counts as present wherever it
        // stands in the new list.
        for (double value : m_vdOrigFixedChannelList)
            if (std::find(m_vdFixedChannelList.begin(), m_vdFixedChannelList.end(), value) ==
                m_vdFixedChannelList.end()) {
                m_vdFixedChannelList = m_vdOrigFixedChannelList;
                result = false;
                break;
            }
    }
    m_bRecipeMatchClosestSeedCMYK = m_Settings.matchClosestSeedCMYK;
    m_nMaxNumColorants = m_Settings.maxNumColorants;
    m_dBlackStart = m_Settings.BlackStart;
    m_dBlackStrength = m_Settings.BlackStrength;
    m_dBlackWidth = m_Settings.BlackWidth;
    m_nSpecifySubGamutList = static_cast<int32_t>(m_Settings.subGamutList);
    m_bNoOpposingColors = m_Settings.noOpposingColors;
    m_bPreferKSolutions = m_Settings.preferKSolutions;
    m_bKBSameScreenAngle = m_Settings.kbSameScreenAngle;
    m_bCMYLast = m_Settings.cmyLast;
    m_bCMYKCombinationsFirst = m_Settings.cmykCombinationsFirst;
    m_vd_RecipeMinimumDotPercentage = m_Settings.minimumDotPercentages;

    // Must run before the tests and trace below, which use the excluded numbers as channel
    // indexes.
    CheckExcludedChannels(m_cpFwdModel, m_vExcludedChannelList);
    if (m_bRecipeMatchClosestSeedCMYK && !IsCMYKAfterExclusion(m_cpFwdModel, m_vExcludedChannelList))
        throw qvArgumentInvalidException("qvKey_RecipeMatchClosestSeedCMYK requires CMYK after excluding channels",
                                         QV_HERE);
    // Signed arithmetic keeps a list longer than the channel count negative instead of wrapping
    // round to a huge number.
    const int64_t left = static_cast<int64_t>(m_cpFwdModel->GetNumChannels()) -
                         static_cast<int64_t>(m_vExcludedChannelList.size());
    if (left <= 2) throw qvArgumentInvalidException("Too few channels after excluded channels", QV_HERE);
    // Three channels left with a limit of four lowers the limit to three; when it is lowered, it
    // never ends above four.
    if (left < m_nMaxNumColorants) m_nMaxNumColorants = static_cast<int32_t>(std::min<int64_t>(left, 4));

    m_sDebugText.clear();
    if (m_bVerbose || m_bFileDump) {
        std::string& t = m_sDebugText;
        t += "\nHandleDictionary Dictionary Parameters values passed in (just the ones we use):\n";
        t += qvFormatString("\nqvKey_RecipeMatchClosestSeedCMYK \t %d", int(m_bRecipeMatchClosestSeedCMYK));
        t += qvFormatString("\nqvKey_RecipeMaxNumColorants \t %d", m_nMaxNumColorants);
        t += qvFormatString("\nqvKey_TAC \t %f", m_dTAC);
        t += qvFormatString("\nqvKey_BlackMax \t %f", m_dBlackMax);
        t += qvFormatString("\nqvKey_BlackStart \t %f", m_dBlackStart);
        t += qvFormatString("\nqvKey_BlackStrength \t %f", m_dBlackStrength);
        t += qvFormatString("\nqvKey_RenderingIntent \t %d", m_nRenderingIntent);
        t += qvFormatString("\nqvKey_RecipeGamutTechnique \t %d", m_nRecipeGamutTechnique);
        t += qvFormatString("\nqvKey_NoOpposingColors \t %s", RecipeYesNo(m_bNoOpposingColors));
        t += qvFormatString("\nqvKey_PreferKSolutions \t %s", RecipeYesNo(m_bPreferKSolutions));
        t += qvFormatString("\nqvKey_KBSameScreenAngle \t %s", RecipeYesNo(m_bKBSameScreenAngle));
        t += qvFormatString("\nqvKey_CMYLast \t %s", RecipeYesNo(m_bCMYLast));
        t += qvFormatString("\nqvKey_CMYKCombinationsFirst \t %s", RecipeYesNo(m_bCMYKCombinationsFirst));
        t += qvFormatString("\nqvKey_SpecifySubGamutList \t %d (%s)", m_nSpecifySubGamutList,
                            m_nSpecifySubGamutList < 1 ? "Use constraint parameters" : "");
        t += "\nqvKey_ExcludedChannelList";
        bool blackExcluded = false;
        for (int32_t e : m_vExcludedChannelList) {
            t += qvFormatString(" \t %d", e);
            blackExcluded = blackExcluded || m_cpFwdModel->m_DeviceSpace.GetColorant(static_cast<uint32_t>(e)) ==
                                                 qvColorantBlack;
        }
        t += qvFormatString("\nBlack Excluded \t %s", RecipeYesNo(blackExcluded));
        t += "\nqvKey_FixedChannelList";
        for (double v : m_vdFixedChannelList) t += qvFormatString(" \t %f", v);
        t += "\nqvKey_RecipeMinimumDotPercentage";
        for (double v : m_vd_RecipeMinimumDotPercentage) t += qvFormatString(" \t %f", v);
        if (m_vd_DistanceMeasureWeights.size() == 3)
            t += qvFormatString("\nqvKey_DistanceMeasureWeights \t %f \t %f \t %f", m_vd_DistanceMeasureWeights[0],
                                m_vd_DistanceMeasureWeights[1], m_vd_DistanceMeasureWeights[2]);
        t += qvFormatString("\nqvKey_SpotValuesMediaWhitePoint \t %f \t %f \t %f\n", m_Settings.mediaWhitePoint[0],
                            m_Settings.mediaWhitePoint[1], m_Settings.mediaWhitePoint[2]);
    }
    return result;
}

// Resamples the curves on a common grid and builds their inverses. Initialize puts the inverses in
// front of the recipe model and GetRecipes applies them to its results, so this has to be called
// before Initialize. An empty vector switches the curves off.
void qvRecipeBuilder::SetInkSpaceCurves(const std::vector<qvCountedPointer<qvCurve>>& curves) {
    m_vcpInkSpaceCurves.clear();
    m_vcpInverseInkSpaceCurves.clear();
    m_bUseInkSpaceCurves = !curves.empty();
    if (curves.empty()) return;
    for (const qvCountedPointer<qvCurve>& curve : curves) {
        // A curve that begins beyond zero has a gap there and is refused. All curves are tested
        // before the first is resampled, and the builder is left without curves when this throws.
        if (!curve.IsEmpty() && curve->x1 > 0.0) {
            m_bUseInkSpaceCurves = false;
            m_vcpInkSpaceCurves.clear();
            throw qvArgumentInvalidException(
                "Use of discontinuous Ink Space Curves is not allowed in a spot recipe generator", QV_HERE);
        }
    }
    try {
        std::vector<double> x(33), y(33);
        // The 33 knots lie 1/32 apart, from 0 to 1 inclusive.
        for (int k = 0; k <= 32; ++k) x[k] = k / 32.0;
        for (const qvCountedPointer<qvCurve>& curve : curves) {
            if (curve.IsEmpty()) throw qvArgumentNullException("An ink-space curve is missing", QV_HERE);
            y[0] = 0.0;
            for (int k = 1; k <= 32; ++k) {
                const double v = curve->Evaluate(x[k]);
                // Keeps the samples from falling and caps them at 1: after 0.30 a value of 0.28
                // becomes 0.30, and 1.02 becomes 1.0. A falling stretch would give one output two
                // inputs and leave the inverse ambiguous.
                y[k] = v < y[k - 1] ? y[k - 1] : std::min(v, 1.0);
            }
            // With the first knot at 0 and the last at 1, the curve spans the full range, and so
            // can its inverse.
            y[32] = 1.0;
            qvCountedPointer<qvCurve> resampled(new qvCurve(false, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0.0, 0.0, 0.0, 1.0));
            resampled->SetKnots(x, y);
            m_vcpInkSpaceCurves.push_back(resampled);
        }
    } catch (const qvException&) {
        // A failure drops the curves resampled so far, so no partial set with fewer curves than
        // channels remains. The next block then has an empty list to go through.
        m_vcpInkSpaceCurves.clear();
        m_bUseInkSpaceCurves = false;
    }
    try {
        // The inverses keep the order of the channels, because they are later addressed by channel
        // index.
        for (const qvCountedPointer<qvCurve>& curve : m_vcpInkSpaceCurves)
            m_vcpInverseInkSpaceCurves.push_back(curve->CreateInverseCurve(true, 0));
    } catch (const qvException&) {
        // Both vectors and the flag are reset together, so curves and inverses never differ in
        // number.
        m_vcpInkSpaceCurves.clear();
        m_vcpInverseInkSpaceCurves.clear();
        m_bUseInkSpaceCurves = false;
    }
}

// Chooses the working model, then takes the options, then runs all stages. The order is needed
// because HandleDictionary checks channel numbers against m_cpFwdModel.
void qvRecipeBuilder::Initialize() {
    if (m_cpRecipeFwdModel.IsEmpty())
        throw qvArgumentInvalidException("Recipe Forward Model was not initialized.", QV_HERE);
    if (m_bUseInkSpaceCurves && !m_vcpInverseInkSpaceCurves.empty()) {
        if (m_vcpInverseInkSpaceCurves.size() != m_cpRecipeFwdModel->GetNumChannels())
            throw qvArgumentInvalidException(
                "Number InkSpaceCurves submitted must match Recipe Forward Model Number of Channels.", QV_HERE);
        const qvDeviceCoordTransformationPtr curves(
            new qvCurveDeviceCoordTransformation(m_cpRecipeFwdModel->m_DeviceSpace, m_vcpInverseInkSpaceCurves));
        // The working model now takes values in ink space and passes them through the inverse
        // curves before the recipe model sees them. Recipes found with it therefore need the same
        // conversion at the end of GetRecipes.
        m_cpFwdModel = qvCountedPointer<qvForwardModel>(new qvTransformedForwardModel(curves, m_cpRecipeFwdModel));
    } else {
        m_cpFwdModel = m_cpRecipeFwdModel;
        // Clearing them here keeps GetRecipes from finding curves that are not part of the working
        // model.
        m_vcpInkSpaceCurves.clear();
        m_vcpInverseInkSpaceCurves.clear();
    }
    HandleDictionary(false, m_cpDictionary);
    qvTimer timer;
    timer.Start();
    SetUpStages(true);
    if (m_bVerbose) {
        timer.Stop();
        m_sDebugText += qvFormatString("qvRecipeBuilder::Initialize total elapsed time = %6.4f processor time = %6.4f\n",
                                       timer.GetElapsedTime(), timer.GetProcessorTime());
    }
    FlushTrace();
}

// Needs an earlier Initialize, since it keeps that call's working model and gamut mapper and
// rebuilds the other stages from the new dictionary.
void qvRecipeBuilder::ReInitialize(const qvCountedPointer<qvDictionary>& dictionary) {
    if (m_cpFwdModel.IsEmpty()) throw qvArgumentInvalidException("Recipe Forward Model was not initialized.", QV_HERE);
    HandleDictionary(true, dictionary);
    qvTimer timer;
    timer.Start();
    SetUpStages(false);
    if (m_bVerbose) {
        timer.Stop();
        m_sDebugText += qvFormatString(
            "qvRecipeBuilder::ReInitialize total elapsed time = %6.4f processor time = %6.4f\n",
            timer.GetElapsedTime(), timer.GetProcessorTime());
    }
    FlushTrace();
}

// Runs the stages in the order of their dependencies: reduced models need the relative and
// continuous ones, the sub-gamut list needs the reduced model, and the generators need the list,
// the media white and the minimum dots.
void qvRecipeBuilder::SetUpStages(bool withGamutMapper) {
    // Comes first because the sub-gamut list and the generators' bounds both read the numbers it
    // may change.
    DetermineSubgamutListToUse(m_bPreferKSolutions, m_nSpecifySubGamutList, m_nMaxNumColorants, m_bKBSameScreenAngle);
    if (m_bVerbose)
        m_sDebugText += qvFormatString("\nqvRecipeBuilder::DetermineSubgamutListToUse using SubGamutList \t %d\n",
                                       m_nSpecifySubGamutList);
    SetupContinuousModel();
    SetupSpotMediaWhite();
    SetupRelativeModel();
    SetupExclChannelModels();
    BuildSubGamutList();
    std::map<qvColorant, double> map;
    std::vector<double> list;
    CreateMinimumDotMap(map, list);
    // Placed after SetupExclChannelModels, as the mapper describes the gamut of the reduced model
    // and needs its black channel index.
    if (withGamutMapper) SetupGamutMapper(m_cpExclFwdModel);
    SetupSubGamutGenerators(map, list);
}

// Provides a model without jumps. Where the working model is continuous already, both pointers
// share one object.
void qvRecipeBuilder::SetupContinuousModel() {
    if (m_cpFwdModel->m_DiscontinuityType == 1) {
        // The positions of the jumps are kept, because CreateMinimumDotMap later turns them into
        // the smallest dot allowed on each channel.
        m_dcDiscontinuities = m_cpFwdModel->m_XDiscontinuities;
        qvForwardModelPtr continuous;
        qvCreateContinuousForwardModel(m_cpFwdModel, continuous, 0);
        if (continuous.IsEmpty())
            throw qvNotSupportedException("The recipe model's discontinuities cannot be removed", QV_HERE);
        m_cpContinuousFwdModel = continuous;
        if (m_bVerbose) {
            m_sDebugText += "Discontinuity at:\n";
            for (uint32_t i = 0; i < m_dcDiscontinuities.GetNumChannels(); ++i)
                m_sDebugText += qvFormatString("\t%12.9f", m_dcDiscontinuities[i]);
            m_sDebugText += "\n";
        }
    } else {
        m_cpContinuousFwdModel = m_cpFwdModel;
    }
    // This index belongs to the full channel layout; the one for the layout without excluded
    // channels is found in SetupExclChannelModels.
    m_uOrigBlackChannelIndex = FindBlackChannel(m_cpContinuousFwdModel);
    if (m_bVerbose) {
        m_sDebugText += "Chan\tIdx\tName\n";
        const qvDeviceSpace& space = m_cpContinuousFwdModel->m_DeviceSpace;
        const std::vector<std::string> names = space.GetColorantNames();
        for (uint32_t i = 0; i < space.GetNumChannels(); ++i)
            m_sDebugText += qvFormatString("%4u\t%3d\t%s\n", i, int(space.GetColorant(i)),
                                           i < names.size() ? names[i].c_str() : "");
        if (m_uOrigBlackChannelIndex == kBlackNotIdentified)
            m_sDebugText += "Forced orig_uBlackChannelIndex = kBlackNotIdentified because couldn't find a real black\n";
    }
}

// The white from the options is Lab, so it is converted with the model's own reference white to
// agree with the model's XYZ values.
void qvRecipeBuilder::SetupSpotMediaWhite() {
    m_dSpotMediaWhiteLab = {m_Settings.mediaWhitePoint[0], m_Settings.mediaWhitePoint[1], m_Settings.mediaWhitePoint[2]};
    qvCIELabConvert convert(m_cpFwdModel->m_ConvertXYZLab.GetReferenceWhite());
    m_dSpotMediaWhiteXYZ = convert.LabtoXYZ(m_dSpotMediaWhiteLab);
    // With this intent the model's media white replaces the XYZ value, while the Lab member keeps
    // the white from the options.
    if (m_nRenderingIntent == 3) m_dSpotMediaWhiteXYZ = m_cpFwdModel->m_MediaWhite;
}

// Connects the continuous model to a conversion from absolute to media-relative colour, with the
// model's own media white. The gamut mapper and the generators work on models derived from this
// one.
void qvRecipeBuilder::SetupRelativeModel() {
    m_cpRelativeModelOrig = qvCountedPointer<qvForwardModel>(new qvConnectedForwardModel(
        m_cpContinuousFwdModel,
        qvCountedPointer<qvConnector>(new qvAbsoluteToRelativeConnector(
            m_cpContinuousFwdModel->m_ConvertXYZLab.GetReferenceWhite(), m_cpContinuousFwdModel->m_MediaWhite))));
}

// The transformation runs from the reduced channels to the full ones, so the returned model takes
// the reduced set as input and still evaluates the complete model. Excluding 4 from a five-channel
// model gives a four-channel one.
qvCountedPointer<qvForwardModel> qvRecipeBuilder::CreateExclChannelModel(const qvCountedPointer<qvForwardModel>& model,
                                                                         uint32_t blackChannel,
                                                                         const std::vector<int32_t>& excluded,
                                                                         const std::vector<double>& defaults) {
    const qvDeviceCoordTransformationPtr transform(
        CreateFromSubSpaceTransformation(model, blackChannel, excluded, defaults));
    return qvCountedPointer<qvForwardModel>(new qvTransformedForwardModel(transform, model));
}

void qvRecipeBuilder::SetupExclChannelModels() {
    m_vdExcludedDefaults.clear();
    if (m_vExcludedChannelList.empty()) {
        m_cpExclFwdModel = m_cpRelativeModelOrig;
        m_cpExclContinuousFwdModel = m_cpContinuousFwdModel->Clone();
    } else {
        // Fixed values pair with excluded channels by position, so they count only when both lists
        // have the same length. With six channels, 4 and 5 excluded and the values 0.2 and 0.1,
        // the defaults become 0, 0, 0, 0, 0.2, 0.1.
        if (m_vdFixedChannelList.size() == m_vExcludedChannelList.size()) {
            m_vdExcludedDefaults.assign(m_cpRelativeModelOrig->GetNumChannels(), 0.0);
            for (size_t i = 0; i < m_vExcludedChannelList.size(); ++i)
                m_vdExcludedDefaults[static_cast<size_t>(m_vExcludedChannelList[i])] = m_vdFixedChannelList[i];
        }
        // Both reduced models are made with the same arguments, so one set of device coordinates
        // fits either.
        m_cpExclFwdModel = CreateExclChannelModel(m_cpRelativeModelOrig, m_uOrigBlackChannelIndex,
                                                  m_vExcludedChannelList, m_vdExcludedDefaults);
        m_cpExclContinuousFwdModel = CreateExclChannelModel(m_cpContinuousFwdModel, m_uOrigBlackChannelIndex,
                                                            m_vExcludedChannelList, m_vdExcludedDefaults);
    }
    // Has to be looked up again, as the reduced layout reorders channels: for C, M, Y, R, K
    // without C, black moves from index 4 to 3.
    m_uBlackChannelIndex = FindBlackChannel(m_cpExclFwdModel);
    if (m_bVerbose && m_uBlackChannelIndex == kBlackNotIdentified)
        m_sDebugText += "Forced uBlackChannelIndex = kBlackNotIdentified because couldn't find a real black\n";
}

// Fills m_vExcludeList, whose indexes refer to the model already reduced by the caller's
// exclusions, not to the full model.
void qvRecipeBuilder::BuildSubGamutList() {
    m_vExcludeList.clear();
    std::string trace;
    GetSubGamutList(m_bNoOpposingColors, m_bCMYLast, m_bCMYKCombinationsFirst, m_bKBSameScreenAngle,
                    m_nMaxNumColorants, m_nSpecifySubGamutList, m_cpExclFwdModel, m_vExcludeList, m_bVerbose, trace);
    // Stays false when the list is empty, and also when no sub-gamut has a channel with a letter;
    // both cases end in the exception below.
    bool any = false;
    if (m_bVerbose) m_sDebugText += "\nOur Subgamut List is:\n";
    for (const std::vector<int32_t>& list : m_vExcludeList) {
        const std::string description = GetColorantString(m_cpExclFwdModel, list);
        any = any || !description.empty();
        if (m_bVerbose) m_sDebugText += description + "\n";
    }
    if (m_bVerbose) m_sDebugText += "\n";
    if (!any) throw qvArgumentInvalidException("Recipe constraints eliminated all subgamuts", QV_HERE);
}

// Works out the smallest dot per channel and files it under the colorant, because channel
// positions change from one sub-gamut to the next. The list holds the same values for the channels
// not excluded. Both stay empty if no minimum applies.
void qvRecipeBuilder::CreateMinimumDotMap(std::map<qvColorant, double>& map, std::vector<double>& list) {
    map.clear();
    list.clear();
    // The jumps of the original model set a lower limit, except when recipes start from a CMYK
    // seed.
    if (!m_bRecipeMatchClosestSeedCMYK && m_dcDiscontinuities.GetNumChannels() != 0) {
        const uint32_t n = m_dcDiscontinuities.GetNumChannels();
        if (m_vd_RecipeMinimumDotPercentage.size() != n) {
            m_vd_RecipeMinimumDotPercentage.assign(m_dcDiscontinuities.GetCoords().begin(),
                                                   m_dcDiscontinuities.GetCoords().end());
        } else {
            // The larger value wins: a requested 0.02 with a jump at 0.05 becomes 0.05, while a
            // requested 0.10 stays.
            for (uint32_t i = 0; i < n; ++i)
                m_vd_RecipeMinimumDotPercentage[i] = std::max(m_vd_RecipeMinimumDotPercentage[i], m_dcDiscontinuities[i]);
        }
    }
    if (m_vd_RecipeMinimumDotPercentage.empty()) return;
    if (m_bVerbose) m_sDebugText += "Create Map of colorant to Mindot\n";
    const uint32_t n = m_cpContinuousFwdModel->GetNumChannels();
    if (m_vd_RecipeMinimumDotPercentage.size() != n)
        throw qvArgumentInvalidException(
            "MinimumDotPercentage needs to have the same number of channels as the ForwardModel", QV_HERE);
    const qvDeviceSpace identified = RecipeIdentified(m_cpContinuousFwdModel);
    for (uint32_t i = 0; i < n; ++i) {
        // Stored under the colorant found by hue and under the declared one, so a later lookup
        // succeeds by either name. If two channels share a colorant, the later one's value
        // replaces the earlier.
        map[identified.GetColorant(i)] = m_vd_RecipeMinimumDotPercentage[i];
        map[m_cpContinuousFwdModel->m_DeviceSpace.GetColorant(i)] = m_vd_RecipeMinimumDotPercentage[i];
        if (!RecipeExcluded(m_vExcludedChannelList, i)) list.push_back(m_vd_RecipeMinimumDotPercentage[i]);
    }
    if (list.size() != m_cpExclFwdModel->GetNumChannels())
        throw qvArgumentInvalidException(
            "MinimumDotPercentage after excluding channels the same number of channels as the "
            "ExclChannelForwardModel",
            QV_HERE);
}

// Builds the connector that brings targets into the gamut of the given model. It runs within
// Initialize only, and its bounds use the same colorant limit, ink limit and black maximum as that
// call's options.
void qvRecipeBuilder::SetupGamutMapper(const qvCountedPointer<qvForwardModel>& model) {
    qvTimer timer;
    if (m_bVerbose) timer.Start();
    if (!m_cpDictionary.IsEmpty()) m_PerceptualSettings.Read(*m_cpDictionary);
    const uint32_t n = model->GetNumChannels();
    // The number of colorants allowed together is the smallest of the channel count, four and the
    // option, so six channels with a limit of three give 3. A negative option is raised to 0
    // first, as the cast would make it huge.
    const uint32_t k = std::min<uint32_t>({n, 4u, static_cast<uint32_t>(std::max(m_nMaxNumColorants, 0))});
    std::vector<double> maximum(n, 1.0);
    if (m_uBlackChannelIndex != kBlackNotIdentified && m_uBlackChannelIndex < n) maximum[m_uBlackChannelIndex] = m_dBlackMax;
    qvCountedPointer<qvPolytopeBounds> bounds(new qvPolytopeBounds(std::vector<double>(n, 0.0), maximum, k, m_dTAC));
    if (k <= 3) bounds->blackBendFlags = k < n ? 1 : 0;
    // Reset before the technique is tested, so that technique 0 leaves no mapper; GetRecipes then
    // uses the targets as they are.
    m_cpGamutMapper.Reset();
    if (m_nRecipeGamutTechnique == 0) return;

    qvGamutMappingBuilder builder;
    builder.ClearMappings();
    builder.perceptualSettings = m_PerceptualSettings;
    qvCountedPointer<qvCompositeConnector> mapper(new qvCompositeConnector());
    // The mapping goes between two correction connectors made from the same visualCorrection, so
    // the order of the AppendChild calls must be kept.
    mapper->AppendChild(qvCountedPointer<qvConnector>(new qvVisualCorrectionConnector(builder.visualCorrection, 0)));
    qvCountedPointer<qvConnector> mapping;
    if (m_nRecipeGamutTechnique == 2 || m_nRecipeGamutTechnique == 3) {
        qvGamutMappingSettings settings;
        settings.mappingMethod = qvGamutMappingSettings::kMinDistanceMapping;
        // Techniques 2 and 3 both map by minimum distance and differ in the measure: Delta E 1994,
        // or LCh distance with the weights from the options.
        if (m_nRecipeGamutTechnique == 2)
            settings.SetDistanceMeasureType(qvGamutMappingSettings::kDeltaE1994);
        else
            settings.SetDistanceMeasure(qvGamutMappingSettings::kWeightedLCh, m_vd_DistanceMeasureWeights);
        builder.ClearMappings();
        builder.settings = settings;
        builder.SetGamutDefinition(model, bounds);
        mapping = builder.GetColorimetricMapping({});
        if (m_bVerbose)
            m_sDebugText += m_nRecipeGamutTechnique == 2 ? "Setup Minimum Distance gamutmapper with dE94 ...\n"
                                                         : "Setup Minimum Distance gamutmapper with LCh weighted...\n";
    } else {
        builder.SetGamutDefinition(model, bounds);
        // The remaining techniques follow the rendering intent: 2 gives saturation, 0 perceptual,
        // and other values, 3 among them, colorimetric mapping.
        if (m_nRenderingIntent == 2) {
            mapping = builder.GetSaturationMapping({});
            if (m_bVerbose) m_sDebugText += "Setup Saturation gamutmapper...\n";
        } else if (m_nRenderingIntent == 0) {
            mapping = builder.GetPerceptualMapping({});
            if (m_bVerbose) m_sDebugText += "Setup Perceptual gamutmapper...\n";
        } else {
            mapping = builder.GetColorimetricMapping({});
            if (m_bVerbose) m_sDebugText += "Setup Colorimetric gamutmapper...\n";
        }
        if (m_bVerbose) m_sDebugText += "...done\n";
    }
    mapper->AppendChild(mapping);
    mapper->AppendChild(qvCountedPointer<qvConnector>(new qvVisualCorrectionConnector(builder.visualCorrection, 1)));
    // Assigned once the chain is complete, so an exception on the way leaves the member empty and
    // not half built.
    m_cpGamutMapper = mapper;
    if (m_bVerbose) {
        timer.Stop();
        m_sDebugText += qvFormatString("Build Gamut shell elapsed time = %6.4f processor time = %6.4f\n",
                                       timer.GetElapsedTime(), timer.GetProcessorTime());
    }
}

// Creates one generator per entry of m_vExcludeList, each with its own reduced models and ink
// bounds. The map is not const because looking up an absent colorant inserts it.
void qvRecipeBuilder::SetupSubGamutGenerators(std::map<qvColorant, double>& map, const std::vector<double>& list) {
    if (m_vExcludeList.empty()) {
        const uint32_t n = m_cpExclFwdModel->GetNumChannels();
        if (n != 3 && n != 4)
            throw qvArgumentInvalidException(GetColorantString(m_cpExclFwdModel, {}) + " List of sub gamuts was empty",
                                             QV_HERE);
        // One empty entry stands for a single sub-gamut that uses all channels, which works for
        // three or four of them.
        m_vExcludeList.emplace_back();
    }
    const size_t count = m_vExcludeList.size();
    // Generators and defaults share their index with m_vExcludeList; GetRecipes relies on this.
    m_vcpRecipeGenerators.assign(count, qvSpotColorRecipeGeneratorPtr());
    m_vvdSubGamutDefaults.assign(count, std::vector<double>());
    for (size_t i = 0; i < count; ++i) {
        // A reference, because the screen-angle rule below may add a channel, and GetRecipes must
        // later see the lengthened list to convert coordinates in the same layout.
        std::vector<int32_t>& excluded = m_vExcludeList[i];
        if (excluded.empty()) {
            m_cpSubGamutFwdModel = m_cpExclFwdModel;
            m_cpSubGamutContinuousFwdModel = m_cpExclContinuousFwdModel;
        } else {
            if (static_cast<int64_t>(m_cpExclFwdModel->GetNumChannels()) - static_cast<int64_t>(excluded.size()) < 3)
                throw qvArgumentInvalidException("Too few channels after excluded channels", QV_HERE);
            std::vector<double> defaults;
            if (!GetKBSameScreenAngleExclusion(m_bKBSameScreenAngle, m_cpExclFwdModel, excluded, defaults))
                defaults.clear();
            m_cpSubGamutFwdModel = CreateExclChannelModel(m_cpExclFwdModel, m_uBlackChannelIndex, excluded, defaults);
            m_cpSubGamutContinuousFwdModel =
                CreateExclChannelModel(m_cpExclContinuousFwdModel, m_uBlackChannelIndex, excluded, defaults);
            m_vvdSubGamutDefaults[i] = defaults;
        }
        const uint32_t ns = m_cpSubGamutFwdModel->GetNumChannels();
        std::vector<double> minimum(ns, 0.0), maximum(ns, 1.0);
        uint32_t black = FindBlackChannel(m_cpSubGamutFwdModel);
        // Mode 2 needs a black channel and all of cyan, magenta and yellow; if one of the four is
        // absent, the mode is 1.
        int32_t colorantMode = black != kBlackNotIdentified ? 2 : 1;
        qvDeviceSpace identified = m_cpSubGamutFwdModel->m_DeviceSpace;
        qvIdentifyColorantsByHue(*m_cpSubGamutFwdModel, identified);
        // The second call continues from the space the first one filled in, so both models
        // contribute to the identification.
        qvIdentifyColorantsByHue(*m_cpSubGamutContinuousFwdModel, identified);
        uint32_t index = 0;
        if (!identified.FindColorant(qvColorantCyan, index) || !identified.FindColorant(qvColorantMagenta, index) ||
            !identified.FindColorant(qvColorantYellow, index))
            colorantMode = 1;
        if (black != kBlackNotIdentified && black < ns) maximum[black] = m_dBlackMax;
        if (!list.empty()) {
            if (list.size() != m_cpExclFwdModel->GetNumChannels())
                throw qvArgumentInvalidException(
                    "MinimumDotPercentage needs to have the same number of channels as the ForwardModel", QV_HERE);
            // Looked up by colorant, since channel c of the sub-gamut is usually a different
            // channel in the full model. A colorant missing from the map yields 0.0, which means
            // no minimum.
            for (uint32_t c = 0; c < ns; ++c) minimum[c] = map[identified.GetColorant(c)];
        }
        // Limited by the sub-gamut's own channel count as well, so a three-ink set never asks for
        // four colorants together.
        const uint32_t k = std::min<uint32_t>({ns, 4u, static_cast<uint32_t>(std::max(m_nMaxNumColorants, 0))});
        const qvCountedPointer<qvPolytopeBounds> bounds(new qvPolytopeBounds(minimum, maximum, k, m_dTAC));
        const qvCountedPointer<qvDistanceMeasure> measure(new qvDistanceMeasure());
        qvSpotColorRecipeGeneratorPtr generator(new qvSpotColorRecipeGenerator());
        m_vcpRecipeGenerators[i] = generator;
        generator->InitSpotColorRecipeGenerator(m_cpSubGamutFwdModel, m_cpSubGamutContinuousFwdModel, bounds,
                                                m_dBlackStart, m_dBlackStrength, m_dBlackWidth, m_dBlackMax,
                                                colorantMode, measure, m_dSpotMediaWhiteXYZ,
                                                m_bRecipeMatchClosestSeedCMYK, m_nRenderingIntent == 3);
    }
}

// Builds the conversion from the model's channels to those left after the exclusions. It and its
// counterpart below both take the order from RecipeSubGamutColorants, which keeps black in the
// same place on the way out and back.
qvCountedPointer<qvSubCoordTransformation> qvRecipeBuilder::CreateToSubSpaceTransformation(
    const qvCountedPointer<qvForwardModel>& model, const std::vector<int32_t>& excluded) {
    const qvDeviceSpace identified = RecipeIdentified(model);
    uint32_t black = kBlackNotIdentified;
    // Sets the marker again after a failed search, so the result does not depend on what
    // FindColorant leaves in its output argument.
    if (!identified.FindColorant(qvColorantBlack, black)) black = kBlackNotIdentified;
    const qvDeviceSpace sub(RecipeSubGamutColorants(identified, excluded, black));
    return qvCountedPointer<qvSubCoordTransformation>(
        new qvSubCoordTransformation(identified, sub, qvDeviceCoord(sub.GetNumChannels())));
}

// Builds the opposite conversion, from the reduced channels back to the model's. The values passed
// along are full-length, indexed by the model's channels, and carry the defaults meant for the
// channels left out.
qvCountedPointer<qvSubCoordTransformation> qvRecipeBuilder::CreateFromSubSpaceTransformation(
    const qvCountedPointer<qvForwardModel>& model, uint32_t blackChannel, const std::vector<int32_t>& excluded,
    const std::vector<double>& defaults) {
    const uint32_t n = RecipeModel(model).GetNumChannels();
    qvDeviceCoord values(n);
    // Defaults count only when something is excluded, and the loop stops at the shorter length, so
    // a short vector is not read past its end.
    if (!excluded.empty() && !defaults.empty())
        for (uint32_t i = 0; i < n && i < defaults.size(); ++i) values[i] = defaults[i];
    const qvDeviceSpace sub(RecipeSubGamutColorants(model->m_DeviceSpace, excluded, blackChannel));
    return qvCountedPointer<qvSubCoordTransformation>(new qvSubCoordTransformation(sub, model->m_DeviceSpace, values));
}

// Replaces the device values of every recipe in place; its other fields, such as the Delta E that
// GetRecipes compares, stay as they were.
void qvRecipeBuilder::TransformRecipeCoords(qvSpotColorRecipeList& list, const qvDeviceCoordTransformation& transform) {
    qvDeviceCoord out(transform.outputDeviceSpace.GetNumChannels());
    for (qvSpotColorRecipe& element : list.m_vRecipes) {
        qvSpotColorRecipe copy = element;
        // Written to separate coordinates because input and output may have different lengths.
        transform.DeviceToDevice(copy.m_dcDeviceValues, out);
        copy.m_dcDeviceValues = out;
        element = copy;
    }
}

// Lists the sub-gamuts a set of options would give, without building generators, so it needs a
// recipe model but no earlier Initialize. It does overwrite members that set-up fills too, among
// them the excluded channels, the reduced model and m_vExcludeList, so run a set-up before the
// next GetRecipes.
void qvRecipeBuilder::GetSubGamutPreviewList(const qvCountedPointer<qvDictionary>& dictionary,
                                             std::vector<std::string>& descriptions) {
    if (m_cpRecipeFwdModel.IsEmpty() || dictionary.IsEmpty())
        throw qvArgumentInvalidException("Recipe Forward Model or dictionary was not initialized.", QV_HERE);
    ReadTraceOptions(*dictionary,
                     "\nVerbose mode turned %s, Level = %d\nQorvel Version %s\nqvRecipeBuilder::GetSubGamutPreviewList\n");
    m_Settings.Read(*dictionary);
    m_nSpecifySubGamutList = static_cast<int32_t>(m_Settings.subGamutList);
    m_vExcludedChannelList = m_Settings.excludedChannels;
    CheckExcludedChannels(m_cpRecipeFwdModel, m_vExcludedChannelList);
    m_bNoOpposingColors = m_Settings.noOpposingColors;
    m_bPreferKSolutions = m_Settings.preferKSolutions;
    m_bKBSameScreenAngle = m_Settings.kbSameScreenAngle;
    m_bCMYLast = m_Settings.cmyLast;
    m_bCMYKCombinationsFirst = m_Settings.cmykCombinationsFirst;
    const int32_t maxColorants = m_Settings.maxNumColorants;
    int32_t list = m_nSpecifySubGamutList;
    // Chooses the list as DetermineSubgamutListToUse does for its first two cases, but into a
    // local variable; a list named by the caller is used as given.
    if (m_bPreferKSolutions)
        list = maxColorants == 3 ? 3 : 6;
    else if (list < 1)
        list = maxColorants == 3 ? 2 : 1;
    std::string trace;
    if (m_bVerbose) trace += qvFormatString("\nAfter constraints using SubGamutList \t %d\n", list);
    m_vdFixedChannelList.clear();
    m_uOrigBlackChannelIndex = FindBlackChannel(m_cpRecipeFwdModel);
    m_vdExcludedDefaults.clear();
    if (m_vExcludedChannelList.empty())
        m_cpExclFwdModel = m_cpRecipeFwdModel->Clone();
    else
        m_cpExclFwdModel = CreateExclChannelModel(m_cpRecipeFwdModel, m_uOrigBlackChannelIndex,
                                                  m_vExcludedChannelList, {});
    m_vExcludeList.clear();
    GetSubGamutList(m_bNoOpposingColors, m_bCMYLast, m_bCMYKCombinationsFirst, m_bKBSameScreenAngle, maxColorants,
                    list, m_cpExclFwdModel, m_vExcludeList, m_bVerbose, trace);
    for (const std::vector<int32_t>& excluded : m_vExcludeList) {
        // Adds to the caller's vector without clearing it, one description per sub-gamut in search
        // order.
        descriptions.push_back(GetColorantString(m_cpExclFwdModel, excluded));
        if (m_nVerboseLevel > 1) trace += descriptions.back() + "\n";
    }
    if (m_bVerbose || m_bFileDump) WriteTrace(trace + "GetSubGamutPreviewList::done\n");
}

// On entry recipes may hold seeds, and on return it holds the results; labs gets the recipe
// model's Lab for each of them. Both come back in target order. The arguments are checked in full
// before any target is processed.
void qvRecipeBuilder::GetRecipes(const std::vector<qvLabTriple>& targets, std::vector<qvDeviceCoord>& recipes,
                                 std::vector<qvLabTriple>& labs, const std::vector<qvDeviceCoord>& fixedFlags,
                                 const std::vector<qvDeviceCoord>& fixedValues) {
    if (m_cpFwdModel.IsEmpty()) throw qvArgumentInvalidException("Recipe Forward Model was not initialized.", QV_HERE);
    const uint32_t n = m_cpFwdModel->GetNumChannels();
    if (static_cast<int64_t>(n) - static_cast<int64_t>(m_vExcludedChannelList.size()) < 3)
        throw qvArgumentInvalidException("Too few channels after excluded channels", QV_HERE);
    const size_t p = targets.size();
    // Fixing needs flags and values together; one of them alone is ignored.
    const bool fixing = !fixedFlags.empty() && !fixedValues.empty();
    if (fixing) {
        // The sizes are compared first, so the first entries are not touched when a vector has the
        // wrong length.
        bool sized = fixedFlags.size() == p && fixedValues.size() == p && fixedFlags[0].GetNumChannels() == n &&
                     fixedValues[0].GetNumChannels() == n;
        // Every entry, not only the first: a short one would be read past its end.
        for (size_t k = 0; sized && k < p; ++k)
            sized = fixedFlags[k].GetNumChannels() == n && fixedValues[k].GetNumChannels() == n;
        if (!sized)
            throw qvArgumentInvalidException("Channels for the fixed channels handling were not sized correctly",
                                             QV_HERE);
    }
    if ((m_bRecipeMatchClosestSeedCMYK || fixing) && recipes.size() < p)
        throw qvArgumentInvalidException("A seed is needed for every target", QV_HERE);
    for (size_t k = 0; (m_bRecipeMatchClosestSeedCMYK || fixing) && k < p; ++k)
        if (recipes[k].GetNumChannels() != 0 && recipes[k].GetNumChannels() != n)
            throw qvArgumentInvalidException("A seed needs one value per channel of the model", QV_HERE);
    const size_t s = m_vExcludeList.size();
    if (m_vcpRecipeGenerators.size() < s)
        throw qvArgumentInvalidException("Call made with an invalid/un-initialized recipe generator", QV_HERE);
    // All generators are checked up front, so the search cannot stop halfway with part of the
    // targets done.
    for (size_t i = 0; i < s; ++i)
        if (m_vcpRecipeGenerators[i].IsEmpty())
            throw qvArgumentInvalidException("Call made with an invalid/un-initialized recipe generator", QV_HERE);

    qvTimer timer;
    if (m_bVerbose) timer.Start();
    const qvXYZ& reference = m_cpFwdModel->m_ConvertXYZLab.GetReferenceWhite();
    // The same choice as in SetupSpotMediaWhite: for intent 3 the working model's media white,
    // otherwise the spot white.
    const qvXYZ& media = m_nRenderingIntent == 3 ? m_cpFwdModel->m_MediaWhite : m_dSpotMediaWhiteXYZ;
    qvAbsoluteToRelativeConnector toRelative(reference, media);
    qvRelativeToAbsoluteConnector toAbsolute(reference, media);
    if (m_bVerbose)
        m_sDebugText += m_nRenderingIntent == 3 ? "Setup Absolute Lab case with AbsToRel fwd model white connector\n"
                                                : "Setup Relative Lab case with AbsToRel spot white connector\n";

    qvSpotColorRecipeList master(n, 0);
    // best holds the smallest Delta E found per target; in used and matched, -1 means that no
    // sub-gamut applies yet.
    std::vector<double> best(p, kRecipeNoRecipe);
    std::vector<int32_t> used(p, -1), matched(p, -1);
    const qvDeviceCoord none;
    for (size_t k = 0; k < p; ++k) {
        qvSpotColorRecipe request;
        request.m_TargetLab = targets[k];
        // The mapper works on media-relative colour, so the target is made relative, mapped and
        // turned back into absolute Lab. The caller's target stays unchanged, and the recipe is
        // searched for the mapped one.
        if (!m_cpGamutMapper.IsEmpty()) {
            qvLabTriple rel, clipped;
            toRelative.Convert(none, targets[k], rel);
            m_cpGamutMapper->Convert(none, rel, clipped);
            toAbsolute.Convert(none, clipped, request.m_TargetLab);
        }
        if (m_bRecipeMatchClosestSeedCMYK) request.m_dcDeviceValues = recipes[k];
        if (fixing) {
            request.m_dcFixedFlags = fixedFlags[k];
            request.m_dcFixedValues = fixedValues[k];
            double sum = 0.0;
            for (uint32_t c = 0; c < recipes[k].GetNumChannels(); ++c) sum += recipes[k][c];
            // A missing or all-zero seed becomes full-length coordinates, so that the channel
            // conversions below get one value per channel. This also replaces the seed set a few
            // lines above.
            request.m_dcDeviceValues = sum > 0.0 ? recipes[k] : qvDeviceCoord(n);
        }
        master.m_vRecipes.push_back(request);
    }
    // Starts as a copy of the requests, so a target for which no recipe is accepted keeps the
    // device values of its request.
    qvSpotColorRecipeList result = master;
    if (m_bVerbose) {
        timer.Stop();
        m_sDebugText += qvFormatString("Build Master Recipelist (Gamut Mapping) elapsed time = %6.4f processor time = %6.4f\n",
                                       timer.GetElapsedTime(), timer.GetProcessorTime());
        timer.Start();
    }
    FlushTrace();

    qvCountedPointer<qvSubCoordTransformation> toGlobal, fromGlobal;
    // Two layouts lie between the model and a generator. toGlobal leads from all channels to those
    // without the caller's exclusions and fromGlobal leads back; toSub and fromSub, made per
    // sub-gamut, do the same one level down.
    if (!m_vExcludedChannelList.empty()) {
        toGlobal = CreateToSubSpaceTransformation(m_cpFwdModel, m_vExcludedChannelList);
        fromGlobal = CreateFromSubSpaceTransformation(m_cpFwdModel, m_uOrigBlackChannelIndex, m_vExcludedChannelList,
                                                      m_vdExcludedDefaults);
    }
    const auto countFixed = [](const qvDeviceCoord& flags, const qvDeviceCoord& values) {
        uint32_t count = 0;
        for (uint32_t c = 0; c < flags.GetNumChannels() && c < values.GetNumChannels(); ++c)
            count += flags[c] > 0.5 && values[c] > 0.0;
        return count;
    };
    const auto through = [](const qvCountedPointer<qvSubCoordTransformation>& t, const qvDeviceCoord& in) {
        // Without exclusions there is no transformation, and the values pass unchanged; empty
        // coordinates do too, as there is nothing to convert.
        if (t.IsEmpty() || in.GetNumChannels() == 0) return in;
        qvDeviceCoord out(t->outputDeviceSpace.GetNumChannels());
        t->DeviceToDevice(in, out);
        return out;
    };

    for (size_t i = 0; i < s; ++i) {
        const std::vector<int32_t>& excluded = m_vExcludeList[i];
        qvCountedPointer<qvSubCoordTransformation> toSub, fromSub;
        if (!excluded.empty()) toSub = CreateToSubSpaceTransformation(m_cpExclFwdModel, excluded);
        // Built for an empty exclusion list as well, but applied further down only when the list
        // has entries.
        fromSub = CreateFromSubSpaceTransformation(m_cpExclFwdModel, m_uBlackChannelIndex, excluded,
                                                   m_vvdSubGamutDefaults[i]);
        const uint32_t subChannels = m_vcpRecipeGenerators[i]->GetParameterVector()->GetParameterCount();
        qvSpotColorRecipeList sub(subChannels, 0);
        // Links positions in the generator's list to targets: if only targets 0 and 2 are open,
        // index holds 0 and 2, and recipe 1 belongs to target 2.
        std::vector<size_t> index;
        for (size_t k = 0; k < p; ++k) {
            // A target with a match takes no part in later sub-gamuts, so the order of the list
            // decides between sets that would both do.
            if (!(best[k] > kRecipeMatched)) continue;
            qvSpotColorRecipe copy = master.m_vRecipes[k];
            if (fixing) {
                const qvDeviceCoord flags = through(toGlobal, copy.m_dcFixedFlags);
                const qvDeviceCoord values = through(toGlobal, copy.m_dcFixedValues);
                const qvDeviceCoord device = through(toGlobal, copy.m_dcDeviceValues);
                copy.m_dcFixedFlags = through(toSub, flags);
                copy.m_dcFixedValues = through(toSub, values);
                copy.m_dcDeviceValues = through(toSub, device);
                // Fewer fixed channels after the conversion mean that this sub-gamut lacks an ink
                // the caller demands. With one ink fixed at 0.3 and absent here, 1 is compared
                // with 0 and the target skips this set.
                if (countFixed(flags, values) != countFixed(copy.m_dcFixedFlags, copy.m_dcFixedValues)) continue;
            } else if (m_bRecipeMatchClosestSeedCMYK) {
                copy.m_dcDeviceValues = through(toSub, through(toGlobal, copy.m_dcDeviceValues));
            }
            sub.m_vRecipes.push_back(copy);
            index.push_back(k);
        }
        if (index.empty()) {
            // Without fixed channels an empty list means that all targets are matched, so the
            // search ends. With them it may just mean that no open target fits this sub-gamut, and
            // a later one can still serve.
            if (!fixing) break;
            FlushTrace();
            continue;
        }
        m_vcpRecipeGenerators[i]->ComputeRecipes(sub, true);
        // The two steps must run in this order: from sub-gamut to exclusion-reduced channels, then
        // to all channels of the working model.
        if (!excluded.empty()) TransformRecipeCoords(sub, *fromSub);
        if (!fromGlobal.IsEmpty()) TransformRecipeCoords(sub, *fromGlobal);
        uint32_t matchedHere = 0;
        for (size_t j = 0; j < index.size(); ++j) {
            const size_t k = index[j];
            const qvSpotColorRecipe& recipe = sub.m_vRecipes[j];
            // Strictly smaller, so on a tie the earlier sub-gamut keeps the target. A recipe above
            // kRecipeMatched is stored too and stays if nothing later improves on it.
            if (recipe.m_dDeltaE < best[k]) {
                result.m_vRecipes[k] = recipe;
                best[k] = recipe.m_dDeltaE;
                used[k] = static_cast<int32_t>(i);
            }
            // Recorded once, for the first sub-gamut that gets the target to 0.02 or below; 0.015
            // counts as matched, 0.03 leaves it open for the next one.
            if (best[k] <= kRecipeMatched && matched[k] < 0) {
                matched[k] = static_cast<int32_t>(i);
                ++matchedHere;
            }
        }
        if (m_bVerbose)
            m_sDebugText += qvFormatString("Subgamut \t %zu \t %s \t matched \t %u\t %s \n", i,
                                           GetColorantString(m_cpExclFwdModel, excluded).c_str(), matchedHere,
                                           HasOpposingColors(m_cpExclFwdModel, excluded) ? "IcnlOppClr" : "--");
        FlushTrace();
    }

    // Cleared only now, because the seeds were still read from recipes while the requests were
    // built.
    recipes.clear();
    labs.clear();
    for (size_t k = 0; k < p; ++k) {
        qvDeviceCoord device = result.m_vRecipes[k].m_dcDeviceValues;
        // Recipes come out in ink space; the inverse curves turn them into the recipe model's own
        // device values, the same step the working model performs inside.
        if (m_bUseInkSpaceCurves)
            for (uint32_t c = 0; c < device.GetNumChannels() && c < m_vcpInverseInkSpaceCurves.size(); ++c)
                device[c] = m_vcpInverseInkSpaceCurves[c]->Evaluate(device[c]);
        qvLabTriple lab;
        // Evaluated with the plain recipe model, since the working model would apply the inverse
        // curves a second time.
        m_cpRecipeFwdModel->Evaluate(device, lab);
        labs.push_back(lab);
        recipes.push_back(device);
    }
    if (m_bVerbose) {
        timer.Stop();
        m_sDebugText += qvFormatString("qvRecipeBuilder::GetRecipes elapsed time = %6.4f processor time = %6.4f\n",
                                       timer.GetElapsedTime(), timer.GetProcessorTime());
    }
    FlushTrace();
}
