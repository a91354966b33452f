// Saves a dictionary the way model files are stored (dictionary text, zlib,
// Blowfish under the model-file key), reads the file back and prints what it
// holds as dictionary text.
#include <cstdio>
#include <string>

#include "Cryptography/qvBlowfish.h"
#include "System/qvCypherStream.h"
#include "System/qvFileStream.h"
#include "System/qvMemoryStream.h"
#include "System/qvZipStream.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"
#include "Utilities/qvPath.h"

namespace {

// Called once for writing and once for reading, so both directions use the same key.
qvCryptographyAlgorithmPtr ModelKey() {
    const std::string key = qvCypherStream::GetDefaultKey();
    return qvBlowfish::Create(reinterpret_cast<const uint8_t*>(key.data()),
                              static_cast<uint32_t>(key.size()));
}

qvDictionary SampleModel() {
    qvDictionary model;
    model.AddUInt32("id", 0x666d6478);  // "fmdx"
    model.AddUInt32("version", 1);
    model.AddString("description", "Sample display model");
    model.AddDoubleList("whitePoint", {95.047, 100.0, 108.883}, true);
    model.AddDoubleList("gamma", {2.2, 2.2, 2.2}, false);
    qvDictionary primaries;
    primaries.AddDoubleList("red", {0.64, 0.33}, false);
    primaries.AddDoubleList("green", {0.30, 0.60}, false);
    primaries.AddDoubleList("blue", {0.15, 0.06}, false);
    model.AddDictionary("primaries", primaries);
    return model;
}

// Serves both the printout and the final comparison. The size is passed explicitly because the
// stream's bytes need not end in a zero.
std::string AsText(const qvDictionary& dictionary) {
    qvMemoryStreamPtr memory = qvMemoryStream::Create();
    if (dictionary.Save(memory) != 0) throw qvIOException("dictionary text", QV_HERE);
    qvMemoryHandlePtr handle = memory->GetHandle();
    return std::string(reinterpret_cast<const char*>(handle->GetData()), handle->GetSize());
}

}  // namespace

int main(int argc, char** argv) {
    const qvPath path(argc > 1 ? argv[1] : "model-file-example.dat");
    try {
        const qvDictionary model = SampleModel();
        {
            // The layers are built from the file upwards, so data runs the other way: dictionary
            // text is compressed, then encrypted, then written. Encrypted bytes hardly compress,
            // hence this order. The inner block drops the streams before the file is opened again
            // for reading.
            qvStreamPtr file = qvFileStream::Open(path, 2, 0);
            qvStreamPtr cipher = qvCypherStream::Create(ModelKey(), file, 2);
            qvStreamPtr zip = qvZipStream::Create(cipher, 2);
            if (int32_t status = model.Save(zip); status != 0) {
                std::fprintf(stderr, "saving failed with status %d\n", status);
                return 1;
            }
            // Closed while the cipher and file below still exist, since finishing the compressed
            // data can write further bytes down to them.
            zip->Close();
        }
        qvDictionary loaded;
        {
            qvStreamPtr file = qvFileStream::Open(path);
            qvStreamPtr cipher = qvCypherStream::Create(ModelKey(), file, 0);
            // The same stack with 0 in place of 2: the dictionary pulls text through
            // decompression, which pulls from decryption.
            qvStreamPtr zip = qvZipStream::Create(cipher, 0);
            std::string error;
            if (int32_t status = loaded.Load(zip, &error); status != 0) {
                std::fprintf(stderr, "loading failed with status %d: %s\n", status, error.c_str());
                return 1;
            }
        }
        const std::string text = AsText(loaded);
        std::printf("Model file %s read back:\n%s", path.GetString().c_str(), text.c_str());
        // Compares the saved text of both dictionaries, so equal means equal as written: a
        // difference in a number too small to show in the text would not count.
        if (text != AsText(model)) {
            std::fprintf(stderr, "the dictionary read back differs from the one saved\n");
            return 1;
        }
        std::printf("The dictionary read back equals the one saved.\n");
        return 0;
    } catch (const qvException& e) {
        // Engine exceptions from either direction, or from AsText, end here with exit code 1, the
        // same code as a failed status or a mismatch.
        std::fprintf(stderr, "%s", e.GetStackTrace().c_str());
        return 1;
    }
}
