// String lists: make, fill, read and empty.
#include <memory>
#include <string>

#include "API/Source/zuApiFrame.h"
#include "ObjectClasses/zuDictionary.h"

extern "C" {

zuStatus zuCreateStringList(zuHandle* key, zuHandle** outStringList) {
    return zuCall("zuCreateStringList", key).Require(outStringList).Run([&] {
        *outStringList = zuNewHandle(std::make_unique<zuStringList>(), "zuCreateStringList");
        return 0;
    });
}

zuStatus zuAddToStringList(zuHandle* key, zuHandle* stringList, const char* text) {
    zuStringList* l = nullptr;
    return zuCall("zuAddToStringList", key).Require(stringList, text).Use(stringList, l).Run([&] {
        l->Texts().emplace_back(text);
        return 0;
    });
}

zuStatus zuGetStringListItem(zuHandle* key, zuHandle* stringList, uint32_t index,
                             uint32_t* ioSize, char* buffer) {
    zuStringList* l = nullptr;
    return zuCall("zuGetStringListItem", key).Require(stringList, ioSize).Use(stringList, l).Run(
        [&] {
            if (index >= l->Texts().size()) return ZU_ERR_INDEX;
            return zuCopyText(l->Texts()[index], ioSize, buffer);
        });
}

zuStatus zuGetStringListSize(zuHandle* key, zuHandle* stringList, uint32_t* outCount) {
    zuStringList* l = nullptr;
    return zuCall("zuGetStringListSize", key).Require(stringList, outCount).Use(stringList, l).Run(
        [&] {
            *outCount = static_cast<uint32_t>(l->Texts().size());
            return 0;
        });
}

zuStatus zuRemoveAllStringListItems(zuHandle* key, zuHandle* stringList) {
    zuStringList* l = nullptr;
    return zuCall("zuRemoveAllStringListItems", key).Require(stringList).Use(stringList, l).Run(
        [&] {
            l->Texts().clear();
            return 0;
        });
}

}  // extern "C"
