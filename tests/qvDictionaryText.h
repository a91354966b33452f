// The text form of a dictionary, for comparing saved objects.
#pragma once

#include <string>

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
