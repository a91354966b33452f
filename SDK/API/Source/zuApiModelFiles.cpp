// Forward models saved to and loaded from model files: the model's dictionary
// text, deflated (one zlib stream), padded to whole blocks and enciphered with
// Blowfish in ECB mode under the model-file key. An older form without the
// zlib layer is still read, never written.
#include <cstdint>
#include <memory>
#include <string>

#include "API/Source/zuApiModelFiles.h"

#include "API/Source/zuApiFiles.h"
#include "API/Source/zuApiFrame.h"
#include "Cryptography/qvBlowfish.h"
#include "ForwardModels/qvForwardModelFactory.h"
#include "ObjectClasses/zuForwardModel.h"
#include "System/qvCypherStream.h"
#include "System/qvFileStream.h"
#include "System/qvZipStream.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"
#include "Utilities/qvPath.h"

// Model files pass through stacked streams: the dictionary reads from or writes to a zlib layer,
// that one to the cipher layer, and that one to the file. Loading takes two passes over the file,
// since ZuModelFileIsCompressed deciphers just the first bytes to learn the form and
// ZuModelFileRead then opens the file afresh and builds the matching stack. Saving builds the full
// stack over a stream that the caller supplies. The two C entry points convert between that
// dictionary and a forward model.
qvCryptographyAlgorithmPtr ZuModelFileCipher() {
    const std::string key = qvCypherStream::GetDefaultKey();
    return qvBlowfish::Create(reinterpret_cast<const uint8_t*>(key.data()), static_cast<uint32_t>(key.size()));
}

bool ZuModelFileIsCompressed(const qvPath& path) {
    const qvStreamPtr file(qvFileStream::Open(path));
    const qvCypherStreamPtr cipher = qvCypherStream::Create(ZuModelFileCipher(), file, 0);
    uint8_t header[2] = {0, 0};
    uint32_t got = 0;
    // A read may hand over fewer bytes than asked for, so the loop goes on until both header bytes
    // are in or the data ends.
    while (got < 2) {
        const uint32_t n = cipher->Read(header + got, 2 - got);
        if (n == 0) break;
        got += n;
    }
    cipher->Close();
    if (got < 2) return false;
    // For example 0x78 0x9C passes: the low nibble is 8, the high nibble 7, and 0x789C is 30876 =
    // 31 * 996. A first byte of 0x3C fails at once, its low nibble being 12.
    return (header[0] & 0x0F) == 8 && (header[0] >> 4) <= 7 && ((header[0] << 8) | header[1]) % 31 == 0;
}

void ZuModelFileRead(const qvPath& path, bool compressed, qvDictionary& dictionary) {
    const qvStreamPtr file(qvFileStream::Open(path));
    const qvCypherStreamPtr cipher = qvCypherStream::Create(ZuModelFileCipher(), file, 0);
    // Stays empty for the older form, which is why the damage test below asks IsEmpty first.
    qvZipStreamPtr zip;
    if (compressed) zip = qvZipStream::Create(qvStreamPtr(cipher), 0);
    std::string message;
    const int32_t status =
        dictionary.Load(compressed ? qvStreamPtr(zip) : qvStreamPtr(cipher), &message);
    if (status == 0) return;
    // Damage in the cipher layer also garbles what zlib and the dictionary reader see, so the
    // lowest layer is asked first and the reader's own message comes last.
    if (cipher->GetDamage() != nullptr) throw qvFileFormatException(cipher->GetDamage(), QV_HERE);
    if (!zip.IsEmpty() && zip->GetDamage() != nullptr) throw qvFileFormatException(zip->GetDamage(), QV_HERE);
    throw zuApiException(status, message);
}

int32_t ZuModelFileLoad(const char* path, qvDictionary& dictionary) {
    const qvPathType type = qvPath::GetType(qvPath::ConvertSeparators(path));
    if (type == eDoesNotExist || type == eInvalidPath) return ZU_ERR_FILE_NOT_FOUND;
    const qvPath file(path);
    // A damaged zlib stream is damage; only a file without a zlib header is
    // taken for the older form.
    const bool compressed = ZuModelFileIsCompressed(file);
    if (!compressed) zuLogApiCall(2, file.GetString() + ": obsolete file", 0);
    ZuModelFileRead(file, compressed, dictionary);
    return 0;
}

int32_t ZuModelFileWrite(const qvStreamPtr& stream, const qvDictionary& dictionary) {
    const qvStreamPtr cipher(qvCypherStream::Create(ZuModelFileCipher(), stream, 2));
    const qvStreamPtr zip(qvZipStream::Create(cipher, 2));
    const int32_t status = dictionary.Save(zip);
    // Closing finishes the deflate stream and the last cipher block, so it must follow Save, and
    // it happens whatever status Save returned.
    zip->Close();
    return status;
}

extern "C" {

zuStatus zuLoadForwardModel(zuHandle* key, const char* path, zuHandle** outModel) {
    return zuCall("zuLoadForwardModel", key).Require(path, outModel).Run([&] {
        qvDictionary dictionary;
        if (ZuModelFileLoad(path, dictionary) != 0) return ZU_ERR_FILE_NOT_FOUND;
        const qvCountedPointer<qvForwardModel> model = qvForwardModelFactory::CreateFromDictionary(dictionary);
        *outModel = zuNewHandle(std::make_unique<zuForwardModel>(model), "zuLoadForwardModel");
        return 0;
    });
}

zuStatus zuSaveForwardModel(zuHandle* key, zuHandle* model, const char* path) {
    zuCall call("zuSaveForwardModel", key, zuCall::kNoStoreOnSuccess);
    zuForwardModel* m = nullptr;
    call.Require(model, path).Use(model, m);
    return call.Run([&] {
        return zuSaveBeside(
            call, path, "invalid file path", [&](const qvStreamPtr& stream) {
                // The model is turned into a dictionary before the stream is touched, so a model
                // that fails to save raises before any bytes are written here.
                qvDictionary dictionary;
                m->GetObject()->Save(dictionary);
                return ZuModelFileWrite(stream, dictionary);
            });
    });
}

}  // extern "C"
