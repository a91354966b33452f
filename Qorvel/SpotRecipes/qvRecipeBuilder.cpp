#include "SpotRecipes/qvRecipeBuilder.h"

#include <algorithm>
#include <string>

#include "Separators/qvIdentifyColorantsByHue.h"
#include "Utilities/qvException.h"
#include "Utilities/qvFormatString.h"
#include "Utilities/qvLogger.h"

namespace {

// The sub-gamut pattern tables.
const std::vector<std::string> kRecipeT1 = {
    "CMYK000", "0MYKR00", "C0YK0G0", "00YKRG0", "CM0000B", "C0000GB", "0M00R0B", "CM0K00B", "0M0KR0B", "C00K0GB",
    "CM00R0B", "CM000GB", "C0Y0RG0", "C0Y00GB", "0MY0RG0", "0MY0R0B", "C00KRG0", "0M0KRG0", "CM0KR00", "CM0K0G0",
    "C0YKR00", "0MYK0G0", "CMY0R00", "CMY00G0", "CMY000B", "0MY00GB", "C0Y0R0B", "CM00RG0", "C000RGB", "0M00RGB",
    "00Y0RGB", "C0YK00B", "0MYK00B", "C00KR0B", "0M0K0GB", "00YK0GB", "00YKR0B", "000KRGB"};
const std::vector<std::string> kRecipeT3 = {
    "CMY0000", "CM0K000", "C0YK000", "0MYK000", "C00K0G0", "0M0KR00", "00YKR00", "00YK0G0", "0M0K00B",
    "C00K00B", "CM0000B", "C0Y00G0", "0MY0R00", "0M00R0B", "00Y0RG0", "000K0GB", "000KRG0", "000KR0B",
    "C0000GB", "0000RGB", "00YK00B", "C0Y000B", "0MY000B", "00Y0R0B", "00Y00GB", "C0Y0R00", "C00KR00",
    "C000RG0", "C000R0B", "CM00R00", "CM000G0", "0MY00G0", "0M0K0G0", "0M00RG0", "0M000GB"};
const std::vector<std::string> kRecipeT7 = {"CMYK000", "0MYKR00", "C0YK0G0", "00YKRG0", "0M00R0B",
                                            "0M0KR0B", "C0000GB", "C00K0GB", "CM0000B", "CM0K00B"};
const std::vector<std::string> kRecipeList4 = {"CMYK000", "0MYKR00", "C0YK0G0", "CM0000B", "CM0K00B"};

std::vector<std::string> RecipeT2() {
    std::vector<std::string> t = {"CM0K000", "C0YK000", "0MYK000", "CMY0000"};
    t.insert(t.end(), kRecipeT1.begin(), kRecipeT1.end());
    return t;
}

// Table T3 with "CMY0000" moved from the first place to the given one.
std::vector<std::string> RecipeMoveCMY(std::vector<std::string> t, size_t place) {
    t.erase(t.begin());
    t.insert(t.begin() + static_cast<std::ptrdiff_t>(std::min(place, t.size())), "CMY0000");
    return t;
}

std::vector<std::string> RecipeT5() { return std::vector<std::string>(kRecipeT3.begin(), kRecipeT3.begin() + 10); }
std::vector<std::string> RecipeT6() { return RecipeMoveCMY(RecipeT5(), 9); }

std::vector<std::string> RecipeT8() {
    std::vector<std::string> t = RecipeT5();
    t.insert(t.end(), {"CM0000B", "CMYK000", "0MYKR00", "C0YK0G0", "CM0K00B"});
    return t;
}

std::vector<std::string> RecipeT9() {
    const std::vector<std::string> t5 = RecipeT5();
    std::vector<std::string> t = {"CM0K000", "C0YK000", "0MYK000", "CMY0000", "CMYK000"};
    t.insert(t.end(), t5.begin() + 4, t5.begin() + 10);
    t.insert(t.end(), {"CM0000B", "0MYKR00", "C0YK0G0", "CM0K00B"});
    return t;
}

std::vector<std::string> RecipeT10() {
    const std::vector<std::string> t6 = RecipeT6();
    std::vector<std::string> t(t6.begin(), t6.begin() + 9);
    t.insert(t.end(), {"CM0000B", "CMY0000", "CMYK000", "0MYKR00", "C0YK0G0", "CM0K00B"});
    return t;
}

bool RecipeHasClass(const std::string& classes, char c) { return classes.find(c) != std::string::npos; }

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
        if (c != 0 && !RecipeExcluded(excluded, i)) classes += c;
    }
    return classes;
}

const qvForwardModel& RecipeModel(const qvCountedPointer<qvForwardModel>& model) {
    if (model.IsEmpty()) throw qvArgumentNullException("The recipe builder's rule needs a forward model", QV_HERE);
    return *model;
}

}  // namespace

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
    if (!space.FindColorant(qvColorantCyan, index) && !space.FindColorant(qvColorantMagenta, index) &&
        !space.FindColorant(qvColorantYellow, index))
        space = RecipeIdentified(model);
    std::string letters;
    for (uint32_t i = 0; i < space.GetNumChannels(); ++i) {
        const char c = DescriptionLetter(space.GetColorant(i));
        if (c != 0 && !RecipeExcluded(excluded, i)) letters += c;
    }
    return letters;
}

uint32_t qvRecipeBuilder::FindBlackChannel(const qvCountedPointer<qvForwardModel>& model) {
    RecipeModel(model);
    uint32_t index = 0;
    if (model->m_DeviceSpace.FindColorant(qvColorantBlack, index)) return index;
    if (RecipeIdentified(model).FindColorant(qvColorantBlack, index)) return index;
    return kBlackNotIdentified;
}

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

bool qvRecipeBuilder::GetKBSameScreenAngleExclusion(bool sameScreenAngle,
                                                    const qvCountedPointer<qvForwardModel>& model,
                                                    std::vector<int32_t>& excluded, std::vector<double>& defaults) {
    if (!sameScreenAngle) return false;
    RecipeModel(model);
    const qvDeviceSpace space = RecipeIdentified(model);
    bool black = false, blue = false;
    uint32_t lastBlue = 0;
    for (uint32_t i = 0; i < space.GetNumChannels(); ++i) {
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
    defaults.assign(space.GetNumChannels(), 0.0);
    defaults[lastBlue] = 1.0;
    return true;
}

std::vector<std::string> qvRecipeBuilder::SetupSubGamutCombinationLists(bool trace, bool noOpposingColors,
                                                                        bool cmyLast, bool cmykCombinationsFirst,
                                                                        bool kbSameScreenAngle,
                                                                        int32_t maxNumColorants,
                                                                        int32_t listNumber) {
    std::vector<std::string> candidates;
    switch (listNumber) {
        case 0:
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
        case 6: candidates = cmykCombinationsFirst ? RecipeT9() : (cmyLast ? RecipeT10() : RecipeT8()); break;
        case 7: candidates = kRecipeT1; break;
        default: break;
    }
    std::vector<std::string> kept;
    for (const std::string& pattern : candidates) {
        std::string classes;
        for (char c : pattern)
            if (c != '0') classes += c;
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

bool qvRecipeBuilder::SubGamutPatternToExcludeList(const std::string& deviceLetters, const std::string& pattern,
                                                   std::vector<int32_t>& excluded) {
    excluded.clear();
    std::string named;
    for (char c : pattern) {
        if (c == '0') continue;
        if (deviceLetters.find(c) == std::string::npos) return false;
        named += c;
    }
    for (size_t i = 0; i < deviceLetters.size(); ++i)
        if (named.find(deviceLetters[i]) == std::string::npos) excluded.push_back(static_cast<int32_t>(i));
    return true;
}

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
    if (n < maxNumColorants)
        throw qvArgumentInvalidException(
            qvFormatString("Too few channels after excluded channels %s(%d) or compared to Max Colorant requested (%d)",
                           GetColorantString(model, {}).c_str(), n, maxNumColorants),
            QV_HERE);
    const qvDeviceSpace space = RecipeIdentified(model);
    std::string letters;
    for (uint32_t i = 0; i < space.GetNumChannels(); ++i) {
        const char c = ClassLetter(space.GetColorant(i));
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
        ++line;
    }
    if (trace) say("==== GetSubGamutList end\n");
    return true;
}

void qvRecipeBuilder::DetermineSubgamutListToUse(bool preferKSolutions, int32_t& listNumber,
                                                 int32_t& maxNumColorants, bool& kbSameScreenAngle) {
    if (preferKSolutions) {
        listNumber = maxNumColorants == 3 ? 3 : 6;
    } else if (listNumber < 1) {
        listNumber = maxNumColorants == 3 ? 2 : 1;
    } else if (listNumber == 2 || listNumber == 3) {
        maxNumColorants = 3;
    } else {
        maxNumColorants = 4;
        if (listNumber == 7) kbSameScreenAngle = true;
    }
}

void qvRecipeBuilder::CheckExcludedChannels(const qvCountedPointer<qvForwardModel>& model,
                                            const std::vector<int32_t>& excluded) {
    const uint32_t n = RecipeModel(model).GetNumChannels();
    for (int32_t index : excluded)
        if (index < 0 || static_cast<uint32_t>(index) >= n)
            throw qvArgumentOutOfRangeException(
                qvFormatString("Excluded channel %d is not a channel of the %u-channel model", index, n), QV_HERE);
}
