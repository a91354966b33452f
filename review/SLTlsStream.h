// The TLS stream of the agent's connections. OpenSSL writes one buffer per
// record, so a write of several small buffers (an HTTP head and body, a
// WebSocket frame's head and payload) is copied into one piece first, as
// Beast's ssl_stream does; here the copy lives only as long as its write, so
// an idle connection keeps no write buffer (Beast's keeps the largest piece it
// made, up to 16 KB, for as long as the connection lasts).
//
// Its teardown (the end of a WebSocket's closing handshake, or of a
// connection the WebSocket layer failed) ends the TLS session and then the
// TCP connection gracefully: see async_teardown below. Its owner may decide,
// as the drain begins, whether there is room for it (SetDrainGate).
#pragma once

#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core/async_base.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/teardown.hpp>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <utility>

template <class NextLayer>
class SLTlsStream : public boost::asio::ssl::stream_base {
    using Tls = boost::asio::ssl::stream<NextLayer>;

public:
    using next_layer_type = NextLayer;
    using executor_type = typename Tls::executor_type;
    // The most that goes out as one piece: one TLS record's payload.
    static constexpr std::size_t kFlatLimit = 16 * 1024;

    template <class Arg>
    SLTlsStream(Arg&& arg, boost::asio::ssl::context& context)
        : tls_(std::make_unique<Tls>(std::forward<Arg>(arg), context)) {}

    executor_type get_executor() noexcept { return tls_->get_executor(); }
    NextLayer& next_layer() noexcept { return tls_->next_layer(); }
    const NextLayer& next_layer() const noexcept { return tls_->next_layer(); }
    SSL* native_handle() noexcept { return tls_->native_handle(); }

    // Asked on the stream's executor when the teardown has ended the TLS
    // session, before the FIN goes out: whether the connection may drain
    // (see TeardownOp). Without a gate it always drains.
    void SetDrainGate(std::function<bool()> gate) { drainGate_ = std::move(gate); }

    template <class Handler>
    auto async_handshake(handshake_type type, Handler&& handler) {
        return tls_->async_handshake(type, std::forward<Handler>(handler));
    }

    template <class MutableBuffers>
    std::size_t read_some(const MutableBuffers& buffers, boost::beast::error_code& ec) {
        return tls_->read_some(buffers, ec);
    }
    template <class MutableBuffers, class Handler>
    auto async_read_some(const MutableBuffers& buffers, Handler&& handler) {
        return tls_->async_read_some(buffers, std::forward<Handler>(handler));
    }

    template <class ConstBuffers>
    std::size_t write_some(const ConstBuffers& buffers, boost::beast::error_code& ec) {
        std::size_t size = FlatSize(buffers);
        if (size == 0) return tls_->write_some(buffers, ec);
        std::unique_ptr<char[]> flat(new char[size]);
        boost::asio::buffer_copy(boost::asio::buffer(flat.get(), size), buffers, size);
        return tls_->write_some(boost::asio::buffer(flat.get(), size), ec);
    }
    template <class ConstBuffers>
    std::size_t write_some(const ConstBuffers& buffers) {
        boost::beast::error_code ec;
        std::size_t n = write_some(buffers, ec);
        if (ec) BOOST_THROW_EXCEPTION(boost::system::system_error(ec));
        return n;
    }
    template <class ConstBuffers, class Handler>
    BOOST_ASIO_INITFN_RESULT_TYPE(Handler, void(boost::beast::error_code, std::size_t))
    async_write_some(const ConstBuffers& buffers, Handler&& handler) {
        return boost::asio::async_initiate<Handler, void(boost::beast::error_code, std::size_t)>(RunWrite{}, handler,
                                                                                                 this, buffers);
    }

    template <class Stream>
    friend void teardown(boost::beast::role_type role, SLTlsStream<Stream>& stream, boost::beast::error_code& ec);
    template <class Stream, class Handler>
    friend void async_teardown(boost::beast::role_type role, SLTlsStream<Stream>& stream, Handler&& handler);

private:
    // The size of the leading buffers that go out as one copied piece, or 0
    // when the first buffer goes alone (it fills a record, or is the only one).
    template <class ConstBuffers>
    static std::size_t FlatSize(const ConstBuffers& buffers) {
        std::size_t size = 0, count = 0;
        for (auto it = boost::asio::buffer_sequence_begin(buffers); it != boost::asio::buffer_sequence_end(buffers);
             ++it) {
            std::size_t n = boost::asio::const_buffer(*it).size();
            if (count > 0 && (size >= kFlatLimit || n > kFlatLimit - size)) break;
            size += n;
            ++count;
        }
        return count > 1 ? size : 0;
    }

    template <class Handler>
    class WriteOp : public boost::beast::async_base<Handler, executor_type> {
        std::unique_ptr<char[]> flat_;

    public:
        template <class Handler_, class ConstBuffers>
        WriteOp(Handler_&& handler, SLTlsStream& s, const ConstBuffers& buffers)
            : boost::beast::async_base<Handler, executor_type>(std::forward<Handler_>(handler), s.get_executor()) {
            std::size_t size = FlatSize(buffers);
            if (size == 0) {
                s.tls_->async_write_some(buffers, std::move(*this));
                return;
            }
            flat_.reset(new char[size]);
            boost::asio::const_buffer piece(flat_.get(), size);
            boost::asio::buffer_copy(boost::asio::buffer(flat_.get(), size), buffers, size);
            s.tls_->async_write_some(piece, std::move(*this));
        }

        void operator()(boost::beast::error_code ec, std::size_t written) {
            flat_.reset();
            this->complete_now(ec, written);
        }
    };

    struct RunWrite {
        template <class Handler, class ConstBuffers>
        void operator()(Handler&& handler, SLTlsStream* s, const ConstBuffers& buffers) {
            WriteOp<typename std::decay<Handler>::type>(std::forward<Handler>(handler), *s, buffers);
        }
    };

    // The TLS shutdown, then the TCP connection's end. A socket closed with
    // unread input in it is reset at once, and the reset drops whatever it
    // still had to send: the close frame and close_notify the peer has not
    // yet taken (a peer still busy sending a message above the limit, with
    // a full receive window, loses the 1009 that answers it). So the sending
    // side is shut first (a FIN follows the last bytes), and what the peer
    // still sends is read and dropped until it closes, for kLinger at most
    // (the WebSocket layer's time limit on its closing handshake, the
    // agent's handshake timeout, closes the socket sooner when shorter).
    // When the drain gate refuses, the teardown completes once the FIN is
    // out, and the socket's close may then reset the connection.
    // Completes with the TLS shutdown's result.
    template <class Handler>
    class TeardownOp : public boost::beast::async_base<Handler, executor_type> {
        static constexpr std::size_t kDrainBytes = 16 * 1024;
        static constexpr std::chrono::seconds kLinger{10};
        SLTlsStream& s_;
        boost::beast::error_code tls_;
        std::unique_ptr<char[]> drain_;

    public:
        template <class Handler_>
        TeardownOp(Handler_&& handler, SLTlsStream& s, boost::beast::role_type role)
            : boost::beast::async_base<Handler, executor_type>(std::forward<Handler_>(handler), s.get_executor()),
              s_(s) {
            using boost::beast::websocket::async_teardown;
            async_teardown(role, *s.tls_, std::move(*this));
        }

        void operator()(boost::beast::error_code ec, std::size_t = 0) {
            auto& tcp = boost::beast::get_lowest_layer(s_.next_layer());
            if (!drain_) {
                tls_ = ec;
                // Asked before the FIN: a peer that has seen it finds the
                // connection counted as draining or not draining at all.
                const bool drain = !s_.drainGate_ || s_.drainGate_();
                boost::beast::error_code ignored;
                tcp.socket().shutdown(boost::asio::socket_base::shutdown_send, ignored);
                if (!drain) {
                    this->complete_now(tls_);
                    return;
                }
                drain_.reset(new char[kDrainBytes]);
                tcp.expires_after(kLinger);
            } else if (ec) {
                // The peer's end, an error, or the linger time's end.
                drain_.reset();
                this->complete_now(tls_);
                return;
            }
            tcp.async_read_some(boost::asio::buffer(drain_.get(), kDrainBytes), std::move(*this));
        }
    };

    std::unique_ptr<Tls> tls_;  // held apart, so that the stream moves
    std::function<bool()> drainGate_;
};

template <class Stream>
void teardown(boost::beast::role_type role, SLTlsStream<Stream>& stream, boost::beast::error_code& ec) {
    using boost::beast::websocket::teardown;
    teardown(role, *stream.tls_, ec);
}

template <class Stream, class Handler>
void async_teardown(boost::beast::role_type role, SLTlsStream<Stream>& stream, Handler&& handler) {
    using Op = typename SLTlsStream<Stream>::template TeardownOp<typename std::decay<Handler>::type>;
    Op(std::forward<Handler>(handler), stream, role);
}
