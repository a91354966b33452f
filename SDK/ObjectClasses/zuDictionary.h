// The option dictionary behind "Dict" handles and the string list behind
// "SLst" handles. Calls read and change them while the object is locked.
#pragma once

#include <string>
#include <vector>

#include "ObjectClasses/zuObject.h"
#include "System/qvCountedPointer.h"
#include "Utilities/qvDictionary.h"

class zuDictionary : public zuObject {
public:
    static constexpr uint32_t kHandleType = zuTypeDictionary;

    // Over a new empty dictionary.
    zuDictionary();
    // Taking over a dictionary made by the caller.
    explicit zuDictionary(qvDictionary* dictionary);
    // Sharing a counted dictionary.
    explicit zuDictionary(const qvCountedPointer<qvDictionary>& dictionary);
    ~zuDictionary() override;

    qvDictionary& Get() const { return *dictionary_; }
    const qvCountedPointer<qvDictionary>& GetPointer() const { return dictionary_; }

    // A new dictionary object read from a dictionary text file, or null with
    // the reader's status and message ("parse error at line %d").
    static zuDictionary* LoadFromFile(const char* path, int32_t& status, std::string& message);
    // The writer's status.
    int32_t SaveToFile(const char* path) const;

private:
    qvCountedPointer<qvDictionary> dictionary_;
};

class zuStringList : public zuObject {
public:
    static constexpr uint32_t kHandleType = zuTypeStringList;

    zuStringList() = default;
    explicit zuStringList(const std::vector<std::string>& texts) : texts_(texts) {}
    ~zuStringList() override;

    std::vector<std::string>& Texts() { return texts_; }

private:
    std::vector<std::string> texts_;
};
