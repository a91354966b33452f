// Writes the agent's "SMPTE" resource profile.
#include <cstdio>

#include "ColorConverterController.h"
#include "Utilities/qvException.h"

// Takes one output path, gets the profile bytes from SLMakeSMPTEProfile and writes them in binary;
// the exit code is 2 for wrong usage and 1 when making or writing the profile fails.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s output.icm\n", argv[0]);
        return 2;
    }
    try {
        std::vector<uint8_t> bytes = SLMakeSMPTEProfile();
        FILE* f = std::fopen(argv[1], "wb");
        // The close is checked too, because buffered bytes may only reach the disk there.
        if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
            std::fprintf(stderr, "cannot write %s\n", argv[1]);
            return 1;
        }
    } catch (const qvException& e) {
        std::fprintf(stderr, "%s\n", e.GetDescription().c_str());
        return 1;
    }
    return 0;
}
