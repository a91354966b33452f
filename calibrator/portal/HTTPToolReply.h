// How the portal client reads the server's reply once the request is sent:
// the status line, the headers and a sized, chunked or read-to-the-end body,
// over whatever stream carries it (TLS for the client).
#pragma once

#include <boost/asio/error.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "HTTPTool.h"

// The most bytes of a reply held before the parser takes them: a head, or a
// chunk's size line or trailer, must fit (the body itself goes to the reply).
constexpr size_t kHTTPToolReplyPending = 64 * 1024;

// Reads one reply from stream into body; none when it is whole, else the
// error the transfer reports. Before each read arm() sets its time-out, then
// run() runs the reads started; late() says the transfer's time is up. ec
// holds the last read's error, and expired is set when the time ran out.
template <class AsyncReadStream, class Arm, class Run, class Late>
std::optional<HTTPToolError> HTTPToolReadReply(AsyncReadStream& stream, uint64_t maxReplyBytes, Arm&& arm, Run&& run,
                                               Late&& late, boost::system::error_code& ec, bool& expired,
                                               std::string& body) {
    namespace http = boost::beast::http;
    http::response_parser<http::string_body> parser;
    parser.body_limit(maxReplyBytes);
    boost::beast::flat_buffer buffer(kHTTPToolReplyPending);
    bool needMore = true;
    while (!parser.is_done()) {
        // Boost 1.74's parser must be handed a last chunk ("0\r\n\r\n")
        // with at least its five bytes once it has seen its start; a chunked
        // body never ends in fewer, so a shorter rest waits for more.
        if (needMore || (parser.is_header_done() && parser.chunked() && buffer.size() < 5)) {
            needMore = false;
            if (buffer.size() >= buffer.max_size())
                return HTTPToolError{HTTPToolErrorCode::Transfer,
                                     "the reply's head or a chunk line is longer than " +
                                         std::to_string(kHTTPToolReplyPending) + " bytes"};
            size_t got = 0;
            arm();
            stream.async_read_some(buffer.prepare(buffer.max_size() - buffer.size()),
                                   [&](boost::system::error_code e, size_t n) {
                                       ec = e;
                                       got = n;
                                   });
            run();
            buffer.commit(got);
            if (ec == boost::asio::error::eof) {
                // A reply without a length ends with the connection.
                if (parser.got_some()) {
                    ec = {};
                    parser.put_eof(ec);
                } else {
                    ec = http::error::end_of_stream;
                }
                if (!ec) break;
            }
            if (ec) {
                if (ec != boost::beast::error::timeout && late()) expired = true;
                return HTTPToolError{HTTPToolErrorCode::Transfer, "cannot read the reply: " + ec.message()};
            }
            if (late() && !parser.is_done()) {
                expired = true;
                return HTTPToolError{HTTPToolErrorCode::TimedOut, ""};
            }
            continue;
        }
        const size_t used = parser.put(buffer.data(), ec);
        buffer.consume(used);
        if (ec == http::error::need_more) {
            ec = {};
            needMore = true;
        } else if (!ec) {
            needMore = used == 0 || buffer.size() == 0;
        }
        if (ec == http::error::body_limit)
            return HTTPToolError{HTTPToolErrorCode::ReplyTooLarge,
                                 "the reply is larger than " + std::to_string(maxReplyBytes) + " bytes"};
        if (ec) return HTTPToolError{HTTPToolErrorCode::Transfer, "cannot read the reply: " + ec.message()};
    }
    body = parser.release().body();
    return std::nullopt;
}
