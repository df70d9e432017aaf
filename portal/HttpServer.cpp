/*
 * Serves HTTP, or HTTPS when configured, over several network threads, each running its own Asio
 * context. An accepted connection becomes a session that reads one request at a time, answers
 * static files on its own thread and hands API requests to the query pool. Answers come back by a
 * post to the connection's executor, so the session's socket is used on one thread only. Streamed
 * bodies go back and forth between the two: a query thread makes a piece, the network thread sends
 * it.
 */
#include "portal/HttpServer.h"

#include "portal/AccessLogWriter.h"
#include "portal/HttpMessage.h"
#include "portal/PortalApi.h"
#include "portal/QueryPool.h"
#include "portal/Secrets.h"
#include "portal/StaticFiles.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

namespace portal {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;

namespace {

// A request's header and body may be no larger: the API takes small JSON bodies only.
constexpr std::uint32_t kHeaderLimit = 16 * 1024;
constexpr std::uint64_t kBodyLimit = 64 * 1024;
// staticAnswer looks for this text in a file: finding it marks the file as one that needs a fresh
// nonce, and each occurrence is replaced by that nonce.
constexpr const char* kNoncePlaceholder = "__CSP_NONCE__";

// Scripts only from the portal itself; styles too, but for the waveform's own style element,
// which carries the page's one-time nonce.
QByteArray policy(const QByteArray& styleNonce)
{
    // A nonce of abc gives "style-src 'self' 'nonce-abc'"; an empty one leaves only 'self'.
    const QByteArray style = styleNonce.isEmpty() ? QByteArray() : " 'nonce-" + styleNonce + "'";
    return "default-src 'self'; script-src 'self'; style-src 'self'" + style
        + "; img-src 'self' data:; media-src 'self'; connect-src 'self'; font-src 'self'; object-src 'none'; "
          "base-uri 'none'; frame-ancestors 'none'; form-action 'self'";
}

// Must run after the answer's own headers are copied in: a policy already there is kept, because
// the page's policy holds the nonce its HTML was given. The other headers here overwrite whatever
// the answer had.
void securityHeaders(http::fields& f, bool tls)
{
    if (f.find("Content-Security-Policy") == f.end()) {
        static const QByteArray p = policy({});
        f.set("Content-Security-Policy", beast::string_view(p.constData(), std::size_t(p.size())));
    }
    f.set("X-Content-Type-Options", "nosniff");
    f.set("Referrer-Policy", "no-referrer");
    f.set("X-Frame-Options", "DENY");
    f.set("Cross-Origin-Opener-Policy", "same-origin");
    if (tls)
        f.set("Strict-Transport-Security", "max-age=31536000");
}

// A body that is a QByteArray, sent from its own bytes: an answer's body (a page of calls, a
// slice of audio) is not copied once more on its way out.
struct QByteArrayBody {
    using value_type = QByteArray;

    static std::uint64_t size(const value_type& body) { return std::uint64_t(body.size()); }

    // The writer Beast asks for the body's buffers. It holds only a reference, so the response
    // must live until the write has ended.
    class writer {
    public:
        using const_buffers_type = net::const_buffer;

        template <bool isRequest, class Fields>
        writer(const http::header<isRequest, Fields>&, const value_type& body)
            : m_body(body)
        {
        }
        void init(beast::error_code& ec) { ec = {}; }
        boost::optional<std::pair<const_buffers_type, bool>> get(beast::error_code& ec)
        {
            ec = {};
            if (m_done || m_body.isEmpty())
                return boost::none;
            m_done = true;
            // The whole body goes as one buffer; false tells Beast that no more follow.
            return { { net::const_buffer(m_body.constData(), std::size_t(m_body.size())), false } };
        }

    private:
        const value_type& m_body;
        bool m_done = false;
    };
};

} // namespace

// The state behind the server. config and files are references and must outlive it. The contexts
// are declared before the acceptor and its timer, so those two are destroyed first, while their
// context still exists.
struct HttpServer::Impl {
    const PortalConfig& config;
    const StaticFiles& files;
    PortalApi api;
    std::unique_ptr<QueryPool> pool;
    // One context per network thread, each connection on one of them: a connection's handlers
    // never need a strand, and the threads share no queue of handlers (one shared context made
    // every answer wait its turn at that queue's lock).
    std::vector<std::unique_ptr<net::io_context>> contexts;
    // Changed only by accept(), which runs once in start() before the threads exist and after that
    // on the first context's thread, so it needs no lock.
    std::size_t nextContext = 0; // the accepting thread's
    std::optional<ssl::context> tls;
    std::optional<tcp::acceptor> acceptor;
    std::optional<net::steady_timer> acceptPause; // the acceptor's thread's
    std::vector<std::thread> threads;
    // The guards keep run() from returning while a context has no connection to serve.
    std::vector<net::executor_work_guard<net::io_context::executor_type>> work;
    // The port really bound, which differs from the configured one when that is 0.
    std::uint16_t port = 0;

    Impl(const PortalConfig& c, const StaticFiles& f)
        : config(c)
        , files(f)
        , api(c)
    {
        // At least one context is made whatever the configuration says, since the acceptor lives
        // on the first. The 1 tells Asio that a single thread will run it.
        for (int i = 0; i < std::max(1, c.ioThreads); ++i)
            contexts.push_back(std::make_unique<net::io_context>(1));
        acceptor.emplace(*contexts.front());
        acceptPause.emplace(*contexts.front());
    }

    void accept();
    ApiResponse staticAnswer(const ApiRequest& request) const;
};

namespace {

// One connection, from accept to close. Every pending operation holds a shared_ptr to the session,
// so it lives as long as something is still to happen and goes with the last handler. Only one
// step is under way at a time: the next request is read after the whole answer is sent, which
// keeps pipelined requests in order and lets the members do without a lock.
template <class Stream> class Session : public std::enable_shared_from_this<Session<Stream>> {
public:
    template <class... Args>
    Session(HttpServer::Impl& server, Args&&... args)
        : m_server(server)
        , m_stream(std::forward<Args>(args)...)
    {
    }

    void start()
    {
        beast::error_code ec;
        // The client may already be gone; the address is then empty, and the read that follows
        // ends the session.
        const auto peer = beast::get_lowest_layer(m_stream).socket().remote_endpoint(ec);
        m_address = ec ? QString() : QString::fromStdString(peer.address().to_string());
        if constexpr (kTls) {
            // The handshake has a deadline of its own, so a silent client cannot hold the
            // connection. If it fails, no new operation starts and the session goes away with this
            // handler.
            beast::get_lowest_layer(m_stream).expires_after(m_server.config.readTimeout);
            m_stream.async_handshake(ssl::stream_base::server, [self = this->shared_from_this()](beast::error_code e) {
                if (!e)
                    self->read();
            });
        } else {
            read();
        }
    }

private:
    static constexpr bool kTls = !std::is_same_v<Stream, beast::tcp_stream>;

    void read()
    {
        // A parser serves one message only, so each request gets a new one. m_buffer is kept, as
        // it may already hold the start of the next request.
        m_parser.emplace();
        m_parser->header_limit(kHeaderLimit);
        m_parser->body_limit(kBodyLimit);
        // The deadline covers the whole request, and also the idle wait on a kept connection,
        // because this read starts as soon as the last answer is out.
        beast::get_lowest_layer(m_stream).expires_after(m_server.config.readTimeout);
        http::async_read(m_stream, m_buffer, *m_parser,
            [self = this->shared_from_this()](beast::error_code ec, std::size_t) { self->onRead(ec); });
    }

    void onRead(beast::error_code ec)
    {
        if (ec == http::error::header_limit || ec == http::error::body_limit) {
            // The rest of the refused request is still unread, so the connection cannot go on to
            // another one.
            m_keepAlive = false;
            ApiResponse r;
            r.status = ec == http::error::header_limit ? 431 : 413;
            r.body = ec == http::error::header_limit ? "request header too large\n" : "request body too large\n";
            r.setHeader("Content-Type", "text/plain; charset=utf-8");
            m_drain = true;
            send(std::move(r));
            return;
        }
        // This is also the normal end of a kept connection, when the client closes it between
        // requests.
        if (ec) {
            close();
            return;
        }
        const auto& req = m_parser->get();
        m_keepAlive = req.keep_alive();
        ApiRequest request;
        request.method = QByteArray(req.method_string().data(), qsizetype(req.method_string().size()));
        // Remembered for send(), which no longer has the request.
        m_head = request.method == "HEAD";
        request.tls = kTls;
        request.address = m_address;
        for (const auto& field : req) {
            QByteArray name(field.name_string().data(), qsizetype(field.name_string().size()));
            request.headers.append(
                { name.toLower(), QByteArray(field.value().data(), qsizetype(field.value().size())) });
        }
        // The first entry of the comma-separated list replaces the peer's address; without the
        // header the peer's address stays.
        if (m_server.config.trustForwardedFor) {
            const QByteArray forwarded = request.header("x-forwarded-for");
            if (!forwarded.isEmpty())
                request.address = QString::fromLatin1(forwarded.split(',').front().trimmed());
        }
        request.body = QByteArray(req.body().data(), qsizetype(req.body().size()));
        const QByteArray target(req.target().data(), qsizetype(req.target().size()));
        // The request itself was read whole, so the connection may be kept after this answer.
        if (!readTarget(target, request)) {
            ApiResponse r;
            r.status = 400;
            r.body = "malformed request target\n";
            send(std::move(r));
            return;
        }
        // The test is on the decoded path and includes the final slash, so "/api" alone is looked
        // up as a static file.
        if (!request.path.startsWith(QStringLiteral("/api/"))) {
            send(m_server.staticAnswer(request));
            return;
        }
        m_server.pool->post([self = this->shared_from_this(), request = std::move(request)](archive::PgConnection& db) {
            ApiResponse r = self->m_server.api.handle(request, db);
            // Taken out first, because r itself is moved into the callback that the ticket will
            // run.
            std::shared_ptr<LogTicket> logged = std::move(r.logged);
            if (!logged) {
                // send() touches the stream and the session's members, so it must run on the
                // connection's own thread, not on this query thread.
                net::post(
                    self->m_stream.get_executor(), [self, r = std::move(r)]() mutable { self->send(std::move(r)); });
                return;
            }
            // The query thread goes on to the next request; the answer waits for its log entry.
            logged->whenWritten([self, r = std::move(r)](bool written) mutable {
                net::post(self->m_stream.get_executor(), [self, written, r = std::move(r)]() mutable {
                    // When the entry was not written, the prepared answer is dropped and the
                    // client gets the refusal instead.
                    self->send(written ? std::move(r) : PortalApi::notLogged());
                });
            });
        });
    }

    void send(ApiResponse r)
    {
        if (r.stream) {
            m_source = std::move(r.stream);
            m_chunked = !r.streamLength;
            m_streamLeft = r.streamLength.value_or(0);
            // 11 is Beast's number for HTTP/1.1.
            m_streamHead.emplace(http::status(r.status), 11);
            auto& res = *m_streamHead;
            for (const auto& [name, value] : r.headers)
                res.set(beast::string_view(name.constData(), std::size_t(name.size())),
                    beast::string_view(value.constData(), std::size_t(value.size())));
            securityHeaders(res, kTls);
            res.keep_alive(m_keepAlive);
            if (m_chunked)
                res.chunked(true);
            else
                res.content_length(std::uint64_t(*r.streamLength));
            // The serializer refers to the header message, so both are members and stay until
            // endStream().
            m_streamWriter.emplace(res);
            beast::get_lowest_layer(m_stream).expires_after(m_server.config.writeTimeout);
            http::async_write_header(
                m_stream, *m_streamWriter, [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                    if (ec)
                        return self->close();
                    self->pull();
                });
            return;
        }
        m_response.emplace(http::status(r.status), 11);
        auto& res = *m_response;
        bool explicitLength = false;
        for (const auto& [name, value] : r.headers) {
            // Noted for HEAD: a handler that set its own Content-Length keeps it.
            explicitLength = explicitLength || name.compare("Content-Length", Qt::CaseInsensitive) == 0;
            res.set(beast::string_view(name.constData(), std::size_t(name.size())),
                beast::string_view(value.constData(), std::size_t(value.size())));
        }
        securityHeaders(res, kTls);
        res.keep_alive(m_keepAlive);
        // A HEAD answer carries the length of the body it leaves out. prepare_payload() would
        // count the empty body and say 0, so it is used only when the body is really sent.
        if (m_head) {
            if (!explicitLength)
                res.content_length(std::uint64_t(r.body.size()));
        } else {
            res.body() = std::move(r.body);
            res.prepare_payload();
        }
        beast::get_lowest_layer(m_stream).expires_after(m_server.config.writeTimeout);
        // m_response must outlive the write, since the body is sent from its own bytes; it is
        // freed here, before the next request is read.
        http::async_write(m_stream, *m_response, [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
            self->m_response.reset();
            if (ec)
                return self->close();
            self->finish();
        });
    }

    // The next piece of a streamed body, made on a query thread.
    void pull()
    {
        // A piece is asked for only after the last one was written, so a connection holds one
        // piece at a time and a slow client does not occupy a query thread while it receives.
        m_server.pool->post([self = this->shared_from_this()](archive::PgConnection& db) {
            std::optional<QByteArray> piece = self->m_source->next(db);
            net::post(self->m_stream.get_executor(),
                [self, piece = std::move(piece)]() mutable { self->writePiece(std::move(piece)); });
        });
    }

    void writePiece(std::optional<QByteArray> piece)
    {
        if (!piece) {
            // The body cannot be finished: the client sees it cut, never wrong.
            m_keepAlive = false;
            return close();
        }
        bool last = piece->isEmpty();
        if (m_chunked) {
            // Beast writes only the header of a stream, so the chunk framing is made here: the
            // size in hex, the bytes, a line end. A piece of 65536 bytes starts with "10000", and
            // the empty piece becomes the closing chunk.
            m_piece = last ? QByteArray("0\r\n\r\n") : QByteArray::number(piece->size(), 16) + "\r\n" + *piece + "\r\n";
        } else {
            // The length was told: once it is all sent, the source is not asked again.
            m_streamLeft -= piece->size();
            // With 100000 bytes told and a first piece of 65536, 34464 are left; the second piece
            // brings that to 0 and ends the stream without another trip to the pool.
            last = last || m_streamLeft <= 0;
            m_piece = std::move(*piece);
        }
        if (m_piece.isEmpty())
            return endStream();
        beast::get_lowest_layer(m_stream).expires_after(m_server.config.writeTimeout);
        // The buffer only points into m_piece, which therefore must not change until this handler
        // runs.
        net::async_write(m_stream, net::buffer(m_piece.constData(), std::size_t(m_piece.size())),
            [self = this->shared_from_this(), last](beast::error_code ec, std::size_t) {
                if (ec)
                    return self->close();
                if (last)
                    return self->endStream();
                self->pull();
            });
    }

    void endStream()
    {
        m_source.reset();
        // The serializer goes before the header it refers to.
        m_streamWriter.reset();
        m_streamHead.reset();
        m_piece.clear();
        finish();
    }

    void finish()
    {
        // Closes the loop: reading here starts the next request on the same connection.
        if (m_keepAlive)
            read();
        else
            close();
    }

    void close()
    {
        // Clearing m_drain first matters, because drain() ends by calling close() again, and that
        // second call must take the plain path below.
        if (m_drain) {
            // The client may still be sending what was refused: read it away (until the read
            // deadline at most) so that the answer is not lost to a reset.
            m_drain = false;
            beast::error_code ec;
            // Only the sending side is shut, so the client sees the answer end while its own bytes
            // can still be read.
            beast::get_lowest_layer(m_stream).socket().shutdown(tcp::socket::shutdown_send, ec);
            beast::get_lowest_layer(m_stream).expires_after(m_server.config.readTimeout);
            drain();
            return;
        }
        beast::error_code ec;
        beast::get_lowest_layer(m_stream).socket().shutdown(tcp::socket::shutdown_both, ec);
        beast::get_lowest_layer(m_stream).close();
    }

    void drain()
    {
        // The deadline was set once in close() and is not renewed for each read, so a client that
        // never stops sending is still cut off.
        beast::get_lowest_layer(m_stream).async_read_some(
            net::buffer(m_scratch), [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                if (ec)
                    return self->close();
                self->drain();
            });
    }

    HttpServer::Impl& m_server;
    Stream m_stream;
    // Takes the bytes read by drain(), which nobody looks at.
    std::array<char, 4096> m_scratch {};
    bool m_drain = false;
    beast::flat_buffer m_buffer;
    QString m_address;
    std::optional<http::request_parser<http::string_body>> m_parser;
    std::optional<http::response<QByteArrayBody>> m_response;
    std::optional<http::response<http::empty_body>> m_streamHead;
    std::optional<http::response_serializer<http::empty_body>> m_streamWriter;
    std::shared_ptr<BodySource> m_source;
    QByteArray m_piece;
    bool m_keepAlive = true;
    bool m_chunked = false;
    std::int64_t m_streamLeft = 0; // of a stream with a known length, the bytes not yet sent
    bool m_head = false;
};

} // namespace

// Runs on the connection's network thread without the query pool, since it needs nothing from the
// database.
ApiResponse HttpServer::Impl::staticAnswer(const ApiRequest& request) const
{
    ApiResponse r;
    if (request.method != "GET" && request.method != "HEAD") {
        r.status = 405;
        r.setHeader("Allow", "GET, HEAD");
        return r;
    }
    const StaticFiles::File* file = files.find(request.path);
    if (!file) {
        r.status = 404;
        r.body = "not found\n";
        r.setHeader("Content-Type", "text/plain; charset=utf-8");
        return r;
    }
    r.setHeader("Content-Type", file->type);
    if (file->bytes.contains(kNoncePlaceholder)) {
        // The page itself: a new nonce each time, so it is never cached.
        const QByteArray nonce = newToken();
        r.body = file->bytes;
        r.body.replace(kNoncePlaceholder, nonce);
        // This header keeps securityHeaders() from setting the fixed policy, under which the
        // page's own style element would be refused.
        r.setHeader("Content-Security-Policy", policy(nonce));
        r.setHeader("Cache-Control", "no-store");
        return r;
    }
    r.setHeader("ETag", file->etag);
    // no-cache lets a browser keep the file but makes it ask each time; an unchanged ETag is then
    // answered by a 304 without the bytes.
    r.setHeader("Cache-Control", "no-cache");
    if (request.header("if-none-match") == file->etag) {
        r.status = 304;
        return r;
    }
    r.body = file->bytes;
    return r;
}

// Waits for one connection and starts itself again from the handler. The new socket belongs to the
// next context in turn: with three contexts, connections go to 0, 1, 2, 0 and so on. The handler
// still runs on the acceptor's thread.
void HttpServer::Impl::accept()
{
    net::io_context& next = *contexts[nextContext++ % contexts.size()];
    acceptor->async_accept(next, [this](beast::error_code ec, tcp::socket socket) {
        if (ec) {
            // The acceptor was closed by stop(), so no further wait is started.
            if (ec == net::error::operation_aborted)
                return;
            if (ec == net::error::no_descriptors || ec == net::error::no_buffer_space) {
                // Out of descriptors: the waiting connections stay in the queue until some
                // close, rather than the acceptor spinning on them.
                acceptPause->expires_after(std::chrono::milliseconds(100));
                acceptPause->async_wait([this](beast::error_code e) {
                    if (!e)
                        accept();
                });
                // The timer's handler calls accept() later; going on to the call below as well
                // would start a second chain of waits. Cancelling the timer ends the chain.
                return;
            }
        } else if (tls) {
            std::make_shared<Session<beast::ssl_stream<beast::tcp_stream>>>(*this, std::move(socket), *tls)->start();
        } else {
            std::make_shared<Session<beast::tcp_stream>>(*this, std::move(socket))->start();
        }
        accept();
    });
}

HttpServer::HttpServer(const PortalConfig& config, const StaticFiles& files)
    : m_impl(std::make_unique<Impl>(config, files))
{
}

HttpServer::~HttpServer()
{
    stop();
}

// Every step that can report a problem comes before the pool and the threads are made, so a false
// return leaves nothing running.
bool HttpServer::start(QString& problem)
{
    Impl& s = *m_impl;
    beast::error_code ec;
    if (s.config.tls()) {
        s.tls.emplace(ssl::context::tls_server);
        // With these versions switched off, TLS 1.2 is the oldest accepted.
        s.tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3
            | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | ssl::context::single_dh_use);
        s.tls->use_certificate_chain_file(s.config.tlsCertificate.toStdString(), ec);
        if (ec) {
            problem = QStringLiteral("cannot use the certificate %1: %2")
                          .arg(s.config.tlsCertificate, QString::fromStdString(ec.message()));
            return false;
        }
        s.tls->use_private_key_file(s.config.tlsKey.toStdString(), ssl::context::pem, ec);
        if (ec) {
            problem = QStringLiteral("cannot use the key %1: %2")
                          .arg(s.config.tlsKey, QString::fromStdString(ec.message()));
            return false;
        }
    }
    const auto address = net::ip::make_address(s.config.listen.toStdString(), ec);
    if (ec) {
        problem = QStringLiteral("cannot listen on %1: %2").arg(s.config.listen, QString::fromStdString(ec.message()));
        return false;
    }
    const tcp::endpoint endpoint(address, s.config.port);
    // Each call gives back its error and || stops at the first, so ec holds the reason for the
    // message. The reuse option has an effect only when set before bind.
    if (s.acceptor->open(endpoint.protocol(), ec) || s.acceptor->set_option(net::socket_base::reuse_address(true), ec)
        || s.acceptor->bind(endpoint, ec) || s.acceptor->listen(net::socket_base::max_listen_connections, ec)) {
        problem = QStringLiteral("cannot listen on %1 port %2: %3")
                      .arg(s.config.listen)
                      .arg(s.config.port)
                      .arg(QString::fromStdString(ec.message()));
        return false;
    }
    // Read back from the socket, because a configured port of 0 lets the system choose one.
    s.port = s.acceptor->local_endpoint().port();
    // Made before the first accept, since sessions post their work to it.
    s.pool = std::make_unique<QueryPool>(s.config.archive, s.config.queryThreads);
    for (auto& context : s.contexts)
        s.work.push_back(net::make_work_guard(*context));
    // Called while no network thread runs yet, so it cannot race with its own handler.
    s.accept();
    for (auto& context : s.contexts)
        s.threads.emplace_back([&context = *context] { context.run(); });
    return true;
}

std::uint16_t HttpServer::port() const
{
    return m_impl->port;
}

// Must not be called from a network thread, which would then wait for itself in join(). The order
// matters: network threads first, then the pool they post to, then the API the pool's threads
// call.
void HttpServer::stop()
{
    Impl& s = *m_impl;
    // Makes a second call harmless, such as the destructor's after runUntilSignalled(), as well as
    // one on a server that never started.
    if (s.threads.empty())
        return;
    // Posted because the acceptor and its timer belong to the first context's thread.
    net::post(*s.contexts.front(), [&s] {
        beast::error_code ec;
        s.acceptor->close(ec);
        s.acceptPause->cancel();
    });
    s.work.clear();
    // Connections end with their deadlines at the latest; the pool finishes what it holds.
    for (auto& context : s.contexts)
        context->stop();
    for (std::thread& t : s.threads)
        t.join();
    s.threads.clear();
    // Work still in the pool may post answers to the contexts. They exist until Impl is destroyed,
    // but no thread runs them now, so those answers are not sent.
    if (s.pool)
        s.pool->stop();
    s.pool.reset();
    s.api.stop();
}

// Blocks the calling thread on a context of its own. The handler is empty because the single wait
// is all the work there is: once a signal ends it, run() returns and the server is stopped from
// here, outside the network threads.
void HttpServer::runUntilSignalled()
{
    net::io_context waiter;
    net::signal_set set(waiter, SIGINT, SIGTERM);
    set.async_wait([](beast::error_code, int) {});
    waiter.run();
    stop();
}

} // namespace portal
