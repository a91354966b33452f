// Charts: loading, saving, the built-in test charts, classification and
// queries.
#include <cctype>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "API/Source/zuApiFiles.h"
#include "API/Source/zuApiFrame.h"
#include "ChartConditioning/qvChartTypeIdentification.h"
#include "ChartInkings/qvChartInkingsFactory.h"
#include "API/Source/zuApiLists.h"
#include "ChartConditioning/qvSmartChartFilter.h"
#include "ChartData/qvCreateAveragedChart.h"
#include "ChartData/qvExtractSubChart.h"
#include "ChartData/qvSpectralChartData.h"
#include "ChartReaders/qvCGATSReader.h"
#include "ColorSpaces/qvDeviceSpace.h"
#include "ColorSpaces/qvSpectralConvert.h"
#include "ObjectClasses/zuChartData.h"
#include "ObjectClasses/zuDictionary.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"
#include "Utilities/qvPath.h"

namespace {

// Takes a chart handle as "ChDt", else as "DCDt"; a handle that passes
// neither fails with the status of the "DCDt" check and message.
void ZuApiChartsUse(zuCall& call, zuHandle* handle, zuChartData*& chart,
                    zuDensityChartData*& density, const char* message) {
    // The first lookup ignores its fault because a density chart handle is a valid argument too; a
    // recorded failure here would end the call before the second lookup runs.
    call.Use(handle, chart, zuUseIgnoreFault);
    // Only this second lookup reports, so message appears just when both kinds were refused.
    // Setting density to null in the other branch leaves exactly one of the two pointers set after
    // success, which the callers rely on when they test chart alone.
    if (chart == nullptr) call.Use(handle, density, 0, message);
    else density = nullptr;
}

const qvChartBase& ZuApiChartsBase(const zuChartData* chart, const zuDensityChartData* density) {
    // Needs one of the two pointers set, so it is called inside Run, after ZuApiChartsUse has
    // succeeded. The reference owns nothing: it is good only as long as the handle's object keeps
    // its chart.
    if (chart != nullptr) return *chart->GetObject();
    return *density->GetObject();
}

// The two count calls store only a missing argument (13).
template <class Work>
int32_t ZuApiChartsCount(const char* name, zuHandle* key, zuHandle* handle, uint32_t* out,
                         Work work) {
    zuCall call(name, key, zuCall::kNoStore);
    call.Require(handle, out);
    // This must stand before the handle lookup: at this point a status of ZU_ERR_ARGUMENT can only
    // come from Require, whereas later it might be the result of the lookup, which these calls do
    // not store. The key itself may be missing, hence the test for null.
    if (call.Failed() && call.Status() == ZU_ERR_ARGUMENT && call.Key() != nullptr)
        call.Key()->SetLastError(ZU_ERR_ARGUMENT, "");
    zuChartData* chart = nullptr;
    zuDensityChartData* density = nullptr;
    ZuApiChartsUse(call, handle, chart, density, nullptr);
    // The result is written only after work has returned, so a chart that throws leaves the
    // caller's number as it was.
    return call.Run([&] {
        *out = work(ZuApiChartsBase(chart, density));
        return 0;
    });
}

// The colorant of a caller's name, matched in capitals; unknown names
// become the generic colorants in order of appearance.
qvColorant ZuApiChartsColorant(const std::string& name, uint32_t channel, uint32_t& unknown) {
    // Named colorants take 2 to 11 and the generic ones start at 12. The list "Cyan", "Spot A",
    // "SEP_3", "Spot B" gives 2, 12, 14 and 13: the two unknown names count up on their own,
    // whatever stands between them.
    static const struct {
        const char* name;
        qvColorant colorant;
    } kNames[] = {{"CYAN", 2},   {"MAGENTA", 3}, {"YELLOW", 4}, {"BLACK", 5},
                  {"RED", 6},    {"GREEN", 7},   {"BLUE", 8},   {"ORANGE", 9},
                  {"VIOLET", 10}, {"PURPLE", 11}};
    std::string upper(name);
    // The cast to unsigned char is required: std::toupper is undefined for negative values, which
    // plain char can hold for bytes above 127.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const auto& n : kNames)
        if (upper == n.name) return n.colorant;
    // SEP_1 to SEP_15 map to 12 to 26. A name such as "SEP_16" or "SEP_01" does not match and is
    // treated as unknown.
    for (int k = 1; k <= 15; ++k)
        if (upper == "SEP_" + std::to_string(k)) return 11 + k;
    ++unknown;
    // The first 15 unknown names get 12 to 26. From the 16th on the channel index decides: that
    // name stands at index 15 or later, so it gets 27 or more, stays clear of the generic range
    // and differs from every other channel's value.
    return unknown <= 15 ? static_cast<qvColorant>(11 + unknown) : static_cast<qvColorant>(12 + channel);
}

std::vector<qvDeviceCoord> ZuApiChartsInkings(const char* name) {
    // zuGetChartSize and zuGetChartInkings both create their patches here, so the size reported by
    // the one is the size the other demands for the same name.
    return qvChartInkingsFactory::CreateChartInkings(name);
}

// The extraction of both calls: the bounds from inMask, a sub-chart of the
// chart's kind (with the channel mask when given) behind a new handle of the
// source's type.
zuHandle* ZuApiChartsExtract(zuChartData* chart, zuDensityChartData* density, const zuDoubleList& mask,
                             const std::vector<bool>* channels, const char* caller) {
    const qvChartBase& base = ZuApiChartsBase(chart, density);
    const uint32_t n = base.GetDeviceSpace().GetNumChannels();
    // The mask is two rows of n values, one for each channel of the source chart, even when
    // channels drops some of them from the result. The size check must precede the loop, which
    // reads 2 * n values.
    zuCheckDoubleList("inMask", mask, n, 2);
    zuCheckFiniteList("inMask", mask);
    qvDeviceCoord lower(n), upper(n);
    // Row 0 holds the lower bounds and row 1 the upper ones. For a chart of 4 channels, data[0] to
    // data[3] are the lower bounds and data[4] to data[7] the upper; channel 1 is limited by
    // data[1] and data[5].
    for (uint32_t c = 0; c < n; ++c) {
        lower[c] = mask.data[c];
        upper[c] = mask.data[n + c];
    }
    if (chart != nullptr) {
        const qvChartData& source = *chart->GetObject();
        // A null channels selects the overload without a channel mask, as zuCopyExtractedChartData
        // does.
        qvCountedPointer<qvChartData> sub = channels ? qvExtractSubChart(source, lower, upper, *channels)
                                                     : qvExtractSubChart(source, lower, upper);
        return zuNewHandle(std::make_unique<zuChartData>(sub), caller);
    }
    const qvDensityChartData& source = *density->GetObject();
    qvCountedPointer<qvDensityChartData> sub = channels ? qvExtractSubChart(source, lower, upper, *channels)
                                                        : qvExtractSubChart(source, lower, upper);
    return zuNewHandle(std::make_unique<zuDensityChartData>(sub), caller);
}

// The charts of a handle list, each object locked (in list order) until the
// collection is destroyed. All entries are of the first entry's kind.
class ZuApiChartsCollection {
public:
    ZuApiChartsCollection(const zuHandleList& list, bool chartsOnly) {
        // The destructor does not run for an object whose constructor throws, so the objects
        // locked before a bad entry have to be released here. Without it, a list whose third entry
        // is invalid would leave the first two charts locked.
        try {
            Collect(list, chartsOnly);
        } catch (...) {
            Unlock();
            throw;
        }
    }
    ~ZuApiChartsCollection() { Unlock(); }
    ZuApiChartsCollection(const ZuApiChartsCollection&) = delete;
    ZuApiChartsCollection& operator=(const ZuApiChartsCollection&) = delete;

    void Collect(const zuHandleList& list, bool chartsOnly) {
        if (list.data == nullptr) throw zuApiException(ZU_ERR_ARGUMENT, "inChartDataList has no data");
        for (uint32_t i = 0; i < list.channels; ++i) {
            zuHandle* h = list.data[i];
            zuObject* object = nullptr;
            bool isChart = false;
            // A handle that passes the check but has no chart object behind it is not accepted as
            // a chart; it goes on to the density check, and that check supplies the status.
            if (zuCheckHandle(zuTypeChart, h) == 0 && zuHandleObject<zuChartData>(h) != nullptr) {
                object = zuHandleObject<zuChartData>(h);
                isChart = true;
            } else {
                int32_t status = zuCheckHandle(zuTypeDensityChart, h);
                // A valid density handle with no object gets its own status here, so the pointer
                // taken below is never null.
                if (status == 0 && zuHandleObject<zuDensityChartData>(h) == nullptr) status = ZU_ERR_INVALID_HANDLE;
                if (status != 0) throw zuApiException(status, "invalid chart data object in list");
                object = zuHandleObject<zuDensityChartData>(h);
            }
            // The first entry fixes the kind for the whole list.
            if (i == 0) density_ = !isChart;
            // isChart == density_ means that the entry differs from the first one: density_ is
            // true for a density list, where isChart has to be false, and the other way round.
            // With chartsOnly a density chart is refused even as the first entry.
            if (isChart == density_ || (chartsOnly && !isChart))
                throw zuApiException(ZU_ERR_ARGUMENT, "invalid chart data object in list");
            // The lock is taken before the chart pointer is read, and only after the entry has
            // passed every check, so a refused entry is never in the locked list.
            object->Lock();
            locked_.push_back(object);
            if (isChart) charts_.push_back(static_cast<zuChartData*>(object)->GetObject());
            else densities_.push_back(static_cast<zuDensityChartData*>(object)->GetObject());
        }
    }
    void Unlock() {
        // Releases in reverse order of locking. Clearing the list makes a further call do nothing,
        // so no object is unlocked twice for one lock.
        for (size_t i = locked_.size(); i-- > 0;) locked_[i]->Unlock();
        locked_.clear();
    }

    // The plain or spatial average behind a new handle of the list's kind.
    zuHandle* Average(bool spatial, const char* caller) const {
        // Only the vector of the list's own kind has been filled by Collect; the other one is
        // empty, so density_ must be tested before either is used.
        if (density_) {
            qvCountedPointer<qvDensityChartData> result(qvCreateAveragedChart(densities_, spatial));
            return zuNewHandle(std::make_unique<zuDensityChartData>(result), caller);
        }
        qvCountedPointer<qvChartData> result(qvCreateAveragedChart(charts_, spatial));
        return zuNewHandle(std::make_unique<zuChartData>(result), caller);
    }

    // The filtered average of a list of charts behind a new chart handle.
    zuHandle* Filtered(const char* caller) const {
        // Reads charts_ alone, so the collection has to be built with chartsOnly set; both callers
        // of this method do so.
        qvSmartChartFilter filter;
        qvCountedPointer<qvChartData> result(filter.Filter(charts_));
        return zuNewHandle(std::make_unique<zuChartData>(result), caller);
    }

private:
    std::vector<zuObject*> locked_;
    std::vector<qvCountedPointer<qvChartData>> charts_;
    std::vector<qvCountedPointer<qvDensityChartData>> densities_;
    bool density_ = false;
};

}  // namespace

extern "C" {

zuStatus zuCreateAveragedChart(zuHandle* key, const zuHandleList* inChartDataList, zuHandle** outChartData) {
    zuCall call("zuCreateAveragedChart", key);
    call.Require(inChartDataList, outChartData);
    return call.Run([&] {
        // An empty list is refused before the collection is built. Collect would accept it and
        // leave no chart to average.
        if (inChartDataList->channels == 0) return ZU_ERR_ARGUMENT;
        // The collection lives until the lambda ends, so the source charts stay locked while the
        // average is computed and its handle is created. The handle goes to the caller last: if
        // anything throws, outChartData is not written.
        const ZuApiChartsCollection charts(*inChartDataList, false);
        *outChartData = charts.Average(false, "zuCreateAveragedChart");
        return 0;
    });
}

zuStatus zuCreateSpatialAveragedChart(zuHandle* key, zuHandle* inDictionary,
                                      const zuHandleList* inChartDataList, zuHandle** outChartData) {
    zuCall call("zuCreateSpatialAveragedChart", key);
    zuDictionary* d = nullptr;
    // The dictionary is optional, but a handle that was given and is unusable must not pass for a
    // missing one. The fault is ignored here and turned into ZU_ERR_ARGUMENT below, where a
    // non-null handle with a null d shows that case.
    call.Require(inChartDataList, outChartData).Use(inDictionary, d, zuUseOptional | zuUseIgnoreFault | zuUseNoLock);
    return call.Run([&] {
        if (inChartDataList->channels == 0) return ZU_ERR_ARGUMENT;
        if (inDictionary != nullptr && d == nullptr) return ZU_ERR_ARGUMENT;
        int32_t neugX = 0;
        if (d != nullptr) {
            // The lookup did not lock the dictionary, so it is locked just for this read and
            // released before the charts are locked.
            d->Lock();
            d->Get().GetSInt32OrDefault("UseNeugXChartAverage", neugX, 0);
            d->Unlock();
        }
        // Only the value 1 selects the filtered average, and with it a list that may hold no
        // density charts. A missing key, a missing dictionary or another value such as 0 or 2
        // gives the spatial average, which takes either kind.
        const ZuApiChartsCollection charts(*inChartDataList, neugX == 1);
        *outChartData = neugX == 1 ? charts.Filtered("zuCreateSpatialAveragedChart")
                                   : charts.Average(true, "zuCreateSpatialAveragedChart");
        return 0;
    });
}

zuStatus zuCreateAveragedNeugXChart(zuHandle* key, const zuHandleList* inChartDataList,
                                    zuHandle** outChartData) {
    zuCall call("zuCreateAveragedNeugXChart", key);
    call.Require(inChartDataList, outChartData);
    return call.Run([&] {
        if (inChartDataList->channels == 0) return ZU_ERR_ARGUMENT;
        // Filtered works on plain charts only, so a density chart anywhere in the list is refused.
        // The same result comes from zuCreateSpatialAveragedChart with "UseNeugXChartAverage" set
        // to 1.
        const ZuApiChartsCollection charts(*inChartDataList, true);
        *outChartData = charts.Filtered("zuCreateAveragedNeugXChart");
        return 0;
    });
}

zuStatus zuCopyExtractedChartData(zuHandle* key, zuHandle* inChartData, const zuDoubleList* inMask,
                                  zuHandle** outChartData) {
    zuCall call("zuCopyExtractedChartData", key);
    zuChartData* chart = nullptr;
    zuDensityChartData* density = nullptr;
    call.Require(inChartData, inMask, outChartData);
    ZuApiChartsUse(call, inChartData, chart, density, nullptr);
    return call.Run([&] {
        *outChartData = ZuApiChartsExtract(chart, density, *inMask, nullptr, "zuCopyExtractedChartData");
        return 0;
    });
}

zuStatus zuGetChartDataReducedExtract(zuHandle* key, zuHandle* inChartData, const zuDoubleList* inMask,
                                      const zuSInt32List* inIncludeList, zuHandle** outChartData,
                                      zuHandle* inDictionary) {
    zuCall call("zuGetChartDataReducedExtract", key);
    zuChartData* chart = nullptr;
    zuDensityChartData* density = nullptr;
    zuDictionary* d = nullptr;
    call.Require(inChartData, inMask, inIncludeList, outChartData);
    ZuApiChartsUse(call, inChartData, chart, density, nullptr);
    call.Use(inDictionary, d, zuUseOptional | zuUseNoLock);
    return call.Run([&] {
        // A null data pointer is tolerated only for a list of length 0, which then fails the
        // length check below with its clearer message.
        if (inIncludeList->channels != 0 && inIncludeList->data == nullptr)
            throw zuApiException(ZU_ERR_ARGUMENT, "inIncludeList has no data");
        std::vector<bool> keep(inIncludeList->channels);
        bool any = false;
        // A channel is kept only by the value 1; 0, 2 and -1 all drop it. For the list 1, 0, 0, 1
        // keep becomes true, false, false, true and any ends as true.
        for (uint32_t c = 0; c < inIncludeList->channels; ++c) any |= (keep[c] = inIncludeList->data[c] == 1);
        // The length is checked before any, so an empty list is reported as a wrong length and not
        // as one that keeps nothing.
        if (keep.size() != ZuApiChartsBase(chart, density).GetDeviceSpace().GetNumChannels())
            throw zuApiException(ZU_ERR_ARGUMENT,
                                 "Length of inIncludeList must exactly match number of channels in chart");
        if (!any) throw zuApiException(ZU_ERR_ARGUMENT, "inIncludeList keeps no channel");
        *outChartData = ZuApiChartsExtract(chart, density, *inMask, &keep, "zuGetChartDataReducedExtract");
        return 0;
    });
}

zuStatus zuCreateChartData(zuHandle* key, zuHandle* inExtraParams, zuHandle* inColorantStrList,
                           const zuDoubleList* inDeviceCoordList, const zuDoubleList* inColorDataList,
                           zuHandle** outChartData) {
    zuStringList* names = nullptr;
    zuDictionary* d = nullptr;
    zuCall call("zuCreateChartData", key);
    // Both lookups ignore their faults so that the lambda can answer them itself: the name list
    // with a message of its own, the dictionary with the status of its handle check.
    call.Require(outChartData)
        .Use(inColorantStrList, names, zuUseNoLock | zuUseIgnoreFault)
        .Use(inExtraParams, d, zuUseOptional | zuUseNoLock | zuUseIgnoreFault);
    return call.Run([&] {
        if (names == nullptr) throw zuApiException(ZU_ERR_ARGUMENT, "The inColorantStrList list was incorrect.");
        if (inExtraParams != nullptr && d == nullptr) {
            // The handle is checked again to recover the status that the lookup dropped. If the
            // check passes and there still was no dictionary, the handle has no object behind it
            // and counts as invalid.
            const int32_t status = zuCheckHandle(zuTypeDictionary, inExtraParams);
            return status != 0 ? status : static_cast<int32_t>(ZU_ERR_INVALID_HANDLE);
        }
        std::vector<qvColorant> colorants;
        // texts is a reference into the list, so the lock must last until the loop is done. The
        // catch block releases it when building a colorant throws; the normal path releases it
        // after the block.
        names->Lock();
        try {
            uint32_t unknown = 0;
            const std::vector<std::string>& texts = names->Texts();
            for (uint32_t i = 0; i < texts.size(); ++i)
                colorants.push_back(ZuApiChartsColorant(texts[i], i, unknown));
        } catch (...) {
            names->Unlock();
            throw;
        }
        names->Unlock();
        const qvDeviceSpace space(colorants);
        // The two lists are not part of Require, so they are tested here, before the references
        // below are formed from them.
        if (inDeviceCoordList == nullptr || inColorDataList == nullptr)
            throw zuDoubleListException("inDeviceCoordList or inColorDataList is missing");
        const zuDoubleList& dev = *inDeviceCoordList;
        const zuDoubleList& colour = *inColorDataList;
        if (dev.channels != colorants.size()) throw zuApiException(ZU_ERR_ARGUMENT, "Number of channels mismatch");
        if (dev.points != colour.points) throw zuApiException(ZU_ERR_ARGUMENT, "Number of points mismatch");
        // The number of values in each point decides the kind of chart: 3 are taken as Lab, 31 or
        // 36 as a spectrum.
        if (colour.channels != 3 && colour.channels != 31 && colour.channels != 36)
            throw zuApiException(ZU_ERR_ARGUMENT, "Number of inColorDataList data values/channels unexpected");
        // A list without points may have no data. With points, the colour data must be there,
        // while device data may be null only if there are no colorants and so nothing to read.
        if (dev.points != 0 && ((dev.channels != 0 && dev.data == nullptr) || colour.data == nullptr))
            throw zuDoubleListException("inDeviceCoordList or inColorDataList has no data");
        zuCheckFiniteList("inDeviceCoordList", dev);
        zuCheckFiniteList("inColorDataList", colour);

        std::vector<qvDeviceCoord> coords(dev.points, qvDeviceCoord(dev.channels));
        std::vector<std::string> ids(dev.points);
        for (uint32_t p = 0; p < dev.points; ++p) {
            // Values are stored point after point. With 4 colorants, channel 1 of point 2 is
            // data[2 * 4 + 1], or data[9]. The cast to size_t keeps a large list from overflowing
            // 32 bits.
            for (uint32_t c = 0; c < dev.channels; ++c) coords[p][c] = dev.data[size_t(p) * dev.channels + c];
            // Samples are numbered from 0 in list order, so three points get the ids "0", "1" and
            // "2".
            ids[p] = std::to_string(p);
        }
        qvCountedPointer<qvChartData> chart;
        if (colour.channels == 3) {
            std::vector<qvLabTriple> lab(colour.points);
            for (uint32_t p = 0; p < colour.points; ++p)
                lab[p] = qvLabTriple{colour.data[p * 3], colour.data[p * 3 + 1], colour.data[p * 3 + 2]};
            chart = qvCountedPointer<qvChartData>(new qvChartData(qvD50White));
            (void)chart->SetLabData(space, coords, lab);
        } else {
            std::vector<qvStdSpectrum> spectra;
            spectra.reserve(colour.points);
            for (uint32_t p = 0; p < colour.points; ++p) {
                // Each spectrum is a copy of one row, 31 or 36 values long, so the chart does not
                // depend on the caller's memory after the call.
                const double* v = colour.data + size_t(p) * colour.channels;
                spectra.emplace_back(std::vector<double>(v, v + colour.channels));
            }
            // The counted pointer takes ownership at once, so a later exception frees the chart.
            // The plain pointer remains only because SetSpectralData is called through the derived
            // type, while chart has the type of the base class.
            auto* spectral = new qvSpectralChartData(qvStdIlluminants[0], qvStdObservers[0], 3);
            chart = qvCountedPointer<qvChartData>(spectral);
            (void)spectral->SetSpectralData(space, coords, spectra);
        }
        chart->SetSampleIds(ids);
        std::string header = "CGATS.5\nDESCRIPTOR\t\"DazovOrurivURE Created Data File\"\nCREATED\t\"" +
                             zuCreationDate() + "\"\n";
        qvCGATSReader writer;
        const std::string data = writer.BuildCGATSDataString(chart.Get(), header);
        // The chart text joins the header, the remark line and the data string; the remark is
        // added here only and is not in the header handed to the writer.
        chart->SetChartText(qvChartTextPtr(
            new std::string(header + "#This file is generated by zuCreateChartData\n" + data)));
        *outChartData = zuNewHandle(std::make_unique<zuChartData>(chart), "zuCreateChartData");
        return 0;
    });
}

zuStatus zuLoadChartData(zuHandle* key, const char* path, zuHandle** outChartData) {
    return zuCall("zuLoadChartData", key).Require(path, outChartData).Run([&] {
        // Anything that is not a file, a folder included, is answered as not found before the
        // reader is started.
        if (qvPath(path).GetType() != eFile) return ZU_ERR_FILE_NOT_FOUND;
        // The unique pointer owns the chart until it is moved into the handle, so a failure in
        // between leaks nothing.
        std::unique_ptr<zuChartData> chart(zuChartData::CreateFromFile(path));
        *outChartData = zuNewHandle(std::move(chart), "zuLoadChartData");
        return 0;
    });
}

zuStatus zuLoadDensityChartData(zuHandle* key, const char* path, uint32_t densitySpecification,
                                zuHandle** outChartData) {
    return zuCall("zuLoadDensityChartData", key).Require(path, outChartData).Run([&] {
        // The specification is converted before the path is examined, so a failure of the
        // conversion comes ahead of a missing file.
        const uint32_t type = zuDensityTypeFromSpecification(densitySpecification);
        if (qvPath(path).GetType() != eFile) return ZU_ERR_FILE_NOT_FOUND;
        std::unique_ptr<zuDensityChartData> chart(zuDensityChartData::CreateFromFile(path, type));
        *outChartData = zuNewHandle(std::move(chart), "zuLoadDensityChartData");
        return 0;
    });
}

zuStatus zuSaveChartData(zuHandle* key, const char* path, zuHandle* chartData) {
    zuCall call("zuSaveChartData", key);
    zuChartData* chart = nullptr;
    zuDensityChartData* density = nullptr;
    call.Require(path, chartData);
    ZuApiChartsUse(call, chartData, chart, density, "invalid chart object");
    return call.Run([&] {
        // The path is tested before anything is written. The message has to be set by hand because
        // this branch returns a status instead of throwing an exception that carries one.
        if (!zuSavePathUsable(path)) {
            call.SetMessage("invalid file path");
            return ZU_ERR_INVALID_PATH;
        }
        qvCGATSReader::SaveChartData(ZuApiChartsBase(chart, density), qvPath(path));
        return 0;
    });
}

zuStatus zuFindAvailableCharts(zuHandle* key, zuHandle* inExtraParams, zuHandle** outStringList) {
    zuDictionary* d = nullptr;
    return zuCall("zuFindAvailableCharts", key).Require(inExtraParams, outStringList)
        .Use(inExtraParams, d).Run([&] {
            qvDictionary options;
            const qvDictionary& extra = d->Get();
            int32_t channels = 0;
            // A missing channel count leaves options empty, so the search is not narrowed. The
            // comparison is signed and comes before the cast: -1 is refused as less than 3 and
            // cannot turn into a huge unsigned number.
            if (extra.GetSInt32("Channels", channels) == 0) {
                if (channels < 3 || channels > 7)
                    throw zuApiException(ZU_ERR_ARGUMENT,
                                         "invalid number of channels (" + zuIntToString(channels) + ")");
                options.AddUInt32("Channels", static_cast<uint32_t>(channels));
            }
            std::string text;
            // "Model" and "Device" are only checked, not handed on: each may be absent, but if
            // present it must be exactly "CN" or "generic", in this spelling.
            if (extra.GetString("Model", text) == 0 && text != "CN")
                throw zuApiException(ZU_ERR_ARGUMENT, "unsupported model (" + text + ")");
            if (extra.GetString("Device", text) == 0 && text != "generic")
                throw zuApiException(ZU_ERR_ARGUMENT, "undefined device (" + text + ")");
            auto list = std::make_unique<zuStringList>(qvChartInkingsFactory::FindAvailableCharts(options));
            *outStringList = zuNewHandle(std::move(list), "zuFindAvailableCharts");
            return 0;
        });
}

zuStatus zuGetChartSize(zuHandle* key, const char* chartName, uint32_t* outChannels,
                        uint32_t* outPatches) {
    return zuCall("zuGetChartSize", key).Require(chartName, outChannels, outPatches).Run([&] {
        *outChannels = 0;
        *outPatches = 0;
        // Both results were set to 0 first, so a lookup that throws leaves 0 and 0 with the caller
        // and not old values.
        const std::vector<qvDeviceCoord> patches = ZuApiChartsInkings(chartName);
        *outPatches = static_cast<uint32_t>(patches.size());
        // The channel count is read from the first patch, which an empty chart does not have; in
        // that case both numbers stay 0.
        if (!patches.empty()) *outChannels = patches[0].GetNumChannels();
        return 0;
    });
}

zuStatus zuGetChartInkings(zuHandle* key, const char* chartName, zuDoubleList* outDeviceCoordList) {
    return zuCall("zuGetChartInkings", key).Require(chartName, outDeviceCoordList).Run([&] {
        zuDoubleList& out = *outDeviceCoordList;
        const std::vector<qvDeviceCoord> patches = ZuApiChartsInkings(chartName);
        if (patches.empty()) throw zuApiException(ZU_ERR_ARGUMENT, "No patches created");
        // The caller provides the list in its exact size, which zuGetChartSize reports; a larger
        // one is refused as well. The empty case is handled above because the channel check reads
        // patches[0].
        if (out.points != patches.size())
            throw zuApiException(ZU_ERR_ARGUMENT, "Incorrect number of patches in outDeviceCoordList");
        if (out.channels != patches[0].GetNumChannels())
            throw zuApiException(ZU_ERR_ARGUMENT, "Incorrect number of channels in outDeviceCoordList");
        if (out.data == nullptr) throw zuApiException(ZU_ERR_ARGUMENT, "outDeviceCoordList has no data");
        // Every patch of a built-in chart has the chart's channel count.
        const size_t room = size_t(out.points) * out.channels;
        // Patches are written one after another without gaps: with 4 channels, channel 1 of patch
        // 2 lands at index 9. The limit room keeps the loop within points * channels values
        // whatever count a patch reports.
        size_t at = 0;
        for (const qvDeviceCoord& p : patches)
            for (uint32_t c = 0; c < p.GetNumChannels() && at < room; ++c) out.data[at++] = p[c];
        return 0;
    });
}

zuStatus zuGetChartType(zuHandle* key, zuHandle* chartData, uint32_t* outChartType,
                        zuHandle* inExtraParams) {
    zuChartData* chart = nullptr;
    zuDictionary* d = nullptr;
    // Only the plain chart type is looked up and its fault is not ignored, so a density chart
    // handle fails here, unlike in the count and query calls.
    return zuCall("zuGetChartType", key).Require(chartData, outChartType).Use(chartData, chart)
        .Use(inExtraParams, d, zuUseOptional | zuUseIgnoreFault).Run([&] {
            *outChartType = qvIdentifyChartType(chart->GetObject(), qvCountedPointer<qvDictionary>());
            return 0;
        });
}

zuStatus zuGetNumberOfChannels(zuHandle* key, zuHandle* chartData, uint32_t* outChannels) {
    return ZuApiChartsCount("zuGetNumberOfChannels", key, chartData, outChannels,
                            [](const qvChartBase& c) { return c.GetDeviceSpace().GetNumChannels(); });
}

zuStatus zuGetNumberOfPatches(zuHandle* key, zuHandle* chartData, uint32_t* outPatches) {
    return ZuApiChartsCount("zuGetNumberOfPatches", key, chartData, outPatches,
                            [](const qvChartBase& c) { return c.GetPatchCount(); });
}

zuStatus zuQueryChart(zuHandle* key, zuHandle* chartData, uint32_t kind, uint32_t inPatchNumber,
                      char* name, zuDoubleList* outQueryData) {
    zuCall call("zuQueryChart", key);
    zuChartData* chart = nullptr;
    zuDensityChartData* density = nullptr;
    call.Require(chartData, name, outQueryData);
    ZuApiChartsUse(call, chartData, chart, density, nullptr);
    return call.Run([&] {
        // Here only the pointers are required; kind and inPatchNumber go unchanged to the Query of
        // whichever chart the handle holds.
        if (chart != nullptr) chart->Query(kind, inPatchNumber, name, *outQueryData);
        else density->Query(kind, inPatchNumber, name, *outQueryData);
        return 0;
    });
}

}  // extern "C"
