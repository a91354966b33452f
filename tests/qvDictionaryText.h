// The text form of a dictionary, for comparing saved objects.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "System/qvMemoryStream.h"
#include "Utilities/qvDictionary.h"

inline std::string DictionaryText(const qvDictionary& d) {
    qvMemoryStreamPtr stream = qvMemoryStream::Create();
    d.Save(stream);
    qvMemoryHandlePtr handle = stream->GetHandle();
    if (handle->GetSize() == 0) return std::string();
    return std::string(reinterpret_cast<const char*>(handle->GetData()), handle->GetSize());
}

// The dictionary read back from its text form.
inline qvDictionary DictionaryFromText(const std::string& text) {
    qvMemoryStreamPtr stream = qvMemoryStream::Create();
    stream->Write(text);
    stream->SetPosition(0);
    qvDictionary d;
    d.Load(stream);
    return d;
}

// The dictionary text of an object's save (a model, a space); a dictionary
// that cannot be written fails the test.
template <typename T>
std::string SavedText(const T& object) {
    qvDictionary dictionary;
    object.Save(dictionary);
    qvMemoryStreamPtr memory = qvMemoryStream::Create();
    EXPECT_EQ(dictionary.Save(memory), 0);
    qvMemoryHandlePtr handle = memory->GetHandle();
    return std::string(reinterpret_cast<const char*>(handle->GetData()), handle->GetSize());
}
