/*
 * Turns a chart name or an options dictionary into calls on the inkings class for the channel
 * count. When a chart is made, the text before the first blank becomes a device space, the channel
 * count of that space picks the subclass, and the subclass receives the full name and fills an
 * empty list. The listing of names switches on a channel count in the same way but builds no
 * space. Both paths run inside one guard that decides which exceptions reach the caller, and no
 * state is kept between calls.
 */
#include "ChartInkings/qvChartInkingsFactory.h"

#include <exception>
#include <memory>

#include "ChartInkings/qv1ColorChartInkings.h"
#include "ChartInkings/qv2ColorChartInkings.h"
#include "ChartInkings/qv3ColorChartInkings.h"
#include "ChartInkings/qv4ColorChartInkings.h"
#include "ChartInkings/qvNColorChartInkings.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"

namespace {

// The prefix of the listed two-colour charts: two generic colorants.
const char* const kFactoryTwoColorPrefix = "2CC";

// Matches upper-case letters only. An unknown letter returns false and leaves the output as it
// was, so the caller must test the result before using the colorant.
bool FactoryColorantOf(char letter, qvColorant& colorant) {
    switch (letter) {
        case 'A': colorant = qvColorantGray; return true;
        case 'B': colorant = qvColorantBlue; return true;
        case 'C': colorant = qvColorantCyan; return true;
        case 'G': colorant = qvColorantGreen; return true;
        case 'K': colorant = qvColorantBlack; return true;
        case 'M': colorant = qvColorantMagenta; return true;
        case 'O': colorant = qvColorantOrange; return true;
        case 'P': colorant = qvColorantPurple; return true;
        case 'R': colorant = qvColorantRed; return true;
        case 'V': colorant = qvColorantViolet; return true;
        case 'Y': colorant = qvColorantYellow; return true;
        default: return false;
    }
}

// The noreturn mark lets the switches below end in a default branch without a return value or an
// assigned pointer.
[[noreturn]] void FactoryUnsupportedChannels() {
    throw qvNotSupportedException("Unsupported number of channels", QV_HERE);
}

// Engine and standard-library exceptions pass; anything else becomes
// qvUnknownException.
template <class F>
auto FactoryGuard(F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (const qvException&) {
        throw;
    } catch (const std::exception&) {
        throw;
    } catch (...) {
        throw qvUnknownException(QV_HERE);
    }
}

}  // namespace

std::vector<std::string> qvChartInkingsFactory::FindAvailableCharts(const qvDictionary& options) {
    return FactoryGuard([&]() {
        uint32_t channels = 4;
        // A nonzero result means the item could not be read; the default is set again because the
        // call was handed the variable itself.
        if (options.GetUInt32("Channels", channels) != 0) channels = 4;
        switch (channels) {
            case 1: return qv1ColorChartInkings::FindAvailableCharts();
            case 2: return qv2ColorChartInkings::FindAvailableCharts();
            case 3: return qv3ColorChartInkings::GetChartNames();
            case 4: return qv4ColorChartInkings::GetChartNames();
            case 5:
            case 6:
            case 7: return qvNColorChartInkings::GetChartNames(channels);
            default: FactoryUnsupportedChannels();
        }
    });
}

std::vector<qvDeviceCoord> qvChartInkingsFactory::CreateChartInkings(const std::string& chartName) {
    return FactoryGuard([&]() {
        // Without a blank, find gives npos and substr returns the whole name, so the entire text
        // is then read as colorant letters.
        const std::string prefix = chartName.substr(0, chartName.find(' '));
        std::unique_ptr<qvDeviceSpace> space;
        // This test must come before the letter loop, which would reject the digit 2 as an unknown
        // colorant.
        if (prefix == kFactoryTwoColorPrefix) {
            space = std::make_unique<qvDeviceSpace>(2u);
        } else {
            std::vector<qvColorant> colorants;
            for (char letter : prefix) {
                qvColorant colorant = qvColorantUnknown;
                if (!FactoryColorantOf(letter, colorant)) {
                    throw qvNotSupportedException("Unsupported colorant specified", QV_HERE);
                }
                colorants.push_back(colorant);
            }
            // Reached for an empty name or one that starts with a blank, where the loop above had
            // no letter to read.
            if (colorants.empty()) FactoryUnsupportedChannels();
            // The letters' order is the order of the colorant list: CMYK gives cyan, magenta,
            // yellow and black, and so the four-channel class below.
            space = std::make_unique<qvDeviceSpace>(colorants);
        }
        std::unique_ptr<qvChartInkings> inkings;
        switch (space->GetNumChannels()) {
            case 1: inkings = std::make_unique<qv1ColorChartInkings>(*space); break;
            case 2: inkings = std::make_unique<qv2ColorChartInkings>(*space); break;
            case 3: inkings = std::make_unique<qv3ColorChartInkings>(*space); break;
            case 4: inkings = std::make_unique<qv4ColorChartInkings>(*space); break;
            case 5:
            case 6:
            case 7: inkings = std::make_unique<qvNColorChartInkings>(*space); break;
            default: FactoryUnsupportedChannels();
        }
        std::vector<qvDeviceCoord> patches;
        inkings->MakeChart(chartName, patches);
        return patches;
    });
}
