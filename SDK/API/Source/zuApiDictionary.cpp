// Option dictionaries: create, fill, read, empty, save and load.
#include <memory>
#include <string>
#include <vector>

#include "API/Source/zuApiFiles.h"
#include "API/Source/zuApiFrame.h"
#include "API/Source/zuApiLists.h"
#include "ObjectClasses/zuDictionary.h"
#include "Utilities/qvPath.h"

namespace {

// The n values of a list item into the caller's array (when given and large
// enough); n always goes to *ioCount.
template <class T>
int32_t ZuApiDictionaryCopyList(const std::vector<T>& list, uint32_t* ioCount, T* values) {
    const uint32_t n = static_cast<uint32_t>(list.size());
    int32_t status = 0;
    if (values != nullptr) {
        if (*ioCount >= n) std::copy(list.begin(), list.end(), values);
        else status = ZU_ERR_BUFFER_TOO_SMALL;
    }
    *ioCount = n;
    return status;
}

}  // namespace

extern "C" {

zuStatus zuCreateDictionary(zuHandle* key, zuHandle** outDictionary) {
    return zuCall("zuCreateDictionary", key).Require(outDictionary).Run([&] {
        *outDictionary = zuNewHandle(std::make_unique<zuDictionary>(), "zuCreateDictionary");
        return 0;
    });
}

zuStatus zuSaveDictionary(zuHandle* key, zuHandle* dictionary, const char* path) {
    zuDictionary* d = nullptr;
    zuCall call("zuSaveDictionary", key);
    call.Require(dictionary, path).Use(dictionary, d, zuUseAnyNumbers, "invalid dictionary object");
    return call.Run([&] {
        // The loader refuses a number that is not finite, so such a file is
        // never written.
        const std::string nonFinite = d->Get().FindNonFinite();
        if (!nonFinite.empty())
            throw zuApiException(ZU_ERR_ARGUMENT, "item \"" + nonFinite + "\" is not a finite number");
        if (!zuSavePathUsable(path)) {
            call.SetMessage("invalid file path");
            return ZU_ERR_INVALID_PATH;
        }
        return d->SaveToFile(path);
    });
}

zuStatus zuLoadDictionary(zuHandle* key, const char* path, zuHandle** outDictionary) {
    zuCall call("zuLoadDictionary", key);
    return call.Require(path, outDictionary).Run([&] {
        if (qvPath(path).GetType() != eFile) return ZU_ERR_FILE_NOT_FOUND;
        int32_t status = 0;
        std::string message;
        std::unique_ptr<zuDictionary> loaded(zuDictionary::LoadFromFile(path, status, message));
        if (!loaded) {
            call.SetMessage(message);
            return status;
        }
        *outDictionary = zuNewHandle(std::move(loaded), "zuLoadDictionary");
        return 0;
    });
}

zuStatus zuRemoveAllDictionaryItems(zuHandle* key, zuHandle* dictionary) {
    zuDictionary* d = nullptr;
    return zuCall("zuRemoveAllDictionaryItems", key).Require(dictionary).Use(dictionary, d, zuUseAnyNumbers).Run([&] {
        d->Get().RemoveAllItems();
        return 0;
    });
}

zuStatus zuRemoveDictionaryItem(zuHandle* key, zuHandle* dictionary, const char* name) {
    zuDictionary* d = nullptr;
    return zuCall("zuRemoveDictionaryItem", key).Require(dictionary, name).Use(dictionary, d, zuUseAnyNumbers).Run(
        [&] { return d->Get().RemoveItem(name); });
}

zuStatus zuFindDictionaryItem(zuHandle* key, zuHandle* dictionary, const char* name) {
    zuDictionary* d = nullptr;
    return zuCall("zuFindDictionaryItem", key).Require(dictionary, name).Use(dictionary, d, zuUseAnyNumbers).Run(
        [&] { return d->Get().FindItem(name) ? 0 : ZU_ERR_KEY_NOT_FOUND; });
}

zuStatus zuAddDictionaryString(zuHandle* key, zuHandle* dictionary, const char* name,
                               const char* value) {
    zuDictionary* d = nullptr;
    return zuCall("zuAddDictionaryString", key).Require(dictionary, name, value).Use(dictionary, d, zuUseAnyNumbers)
        .Run([&] { return d->Get().AddString(name, value); });
}

zuStatus zuGetDictionaryString(zuHandle* key, zuHandle* dictionary, const char* name,
                               uint32_t* ioSize, char* buffer) {
    zuDictionary* d = nullptr;
    return zuCall("zuGetDictionaryString", key).Require(dictionary, name, ioSize).Use(dictionary, d, zuUseAnyNumbers)
        .Run([&] {
            std::string text;
            const int32_t status = d->Get().GetString(name, text);
            return status != 0 ? status : zuCopyText(text, ioSize, buffer);
        });
}

zuStatus zuAddDictionaryStrings(zuHandle* key, zuHandle* dictionary, const char* name,
                                zuHandle* stringList) {
    zuDictionary* d = nullptr;
    zuStringList* l = nullptr;
    return zuCall("zuAddDictionaryStrings", key).Require(dictionary, name).Use(dictionary, d, zuUseAnyNumbers)
        .Use(stringList, l).Run([&] { return d->Get().AddStringList(name, l->Texts()); });
}

zuStatus zuGetDictionaryStrings(zuHandle* key, zuHandle* dictionary, const char* name,
                                zuHandle** outStringList) {
    zuDictionary* d = nullptr;
    return zuCall("zuGetDictionaryStrings", key).Require(dictionary, name, outStringList)
        .Use(dictionary, d, zuUseAnyNumbers).Run([&] {
            const std::vector<std::string>* texts = nullptr;
            const int32_t status = std::as_const(d->Get()).GetStringList(name, texts);
            if (status != 0) return status;
            if (texts == nullptr) return ZU_ERR_KEY_NOT_FOUND;
            *outStringList =
                zuNewHandle(std::make_unique<zuStringList>(*texts), "zuGetDictionaryStrings");
            return 0;
        });
}

zuStatus zuAddDictionaryDouble(zuHandle* key, zuHandle* dictionary, const char* name,
                               double value) {
    zuDictionary* d = nullptr;
    return zuCall("zuAddDictionaryDouble", key).Require(dictionary, name).Use(dictionary, d, zuUseAnyNumbers).Run(
        [&] { return d->Get().AddDouble(name, value, false); });
}

zuStatus zuGetDictionaryDouble(zuHandle* key, zuHandle* dictionary, const char* name,
                               double* outValue) {
    zuDictionary* d = nullptr;
    return zuCall("zuGetDictionaryDouble", key).Require(dictionary, name, outValue)
        .Use(dictionary, d, zuUseAnyNumbers).Run([&] {
            double value = 0;
            const int32_t status = d->Get().GetDouble(name, value);
            if (status == 0) *outValue = value;
            return status;
        });
}

zuStatus zuAddDictionaryDoubles(zuHandle* key, zuHandle* dictionary, const char* name,
                                uint32_t count, const double* values) {
    zuDictionary* d = nullptr;
    return zuCall("zuAddDictionaryDoubles", key).Require(dictionary, name, values)
        .Use(dictionary, d, zuUseAnyNumbers).Run([&] {
            if (count == 0) return ZU_ERR_ARGUMENT;
            return d->Get().AddDoubleList(name, std::vector<double>(values, values + count), false);
        });
}

zuStatus zuGetDictionaryDoubles(zuHandle* key, zuHandle* dictionary, const char* name,
                                uint32_t* ioCount, double* values) {
    zuDictionary* d = nullptr;
    return zuCall("zuGetDictionaryDoubles", key).Require(dictionary, name, ioCount)
        .Use(dictionary, d, zuUseAnyNumbers).Run([&] {
            const std::vector<double>* list = nullptr;
            const int32_t status = std::as_const(d->Get()).GetDoubleList(name, list);
            return status != 0 ? status : ZuApiDictionaryCopyList(*list, ioCount, values);
        });
}

zuStatus zuAddDictionarySInt32(zuHandle* key, zuHandle* dictionary, const char* name,
                               int32_t value) {
    zuDictionary* d = nullptr;
    return zuCall("zuAddDictionarySInt32", key).Require(dictionary, name).Use(dictionary, d, zuUseAnyNumbers).Run(
        [&] { return d->Get().AddSInt32(name, value); });
}

zuStatus zuGetDictionarySInt32(zuHandle* key, zuHandle* dictionary, const char* name,
                               int32_t* outValue) {
    zuDictionary* d = nullptr;
    return zuCall("zuGetDictionarySInt32", key).Require(dictionary, name, outValue)
        .Use(dictionary, d, zuUseAnyNumbers).Run([&] {
            int32_t value = 0;
            const int32_t status = d->Get().GetSInt32(name, value);
            if (status == 0) *outValue = value;
            return status;
        });
}

zuStatus zuAddDictionarySInt32s(zuHandle* key, zuHandle* dictionary, const char* name,
                                uint32_t count, const int32_t* values) {
    zuDictionary* d = nullptr;
    return zuCall("zuAddDictionarySInt32s", key).Require(dictionary, name, values)
        .Use(dictionary, d, zuUseAnyNumbers).Run([&] {
            if (count == 0) return ZU_ERR_ARGUMENT;
            return d->Get().AddSInt32List(name, std::vector<int32_t>(values, values + count));
        });
}

zuStatus zuGetDictionarySInt32s(zuHandle* key, zuHandle* dictionary, const char* name,
                                uint32_t* ioCount, int32_t* values) {
    zuDictionary* d = nullptr;
    return zuCall("zuGetDictionarySInt32s", key).Require(dictionary, name, ioCount)
        .Use(dictionary, d, zuUseAnyNumbers).Run([&] {
            const std::vector<int32_t>* list = nullptr;
            const int32_t status = std::as_const(d->Get()).GetSInt32List(name, list);
            return status != 0 ? status : ZuApiDictionaryCopyList(*list, ioCount, values);
        });
}

zuStatus zuAddDictionaryDoubleList(zuHandle* key, zuHandle* dictionary, const char* name,
                                   const zuDoubleList* inDoubleList) {
    zuDictionary* d = nullptr;
    return zuCall("zuAddDictionaryDoubleList", key).Require(dictionary, name, inDoubleList)
        .Use(dictionary, d, zuUseAnyNumbers).Run([&] {
            const zuDoubleList& list = *inDoubleList;
            if (list.channels == 0 || list.points == 0)
                throw zuApiException(ZU_ERR_ARGUMENT, "Invalid DoubleList size.");
            zuCheckDoubleListMin("inDoubleList", list, 1, 1);
            std::vector<std::vector<double>> rows(list.points);
            for (uint32_t p = 0; p < list.points; ++p) {
                const double* row = list.data + static_cast<size_t>(p) * list.channels;
                rows[p].assign(row, row + list.channels);
            }
            return d->Get().AddDouble2DList(name, rows);
        });
}

zuStatus zuGetDictionaryDoubleList(zuHandle* key, zuHandle* dictionary, const char* name,
                                   zuDoubleList* outDoubleList) {
    zuDictionary* d = nullptr;
    return zuCall("zuGetDictionaryDoubleList", key).Require(dictionary, name, outDoubleList)
        .Use(dictionary, d, zuUseAnyNumbers).Run([&] {
            zuDoubleList& list = *outDoubleList;
            const uint64_t capacity = uint64_t(list.channels) * list.points;
            if (capacity != 0) zuCheckDoubleListMin("outDoubleList", list, 0, 0);
            const std::vector<std::vector<double>>* rows = nullptr;
            int32_t status = std::as_const(d->Get()).GetDouble2DList(name, rows);
            if (status == ZU_ERR_WRONG_ITEM_TYPE) status = ZU_ERR_KEY_NOT_FOUND;
            if (status != 0) return status;
            const uint64_t length = rows->empty() ? 0 : (*rows)[0].size();
            if (uint64_t(rows->size()) * length > capacity) return ZU_ERR_BUFFER_TOO_SMALL;
            for (const std::vector<double>& row : *rows)
                if (row.size() != length) return ZU_ERR_ARGUMENT;
            double* out = list.data;
            for (const std::vector<double>& row : *rows) out = std::copy(row.begin(), row.end(), out);
            return 0;
        });
}

zuStatus zuAddDictionaryZUDictionary(zuHandle* key, zuHandle* dictionary, const char* name,
                                     zuHandle* source) {
    zuDictionary* target = nullptr;
    zuDictionary* from = nullptr;
    return zuCall("zuAddDictionaryZUDictionary", key).Require(dictionary, name, source)
        .Use(dictionary, target, zuUseAnyNumbers).Use(source, from, zuUseAnyNumbers).Run([&] {
            if (from->GetPointer().IsEmpty()) return ZU_ERR_OUT_OF_MEMORY;
            return target->Get().AddDictionary(name, from->Get());
        });
}

zuStatus zuGetDictionaryZUDictionary(zuHandle* key, zuHandle* dictionary, const char* name,
                                     zuHandle** outDictionary) {
    zuDictionary* d = nullptr;
    return zuCall("zuGetDictionaryZUDictionary", key).Require(dictionary, name, outDictionary)
        .Use(dictionary, d, zuUseAnyNumbers).Run([&] {
            const qvDictionary* nested = nullptr;
            const int32_t status = std::as_const(d->Get()).GetDictionary(name, nested);
            if (status != 0) return status;
            if (nested == nullptr) return ZU_ERR_OUT_OF_MEMORY;
            qvCountedPointer<qvDictionary> copy(nested->Clone());
            if (copy.IsEmpty()) return ZU_ERR_OUT_OF_MEMORY;
            *outDictionary =
                zuNewHandle(std::make_unique<zuDictionary>(copy), "zuGetDictionaryZUDictionary");
            return 0;
        });
}

}  // extern "C"
