/*
 * Builds dictionary objects over a new, adopted or shared engine dictionary and moves their
 * contents to and from files.
 */
#include "ObjectClasses/zuDictionary.h"

#include "Utilities/qvPath.h"

zuDictionary::zuDictionary() : dictionary_(new qvDictionary()) {}

zuDictionary::zuDictionary(qvDictionary* dictionary) : dictionary_(dictionary) {}

zuDictionary::zuDictionary(const qvCountedPointer<qvDictionary>& dictionary)
    : dictionary_(dictionary) {}

zuDictionary::~zuDictionary() {}

zuDictionary* zuDictionary::LoadFromFile(const char* path, int32_t& status,
                                         std::string& message) {
    // The counted pointer owns the dictionary from the start, so a failed load frees it on return,
    // while a good one is shared with the new object.
    qvCountedPointer<qvDictionary> dictionary(new qvDictionary());
    message.clear();
    status = dictionary->LoadFromFile(qvPath(path), &message);
    if (status != 0) return nullptr;
    return new zuDictionary(dictionary);
}

int32_t zuDictionary::SaveToFile(const char* path) const {
    return dictionary_->SaveToFile(qvPath(path));
}

zuStringList::~zuStringList() {}
