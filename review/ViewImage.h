// Images that the review page sends in base64 chunks: the record of one image
// and the table of a connection's pending images. The table decides; its
// caller carries out what it answers (frames to send, missing-chunk timers to
// arm or stop, conversions to start), so it is free of threads and timers.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "SLReviewSettings.h"

// Counters shared by every connection of one agent (for limits and for
// checking that everything returns to its baseline). They outlive every
// connection, conversion and hold made on them.
struct SLReviewStats {
    std::atomic<int64_t> connections{0};
    // Of those, the ones whose teardown reads what the peer still sends
    // after the FIN: they hold no place among MaxConnections.
    std::atomic<int64_t> draining{0};
    std::atomic<int64_t> handlers{0};
    std::atomic<int64_t> pendingImages{0};
    // Every byte the images hold until their replies are sent: chunk text,
    // decoded files, conversions' working memory, replies being written.
    std::atomic<int64_t> bufferedBytes{0};
    std::atomic<int64_t> bufferedPeak{0};
    std::atomic<int64_t> timers{0};
    std::atomic<int64_t> conversions{0};
    std::atomic<int64_t> poolTasks{0};  // passes and conversions not yet posted back
    std::atomic<int64_t> repliesSent{0};
    std::atomic<int64_t> resendsSent{0};

    // Adds to bufferedBytes (less when negative).
    void Hold(int64_t bytes);
    // A hold given back when the last copy of the pointer goes.
    std::shared_ptr<void> HoldUntilDropped(int64_t bytes);
    // A conversion's working memory: waits until it fits under limit, or no
    // other conversion is working, then holds it; EndConversion gives it back.
    void BeginConversion(int64_t bytes, int64_t limit);
    void EndConversion(int64_t bytes);

private:
    std::mutex mutex_;
    std::condition_variable freed_;
    int working_ = 0;
    int waiting_ = 0;
};

class ViewImage {
public:
    int64_t viewId = 0;
    int64_t sequence = 0;
    std::string base64Setting;              // "data:image...base64,"
    std::vector<uint8_t> imageData;         // the decoded file
    std::map<int64_t, std::string> base64Data;  // by "sendId"
    int64_t dataTotalNumber = 0;
    bool isGetTheEnd = false;               // chunk 0 has arrived
    bool converting = false;
    size_t bytes = 0;                       // base64 text held

    enum class Added { Waiting, Incomplete, Complete };
    // Stores (or replaces) chunk sendId, which must lie in [0, N-1].
    Added loadingImageData(std::string text, int64_t sendId);
    // The chunk numbers from 0 to N-1 that have not arrived.
    std::vector<int64_t> MissingIds() const;
    // Joins chunks 1..N-1 and then 0, decodes the base64 text into imageData.
    bool createImageWithBase64Data();
};

struct SLImageAction {
    enum class Kind { Send, ArmTimer, CancelTimer, Convert };
    SLImageAction(Kind k, int64_t s, std::string f = {}, std::shared_ptr<const std::vector<uint8_t>> i = nullptr)
        : kind(k), sequence(s), frame(std::move(f)), image(std::move(i)) {}
    Kind kind;
    int64_t sequence = 0;
    std::string frame;                                  // Send; Convert: the data prefix
    std::shared_ptr<const std::vector<uint8_t>> image;  // Convert: the decoded file, held on the budget
    int64_t viewId = 0;                                 // Convert
    std::shared_ptr<void> hold;                         // Send: given back once the frame is written
};

class SLImageTable {
public:
    SLImageTable(const SLReviewSettings& settings, SLReviewStats& stats) : settings_(settings), stats_(stats) {}
    ~SLImageTable() { Clear(); }
    SLImageTable(const SLImageTable&) = delete;
    SLImageTable& operator=(const SLImageTable&) = delete;

    void getImageInfo(const nlohmann::json& message, std::vector<SLImageAction>& actions);
    void getImageData(const nlohmann::json& message, std::vector<SLImageAction>& actions);
    // The missing-chunk timer of an image fired.
    void requestMissedData(int64_t sequence, std::vector<SLImageAction>& actions);
    // A conversion ended: the reply frame (ReplyFrame) with its hold, or none.
    void conversionDone(int64_t sequence, std::optional<std::string> reply, std::shared_ptr<void> hold,
                        std::vector<SLImageAction>& actions);
    // Drops every image (the connection closed).
    void Clear();
    size_t Pending() const { return images_.size(); }
    const ViewImage* Find(int64_t sequence) const;

    static std::string ResendFrame(int64_t sequence, int64_t viewId, const std::vector<int64_t>& ids);
    // The "SendImageData" reply: the PNG in base64 behind the page's prefix,
    // written straight into the frame's JSON text.
    static std::string ReplyFrame(int64_t sequence, int64_t viewId, const std::string& prefix,
                                  const std::vector<uint8_t>& png);
    // Its length, for a PNG of pngBytes.
    static size_t ReplyFrameBound(const std::string& prefix, size_t pngBytes);

private:
    void Refuse(int64_t sequence, int64_t viewId, const char* why, std::vector<SLImageAction>& actions);
    void Remove(int64_t sequence, std::vector<SLImageAction>& actions);

    const SLReviewSettings& settings_;
    SLReviewStats& stats_;
    std::map<int64_t, ViewImage> images_;
};

// JSON helpers of the protocol: an integer from a JSON number (integral) or,
// where text is allowed, from decimal digits.
std::optional<int64_t> SLJsonInteger(const nlohmann::json& value, bool allowText);
// Compact JSON text of a message; none when it cannot be written.
std::optional<std::string> SLJsonText(const nlohmann::json& message);
// Parses one frame: an object, or none for text that is not JSON, nests too
// deeply or is not an object (reason says which).
std::optional<nlohmann::json> SLParseFrame(std::string_view text, std::string* reason = nullptr);
