// The chunk assembler: sequences of announcements, chunks (base64 with and
// without a data prefix), timer firings and conversion ends, with the
// table's byte and image counts checked after every step; and the base64
// coder's round trip.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "SLBase64.h"
#include "SLReviewLog.h"
#include "ViewImage.h"
#include "qvpSystemLog.h"

// Encodes the whole input and decodes it again, then reads the same bytes as a script of steps on
// one image table. Each step takes an operation byte and a sequence byte, calls a table method,
// and compares the shared counters with a recount made from the table's images and the step's
// actions. The settings and counters are declared outside the table's scope, so they can still be
// read once its destructor has run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = [] {
        qvpSetSystemLogSink([](const std::string&) {});
        qvpAgentUi::Shared().SetMaxLogLines(16);
        return true;
    }();
    (void)quiet;
    // Base64 round trip of the whole input.
    std::string encoded = SLBase64Encode(data, size);
    std::vector<uint8_t> decoded;
    bool ok = SLBase64Decode(encoded, decoded);
    // An empty input is exempt, so the decoder may accept or refuse an empty text.
    if (size > 0 && (!ok || decoded != std::vector<uint8_t>(data, data + size))) __builtin_trap();

    SLReviewSettings settings;
    settings.maxChunksPerImage = 16;
    settings.maxImageBytes = 4096;
    settings.maxBufferedBytes = 8192;
    // Steps use six sequence numbers, so four pending images is a limit they can run into.
    settings.maxPendingImages = 4;
    SLReviewStats stats;
    {
        SLImageTable table(settings, stats);
        size_t i = 0;
        // Gives zeros once the input is used up, so a step already begun still completes.
        auto next = [&]() -> uint8_t { return i < size ? data[i++] : 0; };
        while (i < size) {
            std::vector<SLImageAction> actions;
            uint8_t op = next();
            int64_t sequence = next() % 6;
            switch (op % 5) {
            case 0: {
                // The total runs from -1 to 18, on both sides of the 16 chunks allowed.
                nlohmann::json m = {{"request", "SendImageInfo"}, {"sequence", sequence},
                                    {"totalNumber", int(next() % 20) - 1}};
                if (next() & 1)
                    m["viewId"] = std::to_string(next());
                else
                    m["viewId"] = next();
                table.getImageInfo(m, actions);
                break;
            }
            case 1:
            case 2: {
                int64_t id = int64_t(next() % 20) - 2;
                size_t n = next();
                // Bit 3 is independent of the operation: 6 and 11 both give case 1, but only 11
                // adds the prefix.
                std::string text = (op & 8) ? "data:image/png;base64," : "";
                for (size_t k = 0; k < n && i < size; ++k) text.push_back(char(next()));
                nlohmann::json m = {{"request", "SendImageData"}, {"sequence", sequence}, {"sendId", id}};
                // The field holds the chunk as JSON text, with its quotes and escapes. Without the
                // replace handler, dump would throw on bytes that are not UTF-8.
                m["data"] = nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
                table.getImageData(m, actions);
                break;
            }
            case 3: table.requestMissedData(sequence, actions); break;
            case 4: {
                // The reply frame as the conversion makes it, with the image's own prefix.
                std::optional<std::string> reply;
                // With no reply the conversion counts as failed. The call is made even if the
                // sequence has no image, hence the fallbacks for a null v.
                if (next() & 1) {
                    const ViewImage* v = table.Find(sequence);
                    const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G'};
                    reply = SLImageTable::ReplyFrame(sequence, v ? v->viewId : 0, v ? v->base64Setting : "", png);
                }
                table.conversionDone(sequence, std::move(reply), nullptr, actions);
                break;
            }
            }
            for (const SLImageAction& a : actions)
                if (a.kind == SLImageAction::Kind::Send && nlohmann::json::parse(a.frame, nullptr, false).is_discarded())
                    __builtin_trap();
            if (stats.bufferedBytes.load() < 0 || stats.bufferedBytes.load() > int64_t(settings.maxBufferedBytes) ||
                stats.pendingImages.load() != int64_t(table.Pending()) || table.Pending() > settings.maxPendingImages)
                __builtin_trap();
            // A decoded file waiting for its conversion stays on the budget.
            int64_t held = 0;
            // Counts capacity, not size. The actions end with their step, so the next recount
            // expects these bytes to be released.
            for (const SLImageAction& a : actions)
                if (a.kind == SLImageAction::Kind::Convert && a.image) held += int64_t(a.image->capacity());
            // This bound must match the modulus that draws the sequence, or some images would be
            // missed in the recount.
            for (int64_t s = 0; s < 6; ++s)
                if (const ViewImage* v = table.Find(s)) {
                    size_t sum = 0;
                    for (const auto& [k, chunk] : v->base64Data) {
                        if (k < 0 || k >= v->dataTotalNumber) __builtin_trap();
                        sum += chunk.size();
                    }
                    if (sum != v->bytes) __builtin_trap();
                    held += int64_t(sum);
                }
            if (held != stats.bufferedBytes.load()) __builtin_trap();
        }
    }
    // The table is gone here, so whatever it still held must have been taken off both counters.
    if (stats.bufferedBytes.load() != 0 || stats.pendingImages.load() != 0) __builtin_trap();
    return 0;
}
