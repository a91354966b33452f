// CxF files: loading, the equivalent CGATS header, the version, the name and
// reference lists and the value tables.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "API/Source/zuApiFrame.h"
#include "AdvXMLParser/AdvXMLParser.h"
#include "ObjectClasses/zuCxF.h"
#include "ObjectClasses/zuDictionary.h"
#include "Utilities/qvPath.h"

namespace {

// Status of a CxF file that does not parse as XML.
constexpr int32_t kZuApiCxFParseFailure = 210000;

// A call on a CxF handle: a missing handle or output pointer is 13 (stored),
// a handle fault is returned but not stored. The work gets the file model.
template <class Work>
int32_t ZuApiCxFCall(const char* name, zuHandle* key, zuHandle* handle, const void* out, Work work) {
    // The output pointer comes in as const void* because it is only tested for null here; the work
    // of each caller captures it with its real type and writes through that.
    zuCall call(name, key, zuCall::kHandleFaultsUnstored);
    zuCxF* cxf = nullptr;
    call.Require(handle, out).Use(handle, cxf);
    return call.Run([&] {
        // The counted pointer is copied rather than referenced, so the file model stays alive
        // until the work has returned. The work gets the model itself and needs no handle test of
        // its own.
        const qvCountedPointer<CXFFile> file = cxf->GetObject();
        return work(*file);
    });
}

// A string-list answer: on 0 the strings behind a new "SLst" handle.
template <class Question>
int32_t ZuApiCxFStrings(const char* name, zuHandle* key, zuHandle* handle, zuHandle** out,
                        Question question) {
    return ZuApiCxFCall(name, key, handle, out, [&](const CXFFile& file) {
        std::vector<std::string> texts;
        const int32_t answer = question(file, texts);
        // Any other answer is returned as the status, without a handle, and out is not written by
        // the work. An answer of 0 with no texts still gives a handle, to an empty list.
        if (answer != 0) return answer;
        *out = zuNewHandle(std::make_unique<zuStringList>(texts), name);
        return 0;
    });
}

// A value-table answer. The list's counts on entry are its capacity when it
// has data; a table that does not fit gives 10004 with the needed counts.
// Rows shorter than the first are padded with 0.
template <class Question>
int32_t ZuApiCxFTable(const char* name, zuHandle* key, zuHandle* handle, zuDoubleList* out,
                      bool countsAlways, Question question) {
    return ZuApiCxFCall(name, key, handle, out, [&](const CXFFile& file) {
        CXFValueList rows;
        const int32_t answer = question(file, rows);
        // The first row sets the number of channels for the whole table; no rows give 0 channels
        // and 0 points.
        const size_t n = rows.empty() ? 0 : rows.front().size();
        // The capacity is read before the counts are overwritten, and multiplied in 64 bits: 65536
        // by 65536 would wrap to 0 in 32.
        const uint64_t room = static_cast<uint64_t>(out->channels) * out->points;
        // With countsAlways false a failed question leaves the list as the caller passed it. With
        // true the counts of whatever rows came back are stored further down, and the answer is
        // still returned.
        if (answer != 0 && !countsAlways) return answer;
        const uint32_t channels = static_cast<uint32_t>(n);
        const uint32_t points = static_cast<uint32_t>(rows.size());
        // The total is compared, not the shape: a list of 3 channels by 10 points holds 30 values,
        // so a table of 6 by 5 fits. One of 31 by 1 does not; the counts become 31 and 1, and the
        // data stays untouched.
        if (answer == 0 && out->data != nullptr && static_cast<uint64_t>(channels) * points > room) {
            out->channels = channels;
            out->points = points;
            return static_cast<int32_t>(ZU_ERR_BUFFER_TOO_SMALL);
        }
        out->channels = channels;
        out->points = points;
        // A list without data is a question for the size: the counts are set and 0 is returned.
        // The caller can then provide channels * points doubles and call again with the counts as
        // they are.
        if (answer != 0 || out->data == nullptr) return answer;
        double* to = out->data;
        for (const std::vector<double>& row : rows) {
            const size_t have = row.size() < n ? row.size() : n;
            // The rows follow one another, each with exactly n values. With n = 3 a row 1, 2 is
            // written as 1, 2, 0, while a row 1, 2, 3, 4 loses its last value. The fixed step
            // keeps later rows in their columns.
            for (size_t c = 0; c < n; ++c) *to++ = c < have ? row[c] : 0.0;
        }
        return 0;
    });
}

}  // namespace

extern "C" {

zuStatus zuLoadCxFData(zuHandle* key, const char* path, zuHandle** outCxFData) {
    zuCall call("zuLoadCxFData", key);
    call.Require(path, outCxFData);
    return call.Run([&] {
        // The braces matter: with round brackets this line would declare a function named file
        // instead of a path.
        const qvPath file{std::string(path)};
        if (file.GetType() != eFile) return static_cast<int32_t>(ZU_ERR_FILE_NOT_FOUND);
        qvCountedPointer<CXFFile> model(new CXFFile);
        int32_t status = 0;
        // Only the parser's own exception becomes a status here; other exceptions go on to Run.
        try {
            status = model->Load(file);
        } catch (const AdvXMLParser::ParsingException&) {
            status = kZuApiCxFParseFailure;
        }
        // Status 27 alone does not say that a number was at fault, so the model's count is asked
        // as well. It is thrown instead of returned so that the message can name the file; any
        // other 27 is returned plainly below.
        if (status == 27 && model->notFiniteNumbers != 0) {
            throw zuApiException(27, file.GetString() +
                                         ": a number of the file is not finite or too large for a double");
        }
        // The model is dropped on a failure, and outCxFData is written only after a complete load.
        if (status != 0) return status;
        *outCxFData = zuNewHandle(std::make_unique<zuCxF>(model), "zuLoadCxFData");
        return 0;
    });
}

zuStatus zuGetEquivalentCGATSHeaderFromCxF(zuHandle* key, zuHandle* cxfData, uint32_t* ioSize,
                                           char* buffer) {
    return ZuApiCxFCall("zuGetEquivalentCGATSHeaderFromCxF", key, cxfData, ioSize,
                        [&](const CXFFile& file) {
                            std::string text;
                            file.GetEquivalentCGATSHeader(text);
                            // The size returned includes a closing zero, so a text of 4294967295
                            // characters would make needed wrap to 0 in 32 bits. It is refused
                            // before the cast.
                            if (text.size() >= UINT32_MAX) return static_cast<int32_t>(ZU_ERR_BUFFER_TOO_SMALL);
                            const uint32_t needed = static_cast<uint32_t>(text.size()) + 1;
                            // A null buffer asks for the size only: a text of 120 characters sets
                            // ioSize to 121 and returns 0. With a buffer, ioSize is its capacity
                            // on entry and the bytes written, closing zero included, on return.
                            if (buffer != nullptr) {
                                // A short buffer leaves both ioSize and the buffer as they were,
                                // unlike the value tables, which store the needed counts. The
                                // caller learns the size by asking with a null buffer.
                                if (*ioSize < needed) return static_cast<int32_t>(ZU_ERR_BUFFER_TOO_SMALL);
                                std::memcpy(buffer, text.data(), text.size());
                                buffer[text.size()] = '\0';
                            }
                            *ioSize = needed;
                            return 0;
                        });
}

zuStatus zuGetCXFVersion(zuHandle* key, zuHandle* cxfData, int32_t* outVersion) {
    return ZuApiCxFCall("zuGetCXFVersion", key, cxfData, outVersion, [&](const CXFFile& file) {
        *outVersion = static_cast<int32_t>(file.version);
        return 0;
    });
}

zuStatus zuGetIDValuesFromCxFObjectCollection(zuHandle* key, zuHandle* cxfData, zuHandle** outStringList) {
    return ZuApiCxFStrings("zuGetIDValuesFromCxFObjectCollection", key, cxfData, outStringList,
                           [](const CXFFile& f, std::vector<std::string>& t) { return f.GetObjectIds(t); });
}

zuStatus zuGetNameValuesFromCxFObjectCollection(zuHandle* key, zuHandle* cxfData, zuHandle** outStringList) {
    return ZuApiCxFStrings("GetNameValuesFromObjectCollection", key, cxfData, outStringList,
                           [](const CXFFile& f, std::vector<std::string>& t) { return f.GetObjectNames(t); });
}

zuStatus zuGetNameValuesFromCxFQualityControl(zuHandle* key, zuHandle* cxfData, zuHandle** outStringList) {
    return ZuApiCxFStrings("zuGetNameValuesFromCxFQualityControl", key, cxfData, outStringList,
                           [](const CXFFile& f, std::vector<std::string>& t) {
                               return f.GetQualityControlNames(t);
                           });
}

zuStatus zuGetStandardRefsFromCxFQualityControl(zuHandle* key, zuHandle* cxfData, zuHandle** outStringList) {
    return ZuApiCxFStrings("zuGetStandardRefsFromCxFQualityControl", key, cxfData, outStringList,
                           [](const CXFFile& f, std::vector<std::string>& t) { return f.GetStandardRefs(t); });
}

zuStatus zuGetObjectRefsFromCxFSpotInkCharacterisation(zuHandle* key, zuHandle* cxfData,
                                                       zuHandle** outStringList) {
    return ZuApiCxFStrings("zuGetObjectRefsFromCxFSpotInkCharacterisation", key, cxfData, outStringList,
                           [](const CXFFile& f, std::vector<std::string>& t) {
                               return f.GetSpotInkObjectRefs(t);
                           });
}

zuStatus zuGetColorantNamesFromCxF(zuHandle* key, zuHandle* cxfData, zuHandle** outStringList) {
    return ZuApiCxFStrings("zuGetColorantNamesFromCxF", key, cxfData, outStringList,
                           [](const CXFFile& f, std::vector<std::string>& t) { return f.GetColorantNames(t); });
}

zuStatus zuGetSpotColorNameFromCxF(zuHandle* key, zuHandle* cxfData, zuHandle** outStringList) {
    return ZuApiCxFStrings("zuGetSpotColorNameFromCxF", key, cxfData, outStringList,
                           [](const CXFFile& f, std::vector<std::string>& t) {
                               std::string name;
                               // The model gives a single name here, not a list. It is wrapped as
                               // a list of one so that the answer has the same form as the other
                               // name calls; on a failure nothing is added, and ZuApiCxFStrings
                               // returns the answer without a handle.
                               const int32_t answer = f.GetSpotColorName(name);
                               if (answer == 0) t.push_back(name);
                               return answer;
                           });
}

zuStatus zuGetDeviceValuesFromCxF(zuHandle* key, zuHandle* cxfData, zuDoubleList* outValues) {
    // The argument true stores the counts even when the model reports a failure, so after an error
    // the list no longer shows the caller's capacity.
    return ZuApiCxFTable("zuGetDeviceValuesFromCxF", key, cxfData, outValues, true,
                         [](const CXFFile& f, CXFValueList& v) { return f.GetDeviceValues(v); });
}

zuStatus zuGetSpotColorDeviceValuesFromCxF(zuHandle* key, zuHandle* cxfData, zuDoubleList* outValues) {
    return ZuApiCxFTable("zuGetSpotColorDeviceValuesFromCxF", key, cxfData, outValues, true,
                         [](const CXFFile& f, CXFValueList& v) { return f.GetSpotColorDeviceValues(v); });
}

zuStatus zuGetSpectrumValuesFromCxF(zuHandle* key, zuHandle* cxfData, zuDoubleList* outValues) {
    // The argument false keeps the caller's counts when the model reports a failure, as for the
    // Lab values.
    return ZuApiCxFTable("zuGetSpectrumValuesFromCxF", key, cxfData, outValues, false,
                         [](const CXFFile& f, CXFValueList& v) {
                             // GetSpectrumValues needs these two as outputs, but they are not
                             // passed on: the caller gets only the table, without its wavelength
                             // scale.
                             double startWL = 0, increment = 0;
                             return f.GetSpectrumValues(v, startWL, increment);
                         });
}

zuStatus zuGetLabValuesFromCxF(zuHandle* key, zuHandle* cxfData, zuDoubleList* outValues) {
    return ZuApiCxFTable("zuGetLabValuesFromCxF", key, cxfData, outValues, false,
                         [](const CXFFile& f, CXFValueList& v) { return f.GetLabValues(v); });
}

zuStatus zuGetXYZValuesFromCxF(zuHandle* key, zuHandle* cxfData, zuDoubleList* outValues) {
    return ZuApiCxFTable("zuGetXYZValuesFromCxF", key, cxfData, outValues, true,
                         [](const CXFFile& f, CXFValueList& v) { return f.GetXYZValues(v); });
}

zuStatus zuGetDensityValuesCxF(zuHandle* key, zuHandle* cxfData, zuDoubleList* outValues) {
    return ZuApiCxFTable("zuGetDensityValuesCxF", key, cxfData, outValues, true,
                         [](const CXFFile& f, CXFValueList& v) { return f.GetDensityValues(v); });
}

}  // extern "C"
