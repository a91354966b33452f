// The review socket's frame handler: one WebSocket text frame per input
// line, through a handler whose strand runs between frames.
#include <boost/asio/io_context.hpp>
#include <cstddef>
#include <cstdint>
#include <string>

#include "SLReviewLog.h"
#include "SLWebSocket.h"
#include "qvpSystemLog.h"

namespace {
// Splits the input at newlines and hands each piece to one socket handler, with this channel
// standing in for the connection and checking what is sent. The handler's strand runs on an
// io_context that is only polled, so its work is done on this thread between frames. At the end
// the conversions are joined, the handler is closed and released, and the context's counters must
// be back at zero.
class ReviewFrameChannel : public SLSocketChannel {
public:
    void SendText(std::string text) override {
        if (text.empty() || text[0] != '{') __builtin_trap();  // every frame sent is a JSON object
        sent += text.size();
    }
    void CloseChannel() override {}
    size_t sent = 0;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = [] {
        qvpSetSystemLogSink([](const std::string&) {});
        qvpAgentUi::Shared().SetMaxLogLines(16);
        return true;
    }();
    (void)quiet;
    SLReviewSettings settings;
    settings.conversionThreads = 1;
    settings.maxChunksPerImage = 64;
    settings.maxImageBytes = 1 << 16;
    settings.maxBufferedBytes = 1 << 18;
    // So short a delay lets resend timers come due while later frames are handled.
    settings.resendDelay = 0.0001;
    boost::asio::io_context ioc;
    {
        auto ctx = std::make_shared<SLReviewContext>(settings);
        auto channel = std::make_shared<ReviewFrameChannel>();
        auto strand = boost::asio::make_strand(boost::asio::any_io_executor(ioc.get_executor()));
        auto ws = std::make_shared<SLWebSocket>(ctx, strand, channel);
        std::string text(reinterpret_cast<const char*>(data), size);
        size_t start = 0;
        // The bound is inclusive, so an empty input still delivers one empty frame, and "a\n"
        // delivers "a" and then "".
        while (start <= text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            ws->didReceiveMessage(text.substr(start, end - start));
            ioc.poll();
            start = end + 1;
        }
        // Waits for conversions still running, so the next poll can deliver whatever they posted
        // before the close.
        ctx->pool->join();
        ioc.poll();
        ws->didClose();
        ioc.poll();
        if (ctx->stats.timers.load() != 0) __builtin_trap();
        // The pending and buffered counts are checked only after this reference is dropped; ctx
        // keeps the counters alive.
        ws.reset();
        if (ctx->stats.pendingImages.load() != 0 || ctx->stats.bufferedBytes.load() != 0) __builtin_trap();
    }
    ioc.poll();
    return 0;
}
