#include "ViewImage.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "SLBase64.h"
#include "SLReviewLog.h"
#include "qvpSystemLog.h"

using nlohmann::json;

std::optional<int64_t> SLJsonInteger(const json& v, bool allowText) {
    if (v.is_number_integer()) {
        if (v.is_number_unsigned()) {
            uint64_t u = v.get<uint64_t>();
            if (u > uint64_t(INT64_MAX)) return std::nullopt;
            return int64_t(u);
        }
        return v.get<int64_t>();
    }
    if (v.is_number_float()) {
        double d = v.get<double>();
        if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 9.0e15) return std::nullopt;
        return int64_t(d);
    }
    if (allowText && v.is_string()) {
        const std::string& s = v.get_ref<const std::string&>();
        if (s.empty() || s.size() > 18) return std::nullopt;
        int64_t n = 0;
        for (char c : s) {
            if (c < '0' || c > '9') return std::nullopt;
            n = n * 10 + (c - '0');
        }
        return n;
    }
    return std::nullopt;
}

std::optional<std::string> SLJsonText(const json& message) {
    try {
        return message.dump(-1, ' ', false, json::error_handler_t::strict);
    } catch (const std::exception& e) {
        qvpSystemLog(std::string("JSON error: ") + e.what());
        return std::nullopt;
    }
}

namespace {

// Strings of at least this many bytes are lifted out of a frame before it is
// parsed when they hold printable ASCII alone (an image's data).
constexpr size_t kSLFrameLongString = 4096;

std::optional<json> SLParseFrameText(std::string_view text, std::string* reason) {
    json value = json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded()) {
        if (reason) *reason = "syntax";
        return std::nullopt;
    }
    if (!value.is_object()) {
        if (reason) *reason = "not an object";
        return std::nullopt;
    }
    return value;
}

// Puts the lifted strings back where their stand-ins ("\0" and the string's
// number) were parsed; false when a stand-in is missing, repeated or a key.
bool SLRestoreLongStrings(json& value, std::string_view text, const std::vector<std::pair<size_t, size_t>>& spans,
                          std::vector<bool>& restored) {
    if (value.is_string()) {
        const std::string& s = value.get_ref<const std::string&>();
        if (s.empty() || s[0] != '\0') return true;
        size_t k = 0;
        for (size_t i = 1; i < s.size(); ++i) {
            if (s[i] < '0' || s[i] > '9' || k > spans.size()) return false;
            k = k * 10 + size_t(s[i] - '0');
        }
        if (s.size() < 2 || k >= spans.size() || restored[k]) return false;
        restored[k] = true;
        value = std::string(text.substr(spans[k].first, spans[k].second - spans[k].first));
        return true;
    }
    if (value.is_object()) {
        for (auto& [key, item] : value.items()) {
            if (!key.empty() && key[0] == '\0') return false;
            if (!SLRestoreLongStrings(item, text, spans, restored)) return false;
        }
    } else if (value.is_array()) {
        for (json& item : value)
            if (!SLRestoreLongStrings(item, text, spans, restored)) return false;
    }
    return true;
}

}  // namespace

std::optional<json> SLParseFrame(std::string_view text, std::string* reason) {
    // Nesting is bounded before parsing, so no frame can exhaust the stack.
    // The same pass finds the long strings of printable ASCII without
    // escapes, whose text is their value: the parser, which reads a string
    // byte by byte, gets a short stand-in for each instead. A frame with a
    // Unicode escape anywhere (which could spell a stand-in) is parsed whole.
    int depth = 0;
    bool inString = false, escaped = false, plain = true, unicodeEscape = false;
    size_t stringStart = 0;
    std::vector<std::pair<size_t, size_t>> spans;  // the long strings' contents
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (escaped) {
                escaped = false;
                unicodeEscape = unicodeEscape || c == 'u';
            } else if (c == '\\') {
                escaped = true;
                plain = false;
            } else if (c == '"') {
                inString = false;
                if (plain && i - stringStart >= kSLFrameLongString) spans.emplace_back(stringStart, i);
            } else if (uint8_t(c) < 0x20 || uint8_t(c) > 0x7E) {
                plain = false;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
            plain = true;
            stringStart = i + 1;
        } else if (c == '{' || c == '[') {
            if (++depth > 64) {
                if (reason) *reason = "nesting";
                return std::nullopt;
            }
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    if (!spans.empty() && !unicodeEscape) {
        std::string reduced;
        size_t at = 0;
        for (size_t k = 0; k < spans.size(); ++k) {
            reduced.append(text.substr(at, spans[k].first - at));
            reduced += "\\u0000" + std::to_string(k);
            at = spans[k].second;
        }
        reduced.append(text.substr(at));
        std::optional<json> value = SLParseFrameText(reduced, nullptr);
        std::vector<bool> restored(spans.size(), false);
        // Anything else (a syntax error, a repeated key that dropped a
        // string) is left to the parse of the whole frame, which decides.
        if (value && SLRestoreLongStrings(*value, text, spans, restored) &&
            std::find(restored.begin(), restored.end(), false) == restored.end())
            return value;
    }
    return SLParseFrameText(text, reason);
}

// ---- the image budget ----

void SLReviewStats::Hold(int64_t bytes) {
    const int64_t now = bufferedBytes.fetch_add(bytes) + bytes;
    if (bytes > 0) {
        int64_t peak = bufferedPeak.load();
        while (now > peak && !bufferedPeak.compare_exchange_weak(peak, now)) {
        }
    } else if (bytes < 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (waiting_ > 0) freed_.notify_all();
    }
}

std::shared_ptr<void> SLReviewStats::HoldUntilDropped(int64_t bytes) {
    Hold(bytes);
    return std::shared_ptr<void>(nullptr, [this, bytes](void*) { Hold(-bytes); });
}

void SLReviewStats::BeginConversion(int64_t bytes, int64_t limit) {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        ++waiting_;
        freed_.wait(lock, [&] { return working_ == 0 || bufferedBytes.load() + bytes <= limit; });
        --waiting_;
        ++working_;
    }
    Hold(bytes);
}

void SLReviewStats::EndConversion(int64_t bytes) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        --working_;
    }
    Hold(-bytes);
    std::lock_guard<std::mutex> lock(mutex_);
    if (waiting_ > 0) freed_.notify_all();
}

// ---- ViewImage ----

ViewImage::Added ViewImage::loadingImageData(std::string text, int64_t sendId) {
    auto it = base64Data.find(sendId);
    if (it != base64Data.end()) {
        bytes -= it->second.size();
        it->second = std::move(text);
        bytes += it->second.size();
    } else {
        bytes += text.size();
        base64Data.emplace(sendId, std::move(text));
    }
    if (sendId != 0 && !isGetTheEnd) return Added::Waiting;
    isGetTheEnd = true;
    return int64_t(base64Data.size()) == dataTotalNumber ? Added::Complete : Added::Incomplete;
}

std::vector<int64_t> ViewImage::MissingIds() const {
    std::vector<int64_t> ids;
    for (int64_t i = 0; i < dataTotalNumber; ++i)
        if (!base64Data.count(i)) ids.push_back(i);
    return ids;
}

bool ViewImage::createImageWithBase64Data() {
    // Each chunk's memory is given back as it is joined, so the text is not
    // held twice.
    std::string text;
    text.reserve(bytes);
    for (int64_t i = 1; i < dataTotalNumber; ++i) {
        auto it = base64Data.find(i);
        if (it == base64Data.end()) {
            qvpSystemLogFormat("Missing a part of image - sendId : %li", long(i));
            continue;
        }
        text += it->second;
        std::string().swap(it->second);
    }
    if (auto it = base64Data.find(0); it != base64Data.end()) {
        text += it->second;
        std::string().swap(it->second);
    }
    isGetTheEnd = false;
    if (!SLBase64Decode(text, imageData)) {
        SLLogf(2, "ERROR--IMAGE-CREATE-FAILED!");
        return false;
    }
    SLLogf(0, "ImageCreatedSucceed---sequence:%ld----viewId:%ld---dataLength:%lu", long(sequence), long(viewId),
           static_cast<unsigned long>(imageData.size()));
    return true;
}

// ---- SLImageTable ----

std::string SLImageTable::ResendFrame(int64_t sequence, int64_t viewId, const std::vector<int64_t>& ids) {
    json m = {{"request", "ResendImageData"}, {"sequence", sequence}, {"viewId", viewId}, {"resendIds", ids}};
    return m.dump();
}

const ViewImage* SLImageTable::Find(int64_t sequence) const {
    auto it = images_.find(sequence);
    return it == images_.end() ? nullptr : &it->second;
}

void SLImageTable::Remove(int64_t sequence, std::vector<SLImageAction>& actions) {
    auto it = images_.find(sequence);
    if (it == images_.end()) return;
    stats_.Hold(-int64_t(it->second.bytes));
    stats_.pendingImages -= 1;
    images_.erase(it);
    actions.push_back({SLImageAction::Kind::CancelTimer, sequence, {}, nullptr});
}

void SLImageTable::Refuse(int64_t sequence, int64_t viewId, const char* why, std::vector<SLImageAction>& actions) {
    SLLogf(1, "Image %ld refused: %s", long(sequence), why);
    Remove(sequence, actions);
    SLLogf(0, "requestImageData---sequence:%ld----viewId:%ld", long(sequence), long(viewId));
    stats_.resendsSent += 1;
    actions.push_back({SLImageAction::Kind::Send, sequence, ResendFrame(sequence, viewId, {}), nullptr});
}

namespace {
// SLJsonInteger's value into value (0 when there is none); whether there is one.
bool SLJsonIntegerInto(const json& v, bool allowText, int64_t& value) {
    const std::optional<int64_t> found = SLJsonInteger(v, allowText);
    value = found.value_or(0);
    return found.has_value();
}
}  // namespace

void SLImageTable::getImageInfo(const json& message, std::vector<SLImageAction>& actions) {
    SLLogf(0, "======== Getting Image Info... =========\n");
    SLLogf(0, "%s", message.dump(-1, ' ', false, json::error_handler_t::replace).c_str());
    auto seqIt = message.find("sequence");
    const std::optional<int64_t> sequenceField =
        seqIt == message.end() ? std::nullopt : SLJsonInteger(*seqIt, false);
    if (!sequenceField) {
        qvpSystemLog("SendImageInfo without a numeric \"sequence\" ignored");
        return;
    }
    const int64_t sequence = *sequenceField;
    auto viewIt = message.find("viewId");
    auto totalIt = message.find("totalNumber");
    int64_t viewId = 0, total = 0;
    const bool hasViewId = viewIt != message.end() && SLJsonIntegerInto(*viewIt, true, viewId);
    const bool hasTotal = totalIt != message.end() && SLJsonIntegerInto(*totalIt, true, total);
    if (!hasViewId || viewId < 0) return Refuse(sequence, viewId, "no valid \"viewId\"", actions);
    if (!hasTotal) total = 0;
    if (total < 1 || uint64_t(total) > settings_.maxChunksPerImage)
        return Refuse(sequence, viewId, "\"totalNumber\" out of range", actions);
    auto it = images_.find(sequence);
    if (it == images_.end()) {
        if (images_.size() >= settings_.maxPendingImages)
            return Refuse(sequence, viewId, "too many pending images", actions);
        if (stats_.bufferedBytes.load() >= int64_t(settings_.maxBufferedBytes))
            return Refuse(sequence, viewId, "agent's image buffer is full", actions);
        it = images_.emplace(sequence, ViewImage()).first;
        stats_.pendingImages += 1;
    } else if (it->second.converting) {
        qvpSystemLog("SendImageInfo for an image being converted ignored");
        return;
    }
    ViewImage& image = it->second;
    image.viewId = viewId;
    image.sequence = sequence;
    image.dataTotalNumber = total;
    // Chunks beyond a smaller count no longer belong to the image.
    for (auto c = image.base64Data.lower_bound(total); c != image.base64Data.end();) {
        image.bytes -= c->second.size();
        stats_.Hold(-int64_t(c->second.size()));
        c = image.base64Data.erase(c);
    }
}

void SLImageTable::getImageData(const json& message, std::vector<SLImageAction>& actions) {
    auto seqIt = message.find("sequence");
    auto idIt = message.find("sendId");
    auto dataIt = message.find("data");
    const std::optional<int64_t> sequenceField =
        seqIt == message.end() ? std::nullopt : SLJsonInteger(*seqIt, false);
    const std::optional<int64_t> sendIdField = idIt == message.end() ? std::nullopt : SLJsonInteger(*idIt, false);
    if (!sequenceField || !sendIdField || dataIt == message.end() || !dataIt->is_string()) {
        qvpSystemLog("SendImageData without numeric \"sequence\" and \"sendId\" and text \"data\" ignored");
        return;
    }
    const int64_t sequence = *sequenceField, sendId = *sendIdField;
    std::string_view data = dataIt->get_ref<const std::string&>();
    std::string prefix;
    if (data.rfind("data:image", 0) == 0) {
        SLLogf(0, "======== Getting Image Data... =========\n");
        size_t end = data.find("base64,");
        if (end != std::string_view::npos) {
            prefix = std::string(data.substr(0, end + 7));
            data.remove_prefix(end + 7);
        }
    }
    auto it = images_.find(sequence);
    if (it == images_.end()) return;
    ViewImage& image = it->second;
    if (image.converting) return;
    if (!prefix.empty()) image.base64Setting = prefix;
    SLLogDebugf("ImageData---sequence:%ld---sendId:%ld---dataLength:%lu", long(sequence), long(sendId),
           static_cast<unsigned long>(data.size()));
    if (sendId < 0 || sendId >= image.dataTotalNumber) {
        qvpSystemLogFormat("Chunk %ld outside 0..%ld ignored", long(sendId), long(image.dataTotalNumber - 1));
        return;
    }
    size_t old = 0;
    if (auto c = image.base64Data.find(sendId); c != image.base64Data.end()) old = c->second.size();
    size_t after = image.bytes - old + data.size();
    int64_t delta = int64_t(data.size()) - int64_t(old);
    if (after > settings_.maxImageBytes) return Refuse(sequence, image.viewId, "image too large", actions);
    if (delta > 0 && stats_.bufferedBytes.load() + delta > int64_t(settings_.maxBufferedBytes))
        return Refuse(sequence, image.viewId, "agent's image buffer is full", actions);
    stats_.Hold(delta);
    ViewImage::Added added = image.loadingImageData(std::string(data), sendId);
    if (added == ViewImage::Added::Waiting) return;
    if (added == ViewImage::Added::Incomplete) {
        actions.push_back({SLImageAction::Kind::ArmTimer, sequence, {}, nullptr});
        return;
    }
    actions.push_back({SLImageAction::Kind::CancelTimer, sequence, {}, nullptr});
    bool ok = image.createImageWithBase64Data();
    // The decoded file stays on the budget until its conversion has ended;
    // the chunks are no longer needed.
    std::shared_ptr<const std::vector<uint8_t>> file;
    if (ok) {
        const int64_t size = int64_t(image.imageData.capacity());
        stats_.Hold(size);
        SLReviewStats* stats = &stats_;
        file.reset(new std::vector<uint8_t>(std::move(image.imageData)), [stats, size](const std::vector<uint8_t>* f) {
            delete f;
            stats->Hold(-size);
        });
    }
    stats_.Hold(-int64_t(image.bytes));
    image.base64Data.clear();
    image.bytes = 0;
    image.imageData = std::vector<uint8_t>();
    if (!ok) return Refuse(sequence, image.viewId, "base64 text does not decode", actions);
    image.converting = true;
    SLImageAction convert{SLImageAction::Kind::Convert, sequence, image.base64Setting, std::move(file)};
    convert.viewId = image.viewId;
    actions.push_back(std::move(convert));
}

void SLImageTable::requestMissedData(int64_t sequence, std::vector<SLImageAction>& actions) {
    auto it = images_.find(sequence);
    if (it == images_.end() || it->second.converting) return;
    std::vector<int64_t> missing = it->second.MissingIds();
    if (missing.empty()) return;
    SLLogf(0, "======== Requesting missed image data by sendId... =========");
    qvpSystemLogFormat("Get REQUEST_IMAGE_DATA_EVENT:%ld", long(sequence));
    stats_.resendsSent += 1;
    actions.push_back({SLImageAction::Kind::Send, sequence, ResendFrame(sequence, it->second.viewId, missing), nullptr});
}

std::string SLImageTable::ReplyFrame(int64_t sequence, int64_t viewId, const std::string& prefix,
                                     const std::vector<uint8_t>& png) {
    // As the JSON writer puts it: keys in order, the base64 lines' CR LF escaped.
    std::string quoted = json(prefix).dump(-1, ' ', false, json::error_handler_t::replace);
    std::string text;
    text.reserve(ReplyFrameBound(prefix, png.size()));
    text += "{\"data\":";
    text.append(quoted, 0, quoted.size() - 1);
    SLBase64Append(png.data(), png.size(), text, "\\r\\n");
    text += "\",\"request\":\"SendImageData\",\"sequence\":" + std::to_string(sequence) + ",\"viewId\":\"" +
            std::to_string(viewId) + "\"}";
    return text;
}

size_t SLImageTable::ReplyFrameBound(const std::string& prefix, size_t pngBytes) {
    return 6 * prefix.size() + SLBase64Length(pngBytes, 4) + 128;
}

void SLImageTable::conversionDone(int64_t sequence, std::optional<std::string> reply, std::shared_ptr<void> hold,
                                  std::vector<SLImageAction>& actions) {
    auto it = images_.find(sequence);
    if (it == images_.end()) return;
    ViewImage& image = it->second;
    if (!reply) {
        SLLogf(2, "Color Accuate Failed!!!");
        image.converting = false;
        return Refuse(sequence, image.viewId, "conversion failed", actions);
    }
    stats_.repliesSent += 1;
    SLImageAction send{SLImageAction::Kind::Send, sequence, std::move(*reply), nullptr};
    send.hold = std::move(hold);
    actions.push_back(std::move(send));
    SLLogf(0, "ImageSent---sequence:%ld----viewId:%ld", long(sequence), long(image.viewId));
    Remove(sequence, actions);
}

void SLImageTable::Clear() {
    for (auto& [seq, image] : images_) {
        stats_.Hold(-int64_t(image.bytes));
        stats_.pendingImages -= 1;
    }
    images_.clear();
}
