// LittleCMS's view of saved profile bytes for the editor tests: the raw
// pipeline of one tag, read with an error handler that fails the test on
// any message.
#pragma once

#include <gtest/gtest.h>
#include <lcms2.h>

#include <string>
#include <vector>

#include "Qorvel/ForwardModels/LutOracle.h"

inline std::vector<std::string>& EditorPeerMessages() {
    static std::vector<std::string> messages;
    return messages;
}

inline void EditorPeerOnError(cmsContext, cmsUInt32Number, const char* text) {
    EditorPeerMessages().push_back(text);
}

struct EditorPeer {
    EditorPeer(const std::vector<uint8_t>& bytes, cmsTagSignature signature) {
        EditorPeerMessages().clear();
        cmsSetLogErrorHandler(EditorPeerOnError);
        profile = cmsOpenProfileFromMem(bytes.data(), cmsUInt32Number(bytes.size()));
        if (profile != nullptr) pipeline = static_cast<const cmsPipeline*>(cmsReadTag(profile, signature));
        cmsSetLogErrorHandler(nullptr);
        EXPECT_TRUE(EditorPeerMessages().empty()) << EditorPeerMessages().front();
    }
    ~EditorPeer() {
        if (profile != nullptr) cmsCloseProfile(profile);
    }
    EditorPeer(const EditorPeer&) = delete;
    EditorPeer& operator=(const EditorPeer&) = delete;
    std::vector<double> Eval(const std::vector<double>& in) const {
        std::vector<double> out(cmsPipelineOutputChannels(pipeline));
        LutOracleEvalPipeline(pipeline, in, out);
        return out;
    }
    cmsHPROFILE profile = nullptr;
    const cmsPipeline* pipeline = nullptr;
};
