// The chunked image upload: chunk orders, the missing-chunk request's
// timing, the reply's form, and the refusals.
#include <algorithm>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <lcms2.h>
#include <thread>

#include "SLBase64.h"
#include "SLReviewTestSupport.h"
#include "SLWebSocket.h"
#include "qvpPlist.h"
#include "Utilities/qvException.h"

using nlohmann::json;
namespace net = boost::asio;

namespace {

// Copies RGB pixels unchanged: the tests here are about the upload, not the
// colour.
class SLUploadIdentity : public SLColorConversion {
public:
    void Convert(const SLRasterImage& source, const std::vector<uint8_t>& sourceProfile, const std::vector<uint8_t>&,
                 SLRasterImage& destination) override {
        if (source.model != SLColourModel::RGB) throw qvException(1, "not RGB", QV_HERE);
        lastSourceProfile = sourceProfile;
        destination = source;
        destination.iccProfile.clear();
    }
    std::vector<uint8_t> lastSourceProfile;
};

struct SLUploadFrame {
    double t;
    json message;
};

class SLUploadChannel : public SLSocketChannel {
public:
    void SendText(std::string text) override {
        std::lock_guard<std::mutex> lock(mutex);
        frames.push_back({Now(), json::parse(text)});
    }
    void CloseChannel() override {}
    double Now() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); }
    std::vector<SLUploadFrame> Frames() {
        std::lock_guard<std::mutex> lock(mutex);
        return frames;
    }
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::mutex mutex;
    std::vector<SLUploadFrame> frames;
};

// One review socket without a network: messages go in on its strand.
class SLUploadRig {
public:
    explicit SLUploadRig(std::shared_ptr<SLColorConversion> conversion = std::make_shared<SLUploadIdentity>(),
                         SLReviewSettings settings = SLTestSettings())
        : guard_(net::make_work_guard(ioc_)) {
        ctx_ = std::make_shared<SLReviewContext>(settings);
        ctx_->conversion = std::move(conversion);
        strand_ = std::make_unique<SLWebSocket::Strand>(net::make_strand(net::any_io_executor(ioc_.get_executor())));
        channel_ = std::make_shared<SLUploadChannel>();
        ws_ = std::make_shared<SLWebSocket>(ctx_, *strand_, channel_);
        thread_ = std::thread([this] { ioc_.run(); });
    }
    ~SLUploadRig() {
        std::promise<void> closed;
        net::post(*strand_, [&] {
            ws_->didClose();
            closed.set_value();
        });
        closed.get_future().wait();
        ctx_->pool->join();
        guard_.reset();
        ioc_.stop();
        thread_.join();
        ws_.reset();
        EXPECT_EQ(ctx_->stats.pendingImages.load(), 0);
        EXPECT_EQ(ctx_->stats.bufferedBytes.load(), 0);
        EXPECT_EQ(ctx_->stats.timers.load(), 0);
    }
    void Send(const json& message) {
        std::string text = message.dump();
        net::post(*strand_, [this, text] { ws_->didReceiveMessage(text); });
    }
    SLUploadChannel& Channel() { return *channel_; }
    SLReviewContext& Context() { return *ctx_; }

private:
    net::io_context ioc_;
    net::executor_work_guard<net::io_context::executor_type> guard_;
    std::shared_ptr<SLReviewContext> ctx_;
    std::unique_ptr<SLWebSocket::Strand> strand_;
    std::shared_ptr<SLUploadChannel> channel_;
    std::shared_ptr<SLWebSocket> ws_;
    std::thread thread_;
};

SLRasterImage SLUploadPicture() {
    SLRasterImage image;
    image.width = 7;
    image.height = 5;
    image.model = SLColourModel::RGB;
    for (uint32_t i = 0; i < 7 * 5 * 3; ++i) image.pixels.push_back(uint8_t(i * 37));
    return image;
}

// The picture as base64 text without line breaks, cut into n pieces keyed
// by their sendId (1..n-1 in text order, 0 for the last).
std::map<int, std::string> SLUploadPieces(int n, std::string* whole = nullptr) {
    std::vector<uint8_t> png;
    std::string error;
    EXPECT_TRUE(SLEncodePNG(SLUploadPicture(), {}, png, error)) << error;
    std::string text;
    for (char c : SLBase64Encode(png.data(), png.size()))
        if (c != '\r' && c != '\n') text.push_back(c);
    if (whole) *whole = text;
    std::map<int, std::string> pieces;
    size_t size = (text.size() + size_t(n) - 1) / size_t(n);
    for (int i = 0; i < n; ++i) pieces[i == n - 1 ? 0 : i + 1] = text.substr(size_t(i) * size, size);
    return pieces;
}

const char* const kSLUploadPrefix = "data:image/jpeg;base64,";

void SLUploadAnnounce(SLUploadRig& rig, int sequence, int n) {
    rig.Send({{"request", "SendImageInfo"}, {"viewId", "42"}, {"sequence", sequence}, {"totalNumber", n},
              {"imagePos", {{"x", 0}, {"y", 0}, {"width", 10}, {"height", 10}}}});
}

void SLUploadChunk(SLUploadRig& rig, int sequence, int id, const std::string& text, bool prefix) {
    rig.Send({{"request", "SendImageData"}, {"sequence", sequence}, {"sendId", id},
              {"data", (prefix ? std::string(kSLUploadPrefix) : std::string()) + text}});
}

// Waits until done() holds, polling; false when it still fails after the
// guard against a hang. lateness, where given, grows to the most that one of
// the polls' 20 ms sleeps overran: how late this machine, as loaded as it is,
// wakes a thread that waits on the clock.
bool SLUploadWaitFor(const std::function<bool()>& done, double guardSeconds = 60, double* lateness = nullptr) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(guardSeconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        const auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const double late = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() - 0.02;
        if (lateness) *lateness = std::max(*lateness, late);
    }
    return true;
}

// The frames of a channel whose "request" is name.
size_t SLUploadCount(SLUploadChannel& channel, const char* name) {
    size_t n = 0;
    for (const auto& f : channel.Frames()) n += f.message["request"] == name;
    return n;
}

void SLUploadCheckReply(const json& m, int sequence) {
    EXPECT_EQ(m["request"], "SendImageData");
    EXPECT_EQ(m["sequence"], sequence);
    ASSERT_TRUE(m["viewId"].is_string());
    EXPECT_EQ(m["viewId"], "42");
    std::string data = m["data"];
    ASSERT_EQ(data.rfind(kSLUploadPrefix, 0), 0u) << data.substr(0, 40);
    std::string b64 = data.substr(std::strlen(kSLUploadPrefix));
    // Lines of 64 characters, each ended by CR LF.
    size_t pos = 0;
    while (pos < b64.size()) {
        size_t end = b64.find("\r\n", pos);
        ASSERT_NE(end, std::string::npos);
        if (end + 2 < b64.size()) {
            EXPECT_EQ(end - pos, 64u);
        }
        EXPECT_LE(end - pos, 64u);
        pos = end + 2;
    }
    std::vector<uint8_t> png;
    ASSERT_TRUE(SLBase64Decode(b64, png));
    SLRasterImage image;
    std::string error;
    ASSERT_TRUE(SLDecodeImage(png.data(), png.size(), 1 << 20, image, error)) << error;
    EXPECT_EQ(image.pixels, SLUploadPicture().pixels);
    auto display = ColorConverterController::MainDisplayProfile();
    ASSERT_TRUE(display);
    EXPECT_EQ(image.iccProfile, *display);
}

// Frames with long strings (an image's data) parse to what the parser makes
// of the whole frame, whether the strings are lifted out or not: repeated
// keys, long keys, escapes, stand-ins spelt by the client, bad text.
TEST(SLReviewUpload, FramesWithLongStringsParseAsAWhole) {
    const std::string a(5000, 'A'), b(4096, 'b'), c = "data:image/png;base64," + std::string(6000, '+');
    std::string accented;
    for (int i = 0; i < 3000; ++i) accented += "\xc3\xa9";
    const std::string frames[] = {
        R"({"request":"SendImageData","sequence":1,"sendId":0,"data":")" + c + R"("})",
        R"({"a":[")" + a + R"(",")" + b + R"("],"b":{"c":")" + c + R"(","d":[1,2.5,null,true]}})",
        R"({")" + a + R"(":1,"x":")" + b + R"("})",
        R"({"data":")" + a + R"(","data":")" + b + R"("})",
        R"({"x":"\u00000","data":")" + a + R"("})",
        R"({"x":"\u0000","y":"\u00001","data":")" + a + R"("})",
        R"({"data":")" + a + R"(\"","more":")" + b + R"("})",
        R"({"data":")" + accented + R"("})",
        R"({"data":")" + a + "\t" + a + R"("})",
        R"({"data":")" + a + R"(",})",
        R"({"data":")" + a,
        R"([")" + a + R"("])",
        R"({"data":")" + std::string(4095, 'z') + R"("})",
    };
    for (const std::string& text : frames) {
        SCOPED_TRACE(text.substr(0, 40));
        const json whole = json::parse(text, nullptr, false);
        std::string reason;
        const std::optional<json> parsed = SLParseFrame(text, &reason);
        if (whole.is_discarded() || !whole.is_object()) {
            EXPECT_FALSE(parsed.has_value());
            EXPECT_EQ(reason, whole.is_discarded() ? "syntax" : "not an object");
        } else {
            ASSERT_TRUE(parsed.has_value()) << reason;
            EXPECT_EQ(*parsed, whole);
        }
    }
}

TEST(SLReviewUpload, ChunkOrders) {
    struct Case {
        const char* name;
        int n;
        std::vector<int> order;
        std::vector<int> expectedResend;  // empty: none
        bool lateChunk;                   // send the missing chunk after the resend
    };
    const std::vector<Case> cases = {
        {"one chunk", 1, {0}, {}, false},
        {"1,2,0", 3, {1, 2, 0}, {}, false},
        {"0,1,2", 3, {0, 1, 2}, {}, false},
        {"duplicates", 3, {1, 1, 2, 0, 2, 0}, {}, false},
        {"1,0 of 3", 3, {1, 0}, {2}, false},
        {"0,2 then 1", 3, {0, 2}, {1}, true},
    };
    // All cases at once, each on its own socket.
    std::vector<std::unique_ptr<SLUploadRig>> rigs;
    std::vector<double> lastChunkAt(cases.size());
    for (size_t c = 0; c < cases.size(); ++c) {
        rigs.push_back(std::make_unique<SLUploadRig>());
        auto pieces = SLUploadPieces(cases[c].n);
        SLUploadAnnounce(*rigs[c], 7, cases[c].n);
        bool first = true;
        for (int id : cases[c].order) {
            SLUploadChunk(*rigs[c], 7, id, pieces[id], first);
            first = false;
        }
        lastChunkAt[c] = rigs[c]->Channel().Now();
    }
    // The resends and the replies to whole uploads, however long the machine
    // takes to make them; then the late chunks and their replies.
    double lateness = 0;
    auto counted = [&](bool late) {
        for (size_t c = 0; c < cases.size(); ++c) {
            const bool whole = cases[c].expectedResend.empty() || (late && cases[c].lateChunk);
            if (SLUploadCount(rigs[c]->Channel(), "ResendImageData") < (cases[c].expectedResend.empty() ? 0u : 1u) ||
                SLUploadCount(rigs[c]->Channel(), "SendImageData") < (whole ? 1u : 0u))
                return false;
        }
        return true;
    };
    EXPECT_TRUE(SLUploadWaitFor([&] { return counted(false); }, 60, &lateness));
    for (size_t c = 0; c < cases.size(); ++c) {
        if (!cases[c].lateChunk) continue;
        auto pieces = SLUploadPieces(cases[c].n);
        SLUploadChunk(*rigs[c], 7, cases[c].expectedResend[0], pieces[cases[c].expectedResend[0]], false);
    }
    EXPECT_TRUE(SLUploadWaitFor([&] { return counted(true); }, 60, &lateness));
    // Time for a second resend or reply, which none may send.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    for (size_t c = 0; c < cases.size(); ++c) {
        SCOPED_TRACE(cases[c].name);
        auto frames = rigs[c]->Channel().Frames();
        size_t replies = 0, resends = 0;
        for (const auto& f : frames) {
            if (f.message["request"] == "SendImageData") {
                ++replies;
                SLUploadCheckReply(f.message, 7);
            } else if (f.message["request"] == "ResendImageData") {
                ++resends;
                EXPECT_TRUE(f.message["viewId"].is_number());
                EXPECT_EQ(f.message["viewId"], 42);
                EXPECT_EQ(f.message["sequence"], 7);
                EXPECT_EQ(f.message["resendIds"], json(cases[c].expectedResend));
                // 3.0 s after the last chunk, not before, within a second
                // and the lateness of this machine's clock waits.
                EXPECT_GE(f.t - lastChunkAt[c], 2.95);
                EXPECT_LT(f.t - lastChunkAt[c], 4.0 + lateness);
            }
        }
        EXPECT_EQ(resends, cases[c].expectedResend.empty() ? 0u : 1u);
        EXPECT_EQ(replies, cases[c].expectedResend.empty() || cases[c].lateChunk ? 1u : 0u);
    }
}

TEST(SLReviewUpload, RefusalsAnswerOnceWithAnEmptyList) {
    SLReviewSettings settings = SLTestSettings();
    settings.resendDelay = 0.2;
    settings.maxChunksPerImage = 4;
    settings.maxImageBytes = 4096;
    settings.maxPendingImages = 2;
    SLUploadRig rig(std::make_shared<SLUploadIdentity>(), settings);
    SLTestSyslog syslog;
    rig.Send({{"request", "SendImageInfo"}, {"viewId", 5}, {"sequence", 1}, {"totalNumber", 0}});  // no chunks
    rig.Send({{"request", "SendImageInfo"}, {"viewId", 5}, {"sequence", 2}, {"totalNumber", 5}});  // too many
    rig.Send({{"request", "SendImageInfo"}, {"viewId", 5}, {"sequence", 3}, {"totalNumber", 1}});
    rig.Send({{"request", "SendImageData"}, {"sequence", 3}, {"sendId", 0}, {"data", "!!!!"}});  // no base64
    rig.Send({{"request", "SendImageInfo"}, {"viewId", 5}, {"sequence", 4}, {"totalNumber", 1}});
    rig.Send({{"request", "SendImageData"}, {"sequence", 4}, {"sendId", 0}, {"data", "aGVsbG8gd29ybGQ="}});  // no image
    rig.Send({{"request", "SendImageInfo"}, {"viewId", 5}, {"sequence", 5}, {"totalNumber", 2}});
    rig.Send({{"request", "SendImageData"}, {"sequence", 5}, {"sendId", 1}, {"data", std::string(5000, 'A')}});  // too big
    // Every refusal made, the images of the conversions that failed no longer pending.
    ASSERT_TRUE(SLUploadWaitFor([&] {
        return rig.Channel().Frames().size() >= 5 && rig.Context().stats.pendingImages.load() == 0;
    })) << rig.Channel().Frames().size();
    // Chunks that do not count: text sendId, out of range, unknown sequence.
    rig.Send({{"request", "SendImageInfo"}, {"viewId", 5}, {"sequence", 6}, {"totalNumber", 2}});
    rig.Send({{"request", "SendImageData"}, {"sequence", 6}, {"sendId", "0"}, {"data", "AAAA"}});
    rig.Send({{"request", "SendImageData"}, {"sequence", 6}, {"sendId", 2}, {"data", "AAAA"}});
    rig.Send({{"request", "SendImageData"}, {"sequence", 99}, {"sendId", 0}, {"data", "AAAA"}});
    // Pending limit: 6 is pending; 7 fits, 8 does not.
    rig.Send({{"request", "SendImageInfo"}, {"viewId", 5}, {"sequence", 7}, {"totalNumber", 2}});
    rig.Send({{"request", "SendImageInfo"}, {"viewId", 5}, {"sequence", 8}, {"totalNumber", 2}});
    EXPECT_TRUE(SLUploadWaitFor([&] { return rig.Channel().Frames().size() >= 6; }));
    // Time for a frame on a sequence that must have none.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    std::map<int, std::vector<json>> bySequence;
    for (const auto& f : rig.Channel().Frames()) bySequence[f.message["sequence"].get<int>()].push_back(f.message);
    for (int seq : {1, 2, 3, 4, 5, 8}) {
        SCOPED_TRACE(seq);
        ASSERT_EQ(bySequence[seq].size(), 1u);
        EXPECT_EQ(bySequence[seq][0]["request"], "ResendImageData");
        EXPECT_EQ(bySequence[seq][0]["resendIds"], json::array());
    }
    EXPECT_EQ(bySequence.count(6), 0u);
    EXPECT_EQ(bySequence.count(7), 0u);
    EXPECT_EQ(bySequence.count(99), 0u);
}

// The engine's conversion behind the upload: the untagged picture comes back
// converted from the "SMPTE" resource to the display's profile; a profile the
// engine refuses (one without tone curves) takes the failure path, one
// "ResendImageData" [] with the engine's call named in the log.
TEST(SLReviewUpload, EngineConversionRepliesOrFails) {
    auto display = ColorConverterController::MainDisplayProfile();
    ASSERT_TRUE(display);
    std::vector<uint8_t> smpte;
    ASSERT_TRUE(qvpReadWholeFile(ColorConverterController::SMPTEResourcePath(), smpte));
    SLRasterImage expected;
    SLMakeEngineConversion()->Convert(SLUploadPicture(), smpte, *display, expected);
    {
        SLUploadRig rig(SLMakeEngineConversion());
        auto pieces = SLUploadPieces(2);
        SLUploadAnnounce(rig, 3, 2);
        SLUploadChunk(rig, 3, 1, pieces[1], true);
        SLUploadChunk(rig, 3, 0, pieces[0], false);
        EXPECT_TRUE(SLUploadWaitFor([&] { return !rig.Channel().Frames().empty(); }));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // time for a second frame, which must not come
        auto frames = rig.Channel().Frames();
        ASSERT_EQ(frames.size(), 1u);
        ASSERT_EQ(frames[0].message["request"], "SendImageData");
        std::string data = frames[0].message["data"];
        ASSERT_EQ(data.rfind(kSLUploadPrefix, 0), 0u);
        std::vector<uint8_t> png;
        ASSERT_TRUE(SLBase64Decode(data.substr(std::strlen(kSLUploadPrefix)), png));
        SLRasterImage image;
        std::string error;
        ASSERT_TRUE(SLDecodeImage(png.data(), png.size(), 1 << 20, image, error)) << error;
        EXPECT_EQ(image.iccProfile, *display);
        EXPECT_EQ(image.pixels, expected.pixels);
        EXPECT_NE(image.pixels, SLUploadPicture().pixels);
    }
    // An RGB display profile without its tone curves: the engine cannot
    // build the source side.
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE curveless = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(gamma);
    for (cmsTagSignature t : {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag}) cmsWriteTag(curveless, t, nullptr);
    cmsMLU* name = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(name, "en", "US", "No tone curves");
    cmsWriteTag(curveless, cmsSigProfileDescriptionTag, name);
    cmsMLUfree(name);
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(curveless, nullptr, &size);
    std::vector<uint8_t> broken(size);
    cmsSaveProfileToMem(curveless, broken.data(), &size);
    cmsCloseProfile(curveless);
    std::vector<uint8_t> png;
    std::string error;
    ASSERT_TRUE(SLEncodePNG(SLUploadPicture(), broken, png, error)) << error;
    SLUploadRig rig(SLMakeEngineConversion());
    SLTestSyslog syslog;
    SLUploadAnnounce(rig, 4, 1);
    std::string text;
    for (char c : SLBase64Encode(png.data(), png.size()))
        if (c != '\r' && c != '\n') text.push_back(c);
    SLUploadChunk(rig, 4, 0, text, true);
    EXPECT_TRUE(SLUploadWaitFor([&] { return !rig.Channel().Frames().empty(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // time for a second frame, which must not come
    auto frames = rig.Channel().Frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].message["request"], "ResendImageData");
    EXPECT_EQ(frames[0].message["resendIds"], json::array());
    bool named = false;
    for (const std::string& l : syslog.Lines()) named = named || l.find("zuApplyProfilesABxBAxByteBuffer") != std::string::npos;
    EXPECT_TRUE(named);
}

}  // namespace
