// How the portal client reads the server's reply once the request is sent:
// the status line, the headers and a sized, chunked or read-to-the-end body,
// over whatever stream carries it (TLS for the client).
#pragma once

#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cstdint>
#include <optional>
#include <string>

#include "HTTPTool.h"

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
    boost::beast::flat_buffer buffer;
    while (!parser.is_done()) {
        arm();
        http::async_read_some(stream, buffer, parser, [&](boost::system::error_code e, size_t) { ec = e; });
        run();
        if (ec == http::error::body_limit)
            return HTTPToolError{HTTPToolErrorCode::ReplyTooLarge,
                                 "the reply is larger than " + std::to_string(maxReplyBytes) + " bytes"};
        if (ec) {
            if (ec != boost::beast::error::timeout && late()) expired = true;
            return HTTPToolError{HTTPToolErrorCode::Transfer, "cannot read the reply: " + ec.message()};
        }
        if (late() && !parser.is_done()) {
            expired = true;
            return HTTPToolError{HTTPToolErrorCode::TimedOut, ""};
        }
    }
    body = parser.release().body();
    return std::nullopt;
}
