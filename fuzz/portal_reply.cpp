// The portal server's whole HTTP reply as the client reads it after TLS:
// status line, headers, a sized, chunked or read-to-the-end body, then the
// login or render reply it carries. The first byte picks the patch count, the
// second how many bytes each read delivers (0: all at once) and, with its
// top bit, the small reply limit; the rest is the reply.
//   - A reply read whole has a body within the limit, and the same body sent
//     again with a length or in one chunk reads back the same.
//   - A reply refused is a transfer error or one above the limit, with a
//     message.
//   - The body then goes through the login and render reply checks.
#include <boost/asio/io_context.hpp>
#include <boost/beast/_experimental/test/stream.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "HTTPToolReply.h"
#include "ServerRenderedImage.h"

namespace {

std::optional<HTTPToolError> Read(const std::string& raw, size_t readSize, uint64_t limit, std::string& body) {
    boost::asio::io_context io;
    boost::beast::test::stream stream(io);
    if (readSize) stream.read_size(readSize);
    stream.append(raw);
    stream.close_remote();
    boost::system::error_code ec;
    bool expired = false;
    auto run = [&] {
        io.restart();
        io.run();
    };
    std::optional<HTTPToolError> error = HTTPToolReadReply(
        stream, limit, [] {}, run, [] { return false; }, ec, expired, body);
    if (expired) __builtin_trap();
    return error;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint32_t patches = data[0] < 200 ? data[0] : 54;
    const size_t readSize = data[1] & 0x7F;
    const uint64_t limit = (data[1] & 0x80) ? 1024 : 64ull << 20;
    const std::string raw(reinterpret_cast<const char*>(data + 2), size - 2);

    std::string body;
    if (std::optional<HTTPToolError> error = Read(raw, readSize, limit, body)) {
        if (error->message.empty() ||
            (error->code != HTTPToolErrorCode::Transfer && error->code != HTTPToolErrorCode::ReplyTooLarge))
            __builtin_trap();
        return 0;
    }
    if (body.size() > limit) __builtin_trap();

    char hex[32];
    std::snprintf(hex, sizeof hex, "%zx", body.size());
    const std::string sized = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" +
                                (body.empty() ? std::string() : std::string(hex) + "\r\n" + body + "\r\n") +
                                "0\r\n\r\n";
    for (const std::string& again : {sized, chunked}) {
        std::string second;
        if (Read(again, readSize, limit, second) || second != body) __builtin_trap();
    }

    if (std::optional<std::string> session = HTTPToolSessionFromReply(body))
        if (session->compare(0, 11, "session_id ") != 0) __builtin_trap();
    std::vector<uint8_t> png;
    if (CheckServerRenderReply(body, png) != ServerReplyStatus::Ok) return 0;
    std::vector<std::array<double, 3>> rgb;
    std::string error;
    if (ServerImageRGBValues(png, patches, rgb, error) ? rgb.size() != patches : error.empty()) __builtin_trap();
    return 0;
}
