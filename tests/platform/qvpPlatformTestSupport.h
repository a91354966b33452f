// What the platform layer's test programs share: a scratch folder of the
// program's own and a Python script run in it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <unistd.h>

#include "qvTestTempFolder.h"

// The program's scratch folder, made at its first use and removed at its end.
inline std::string Scratch() {
    // Kept on the heap so that it outlives the removal at the program's end.
    static const std::string* const dir = [] {
        std::string pattern = qvTestTempPattern("qvptest.XXXXXX");
        const std::string* made = new std::string(::mkdtemp(pattern.data()));
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(Scratch(), ignored);
        });
        return made;
    }();
    return *dir;
}

// What a Python script prints (its errors too); it has two minutes.
inline std::string RunPython(const std::string& script) {
    std::string path = Scratch() + "/script.py";
    std::ofstream(path) << script;
    FILE* p = ::popen(("timeout 120 /usr/bin/python3 " + path + " 2>&1").c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
    return out;
}
