// Arbitrary bytes as a dictionary file, through the exported functions: load,
// read every item with every getter, save, load again; the second save must
// give the same text as the first. Every call answers with a status.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "API/zuApi.h"
#include "ObjectClasses/zuDictionary.h"
#include "qvFuzzNonFinite.h"

namespace {

// Lives as a static, so the destructor runs at a normal exit only; after an abort the folder and
// its files stay. The files go first because rmdir removes only an empty folder, so a new file
// name must join this list.
struct FuzzFolder {
    std::string path;
    FuzzFolder() {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array.
        char pattern[] = "/tmp/zu_fuzz_XXXXXX";
        if (mkdtemp(pattern) == nullptr) std::abort();
        path = std::string(pattern) + "/";
    }
    ~FuzzFolder() {
        for (const char* name : {"in.dict", "a.dict", "b.dict"}) std::remove((path + name).c_str());
        rmdir(path.c_str());
    }
};

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Aborts on contradictions only: a getter may refuse an item, but a listed name must be found, and
// a fill must succeed once its size call did.
void ReadEveryItem(zuHandle* key, zuHandle* dict, int depth) {
    std::vector<std::string> names;
    for (const auto& entry : zuHandleObject<zuDictionary>(dict)->Get().GetItems())
        names.push_back(entry.first);
    for (const std::string& n : names) {
        // A name holding a zero byte cannot be passed as a C text.
        if (n.find('\0') != std::string::npos) continue;
        const char* name = n.c_str();
        if (zuFindDictionaryItem(key, dict, name) != 0) std::abort();
        uint32_t size = 0;
        if (zuGetDictionaryString(key, dict, name, &size, nullptr) == 0) {
            std::vector<char> text(size);
            if (zuGetDictionaryString(key, dict, name, &size, text.data()) != 0) std::abort();
        }
        double d = 0;
        int32_t i = 0;
        (void)zuGetDictionaryDouble(key, dict, name, &d);
        (void)zuGetDictionarySInt32(key, dict, name, &i);
        uint32_t count = 0;
        if (zuGetDictionaryDoubles(key, dict, name, &count, nullptr) == 0) {
            // The spare element keeps data() non-null for an empty list; a null pointer would make
            // this a second size query.
            std::vector<double> values(count + 1);
            if (zuGetDictionaryDoubles(key, dict, name, &count, values.data()) != 0) std::abort();
        }
        // The call for doubles may have left its own count here.
        count = 0;
        if (zuGetDictionarySInt32s(key, dict, name, &count, nullptr) == 0) {
            std::vector<int32_t> values(count + 1);
            if (zuGetDictionarySInt32s(key, dict, name, &count, values.data()) != 0) std::abort();
        }
        std::vector<double> rows(256);
        zuDoubleList list{16, 16, rows.data()};
        (void)zuGetDictionaryDoubleList(key, dict, name, &list);
        zuHandle* strings = nullptr;
        if (zuGetDictionaryStrings(key, dict, name, &strings) == 0) {
            uint32_t items = 0;
            if (zuGetStringListSize(key, strings, &items) != 0) std::abort();
            for (uint32_t k = 0; k < items; ++k) {
                uint32_t itemSize = 0;
                if (zuGetStringListItem(key, strings, k, &itemSize, nullptr) != 0) std::abort();
            }
            zuRelease(strings);
        }
        zuHandle* nested = nullptr;
        if (zuGetDictionaryZUDictionary(key, dict, name, &nested) == 0) {
            // The top call has depth 0, so a dictionary at depth 8 still has its items read, but
            // those nested in it are only fetched and released. This bounds the recursion on
            // deeply nested input.
            if (depth < 8) ReadEveryItem(key, nested, depth + 1);
            zuRelease(nested);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzFolder folder;
    static zuHandle* key = zuCreateKey();
    const std::string in = folder.path + "in.dict";
    const std::string a = folder.path + "a.dict";
    const std::string b = folder.path + "b.dict";
    {
        // The end of this block closes the stream, so the bytes are written out before the load
        // opens the file.
        std::ofstream out(in, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    zuHandle* loaded = nullptr;
    // Refusing the input is a normal result, but the handle must then stay null.
    if (zuLoadDictionary(key, in.c_str(), &loaded) != 0) {
        if (loaded != nullptr) std::abort();
        return 0;
    }
    ReadEveryItem(key, loaded, 0);
    if (zuSaveDictionary(key, loaded, a.c_str()) != 0) std::abort();
    zuHandle* again = nullptr;
    if (zuLoadDictionary(key, a.c_str(), &again) != 0) std::abort();
    if (zuSaveDictionary(key, again, b.c_str()) != 0) std::abort();
    // Compares the two saves and not the input, which may spell the same content differently.
    if (ReadAll(a) != ReadAll(b)) std::abort();
    if (zuRelease(again) != 0 || zuRelease(loaded) != 0) std::abort();
    return 0;
}
