// Model files read and made outside the engine, by OpenSSL's Blowfish and
// zlib, for the tests of the model-file calls.
#pragma once

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "System/qvCypherStream.h"

// OpenSSL's Blowfish in ECB mode, padding left in place; empty when the
// legacy provider that holds Blowfish cannot be loaded.
class ZuMfOpenSSL {
public:
    ZuMfOpenSSL() {
        legacy_ = OSSL_PROVIDER_load(nullptr, "legacy");
        // Once a provider is loaded by hand, OpenSSL no longer loads the default one by itself, so
        // it is loaded here to keep the ordinary algorithms available.
        base_ = OSSL_PROVIDER_load(nullptr, "default");
        if (legacy_ != nullptr) cipher_ = EVP_CIPHER_fetch(nullptr, "BF-ECB", nullptr);
    }
    ~ZuMfOpenSSL() {
        // The cipher came from the legacy provider, so it is freed before that provider is
        // unloaded. Freeing a null cipher does nothing.
        EVP_CIPHER_free(cipher_);
        if (legacy_ != nullptr) OSSL_PROVIDER_unload(legacy_);
        if (base_ != nullptr) OSSL_PROVIDER_unload(base_);
    }
    bool Available() const { return cipher_ != nullptr; }

    // With padding switched off, the input must be a multiple of 8 bytes long. Otherwise the final
    // step fails, the expectation reports it and the result is empty.
    std::vector<uint8_t> Run(const std::vector<uint8_t>& in, bool encrypt) const {
        const std::string key = qvCypherStream::GetDefaultKey();
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        std::vector<uint8_t> out(in.size() + 16);
        int n = 0, tail = 0;
        // The cipher is set first without a key, because Blowfish takes keys of varying length and
        // the length must be in place before the key is read. The second initialisation then
        // passes the key alone.
        bool ok = EVP_CipherInit_ex(ctx, cipher_, nullptr, nullptr, nullptr, encrypt ? 1 : 0) == 1 &&
                  EVP_CIPHER_CTX_set_key_length(ctx, static_cast<int>(key.size())) == 1 &&
                  EVP_CipherInit_ex(ctx, nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                                    nullptr, encrypt ? 1 : 0) == 1 &&
                  EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
                  EVP_CipherUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size())) == 1 &&
                  EVP_CipherFinal_ex(ctx, out.data() + n, &tail) == 1;
        EVP_CIPHER_CTX_free(ctx);
        EXPECT_TRUE(ok);
        out.resize(ok ? static_cast<size_t>(n + tail) : 0);
        return out;
    }

private:
    OSSL_PROVIDER* legacy_ = nullptr;
    OSSL_PROVIDER* base_ = nullptr;
    EVP_CIPHER* cipher_ = nullptr;
};

inline std::string ZuMfInflate(const std::vector<uint8_t>& packed) {
    z_stream z{};
    EXPECT_EQ(inflateInit(&z), Z_OK);
    z.next_in = const_cast<Bytef*>(packed.data());
    z.avail_in = static_cast<uInt>(packed.size());
    std::string text;
    char chunk[4096];
    int result = Z_OK;
    // Z_OK means more output may follow. A truncated or damaged stream leaves the loop with
    // another code, which the check for Z_STREAM_END reports.
    do {
        z.next_out = reinterpret_cast<Bytef*>(chunk);
        z.avail_out = sizeof chunk;
        result = inflate(&z, Z_NO_FLUSH);
        text.append(chunk, sizeof chunk - z.avail_out);
    } while (result == Z_OK);
    EXPECT_EQ(result, Z_STREAM_END);
    EXPECT_EQ(z.avail_in, 0u) << "bytes after the zlib stream";
    inflateEnd(&z);
    return text;
}

