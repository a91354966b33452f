// Shared pieces of the fuzz targets that work on files: a scratch folder for
// the run (memory-backed where there is one, since saved files are flushed
// to disk), and the selector byte of targets that take several inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

struct qvFuzzScratch {
    std::string path;
    explicit qvFuzzScratch(const std::string& stem) {
        for (const char* base : {"/dev/shm/", "/tmp/"}) {
            std::string pattern = base + stem + "_XXXXXX";
            if (mkdtemp(pattern.data()) != nullptr) {
                path = pattern;
                return;
            }
        }
        std::abort();
    }
    ~qvFuzzScratch() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    qvFuzzScratch(const qvFuzzScratch&) = delete;
    qvFuzzScratch& operator=(const qvFuzzScratch&) = delete;

    // Removes everything the folder holds, the folder itself staying (for a
    // target whose code keeps paths into it from one input to the next):
    // each input then starts from an empty folder.
    void Empty() const {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(path, ignored))
            std::filesystem::remove_all(entry.path(), ignored);
    }

    // Writes the bytes to the file (a path under the folder when relative).
    void Write(const std::string& file, const uint8_t* data, size_t size) const {
        std::FILE* out = std::fopen((file[0] == '/' ? file : path + "/" + file).c_str(), "wb");
        if (!out) std::abort();
        if (size) std::fwrite(data, 1, size, out);
        std::fclose(out);
    }
};

// Takes the input's first byte, which picks what the rest is, modulo count;
// false for an empty or too large input.
inline bool qvFuzzSelect(const uint8_t*& data, size_t& size, unsigned count, unsigned& which) {
    if (size < 1 || size > (1u << 20)) return false;
    which = data[0] % count;
    ++data;
    --size;
    return true;
}

// Takes one part of an input made of several: a little-endian 16-bit length,
// then that many bytes (fewer when the input ends first). False when not
// even the length is left.
inline bool qvFuzzPart(const uint8_t*& data, size_t& size, std::string& out) {
    if (size < 2) return false;
    size_t length = size_t(data[0]) | size_t(data[1]) << 8;
    data += 2;
    size -= 2;
    if (length > size) length = size;
    out.assign(reinterpret_cast<const char*>(data), length);
    data += length;
    size -= length;
    return true;
}
