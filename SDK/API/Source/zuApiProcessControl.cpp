// Process-control values of measured control strips.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "API/Source/zuApiFrame.h"
#include "API/Source/zuApiLists.h"
#include "ObjectClasses/zuChartData.h"
#include "ObjectClasses/zuDictionary.h"
#include "ProcessControl/qvCalcProcessControlValues.h"

namespace {

// Control strip values are computed from copies of up to two charts, a laydown order, optional
// tint patches and a dictionary of extra parameters. The entry point checks handles and lists
// first, then copies the dictionary and the charts, each under its own lock, so the calculator
// runs with none of the caller's objects locked. Results go back by two routes: the table into the
// caller's list, and one list of codes from the dictionary copy into the caller's dictionary.
// Requests with unusable data leave through ZuApiPCRefuse.
const char* const kZuApiPCName = "zuCalculateProcessControlValues";

[[noreturn]] void ZuApiPCRefuse(const std::string& message) {
    throw zuApiException(ZU_ERR_ARGUMENT, std::string(kZuApiPCName) + ": " + message);
}

// A copy of a usable chart for the calculation, checked for its role.
qvCountedPointer<qvChartData> ZuApiPCCopy(zuChartData* chart, uint32_t laydownCount, bool trace,
                                          const char* role, const char* shortRole) {
    // Locked by hand, so each way out has to unlock: the catch block does it for refusals and
    // failed copies before passing the exception on, and the normal path does it before returning.
    chart->Lock();
    qvCountedPointer<qvChartData> copy;
    try {
        // The cast gives null for a chart of another kind, and also when the handle holds no
        // chart, so both end in the same refusal.
        const auto* spectral = dynamic_cast<const qvSpectralChartData*>(chart->GetObject().Get());
        if (spectral == nullptr) ZuApiPCRefuse(std::string(role) + " must be a spectral chart.");
        // The copy is made while the chart is locked; the calculation later uses it without the
        // lock.
        copy = qvCountedPointer<qvChartData>(new qvSpectralChartData(*spectral));
        const uint32_t channels = static_cast<const qvChartData&>(*spectral).GetDeviceSpace().GetNumChannels();
        // Printed before the refusal below, so the trace shows both counts even when the call then
        // fails.
        if (trace)
            std::printf("%s: %s num channels laydown %d %s %d\n", kZuApiPCName,
                        channels == laydownCount ? "passed channel match" : "failed channel match",
                        static_cast<int>(laydownCount), shortRole, static_cast<int>(channels));
        if (channels != laydownCount) ZuApiPCRefuse(std::string(role) + " Number of channels missmatch.");
    } catch (...) {
        chart->Unlock();
        throw;
    }
    chart->Unlock();
    return copy;
}

}  // namespace

extern "C" {

zuStatus zuCalculateProcessControlValues(zuHandle* key, zuHandle* inStripChart, zuHandle* inCharacterizationChart,
                                         const zuSInt32List* inLaydown, const zuDoubleList* specificTintPatch,
                                         zuHandle* inExtraParams, zuDoubleList* outResults) {
    zuCall call(kZuApiPCName, key);
    call.Require(inLaydown, inExtraParams);
    // At least one chart must be given.
    if (inStripChart == nullptr && inCharacterizationChart == nullptr) call.Require<void>(nullptr);
    zuChartData* strip = nullptr;
    zuChartData* full = nullptr;
    // Faults are ignored in this first round, because one usable chart is enough. A chart that
    // fails its check leaves its pointer null and is treated as not given.
    call.Use(inStripChart, strip, zuUseOptional | zuUseNoLock | zuUseIgnoreFault)
        .Use(inCharacterizationChart, full, zuUseOptional | zuUseNoLock | zuUseIgnoreFault);
    if (!call.Failed() && strip == nullptr && full == nullptr) {
        // Neither chart is usable: the status of the last failing check.
        zuHandle* last = inCharacterizationChart != nullptr ? inCharacterizationChart : inStripChart;
        // Repeats the check without zuUseIgnoreFault, so that this time the failure is recorded
        // and the call does not go on without a chart.
        call.Use(last, full, zuUseNoLock);
    }
    zuDictionary* d = nullptr;
    call.Use(inExtraParams, d, zuUseNoLock);
    return call.Run([&] {
        if (inLaydown->channels != 0 && inLaydown->data == nullptr) ZuApiPCRefuse("inLaydown has no data");
        // The product is taken in 64 bits: 65536 channels by 65536 points would wrap to 0 in 32
        // bits and pass for an empty list. The test on outResults below does the same.
        if (specificTintPatch != nullptr && specificTintPatch->data == nullptr &&
            static_cast<uint64_t>(specificTintPatch->channels) * specificTintPatch->points != 0)
            ZuApiPCRefuse("specificTintPatch has no data");
        // Reads the values, so it has to follow the test for a null data pointer.
        if (specificTintPatch != nullptr) zuCheckFiniteList("specificTintPatch", *specificTintPatch);
        if (outResults != nullptr && outResults->data == nullptr &&
            static_cast<uint64_t>(outResults->channels) * outResults->points != 0)
            ZuApiPCRefuse("outResults has no data");

        d->Lock();
        qvCountedPointer<qvDictionary> options;
        int32_t verbose = 0, densityValue = 0;
        bool trace = false, densitySet = false;
        try {
            // The calculation uses this clone, so the caller's dictionary is locked just for the
            // copy and again at the end to store the codes.
            options = qvCountedPointer<qvDictionary>(d->Get().Clone());
            if (!options) throw std::bad_alloc();
            // Tracing depends on the key being there, not on its value: verbose set to 0 turns it
            // on as well.
            trace = options->GetSInt32("verbose", verbose) == 0;
            densitySet = options->GetSInt32("DensityType", densityValue) == 0;
        } catch (...) {
            d->Unlock();
            throw;
        }
        d->Unlock();
        if (densitySet && trace) {
            std::printf("%s: Doing density type %d\n", kZuApiPCName, densityValue);
            std::fflush(stdout);
        }
        // Without a DensityType item, specification 5 is used.
        const qvDensityType densityType = static_cast<qvDensityType>(
            zuDensityTypeFromSpecification(densitySet ? static_cast<uint32_t>(densityValue) : 5u));

        const uint32_t laydownCount = inLaydown->channels;
        qvCountedPointer<qvChartData> stripCopy, fullCopy;
        // A chart that was not given or not usable leaves its copy empty, and the calculator
        // receives the empty pointer.
        if (strip != nullptr)
            stripCopy = ZuApiPCCopy(strip, laydownCount, trace, "Strip Chart", "strip chart");
        if (full != nullptr) {
            if (trace) std::printf("\n");
            fullCopy = ZuApiPCCopy(full, laydownCount, trace, "Characterization Chart", "full chart");
        }
        // With a count of 0 the data pointer may be null; the range is then empty and so is the
        // vector.
        const std::vector<int32_t> laydown(inLaydown->data, inLaydown->data + laydownCount);

        std::vector<qvDeviceCoord> patches;
        if (specificTintPatch != nullptr) {
            const uint32_t n = specificTintPatch->channels;
            if (trace)
                std::printf("%s: specificTintPatch sent in %d channels %d points\n", kZuApiPCName,
                            static_cast<int>(n), static_cast<int>(specificTintPatch->points));
            // Each patch is looked up channel by channel in the charts.
            if (specificTintPatch->points != 0 && n != laydownCount)
                ZuApiPCRefuse("specificTintPatch channel count differs from the charts'");
            for (uint32_t p = 0; p < specificTintPatch->points; ++p) {
                qvDeviceCoord patch(n);
                // The patches lie one after another, n values each: with four channels, channel 1
                // of patch 2 is value 2 * 4 + 1 = 9. The cast to size_t keeps the index from
                // wrapping at 32 bits.
                for (uint32_t c = 0; c < n; ++c) patch[c] = specificTintPatch->data[size_t(p) * n + c];
                patches.push_back(patch);
            }
        }

        std::vector<std::vector<double>> table;
        {
            qvCalcProcessControlValues calculator;
            // Gets the cloned options, in which the list of codes is looked up afterwards.
            calculator.CalculateProcessControlValues(stripCopy, fullCopy, laydown, patches, options, densityType,
                                                     table);
        }

        // Without an output list, with an empty table or with a list of size 0, nothing is copied
        // out and the call still returns 0.
        const bool fill = outResults != nullptr && !table.empty() && outResults->channels != 0 &&
                          outResults->points != 0;
        if (fill) {
            // A list larger than the table is refused before anything is written.
            if (outResults->points > table.size())
                ZuApiPCRefuse("outResults has more points than there are tint patches");
            // Rows can differ in length, so each row that will be copied is checked. The list may
            // be smaller than the table: 2 points by 3 channels of a table with 5 rows of 4 takes
            // the first 3 values of the first 2 rows.
            for (uint32_t p = 0; p < outResults->points; ++p)
                if (table[p].size() < outResults->channels)
                    ZuApiPCRefuse("outResults has more channels than a result row holds");
        }
        const std::vector<int32_t>* codes = nullptr;
        // The pointer refers to data in the cloned options, which live until the lambda returns,
        // so it remains valid for the copy back below.
        const bool haveCodes = options->GetSInt32List("ResultsUsedCharaterizationData", codes) == 0 && codes;
        if (fill) {
            const uint32_t n = outResults->channels;
            for (uint32_t p = 0; p < outResults->points; ++p)
                for (uint32_t c = 0; c < n; ++c) outResults->data[size_t(p) * n + c] = table[p][c];
        }
        if (haveCodes) {
            // Just this one item is copied back; other changes to the clone are dropped with it.
            // As above, the lock is released on both the normal and the failing path.
            d->Lock();
            try {
                d->Get().AddSInt32List("ResultsUsedCharaterizationData", *codes);
            } catch (...) {
                d->Unlock();
                throw;
            }
            d->Unlock();
        }
        return 0;
    });
}

}  // extern "C"
