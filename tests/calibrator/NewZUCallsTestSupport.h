// Small chart files and file helpers of the engine-client tests.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

// mkdtemp overwrites the Xs in place, hence the writable copy with its own terminator. The caller
// owns the new folder and has to remove it; a failure throws, so an empty path is never returned.
inline std::string NewZUCallsTestFolder(const std::string& stem) {
    std::string pattern = "/tmp/" + stem + ".XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const char* made = ::mkdtemp(buffer.data());
    if (!made) throw std::runtime_error("cannot make a folder under /tmp");
    return made;
}

inline void NewZUCallsWriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// A file that cannot be opened reads as an empty string, the same as an empty file. Where the
// difference matters, ask NewZUCallsFileExists as well.
inline std::string NewZUCallsReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// F_OK asks for existence alone: a folder or an unreadable file also counts.
inline bool NewZUCallsFileExists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// Four RGB patches with XYZ: black, red, green, white.
inline std::string NewZUCallsRGBChartText() {
    return "CGATS.17\nNUMBER_OF_FIELDS 7\nBEGIN_DATA_FORMAT\nSAMPLE_ID RED GREEN BLUE XYZ_X XYZ_Y XYZ_Z\n"
           "END_DATA_FORMAT\nNUMBER_OF_SETS 4\nBEGIN_DATA\n"
           "0 0 0 0 0.5 0.5 0.5\n1 255 0 0 41.24 21.26 1.93\n2 0 255 0 35.76 71.52 11.92\n"
           "3 255 255 255 95.05 100 108.9\nEND_DATA\n";
}

// The same patches measured with emissive spectra (36 samples, 380 to 730
// nm) beside their XYZ.
inline std::string NewZUCallsMeasuredChartText() {
    std::ostringstream s;
    // 43 fields are the 7 of the plain chart and 36 bands, (730 - 380) / 10 + 1. This count, the
    // loop over nm and the loop over k below must change together.
    s << "CGATS.17\nNUMBER_OF_FIELDS 43\nBEGIN_DATA_FORMAT\nSAMPLE_ID RED GREEN BLUE XYZ_X XYZ_Y XYZ_Z";
    for (int nm = 380; nm <= 730; nm += 10) s << " SPECTRAL_NM" << nm;
    s << "\nEND_DATA_FORMAT\nNUMBER_OF_SETS 4\nBEGIN_DATA\n";
    const char* rows[] = {"0 0 0 0 0.5 0.5 0.5", "1 255 0 0 41.24 21.26 1.93", "2 0 255 0 35.76 71.52 11.92",
                          "3 255 255 255 95.05 100 108.9"};
    for (int r = 0; r < 4; ++r) {
        s << rows[r];
        for (int k = 0; k < 36; ++k) {
            const int nm = 380 + 10 * k;
            // Crude shapes by row: a flat low black, a red that jumps from 0.01 at 590 nm to 0.8
            // at 600, a green band from 500 to 580, and a white rising from 1.0 to 1.035. The XYZ
            // columns are fixed text, not computed from these spectra.
            double v = 0.002;
            if (r == 1) v = nm >= 600 ? 0.8 : 0.01;
            if (r == 2) v = nm >= 500 && nm <= 580 ? 0.9 : 0.02;
            if (r == 3) v = 1.0 + 0.001 * k;
            s << ' ' << v;
        }
        s << '\n';
    }
    s << "END_DATA\n";
    return s.str();
}
