// The layers of the engine's model files, shared by forward-model and ASCF
// model files: the dictionary text, deflated (one zlib stream), padded to
// whole blocks and enciphered with Blowfish in ECB mode under the model-file
// key; the older form lacks the zlib layer.
#pragma once

#include <cstdint>

#include "Cryptography/qvCryptographyAlgorithm.h"
#include "System/qvStream.h"

class qvDictionary;
class qvPath;

// Blowfish under the model-file key.
qvCryptographyAlgorithmPtr ZuModelFileCipher();

// Whether the deciphered file starts with a zlib header (RFC 1950: deflate,
// a window of at most 32 KiB, the check bits right). Damaged enciphered data
// raises qvFileFormatException.
bool ZuModelFileIsCompressed(const qvPath& path);

// Reads the dictionary through the stack; a layer that found its data damaged
// is reported as such (210000), any other failure with the reader's status and
// message (zuApiException).
void ZuModelFileRead(const qvPath& path, bool compressed, qvDictionary& dictionary);

// Reads the model file at path (either form; the older one is logged as
// "<path>: obsolete file" at level 2) into the dictionary: 0, or 16 when
// nothing is at path; other failures raise as ZuModelFileRead does.
int32_t ZuModelFileLoad(const char* path, qvDictionary& dictionary);

// Writes the dictionary through the whole stack into the stream and closes
// every layer (the stream too), so that a failure to finish the file is
// raised; the dictionary writer's status.
int32_t ZuModelFileWrite(const qvStreamPtr& stream, const qvDictionary& dictionary);
