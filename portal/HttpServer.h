#pragma once

#include "portal/PortalConfig.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace portal {

class StaticFiles;

// The portal's HTTP/1.1 server (Boost.Beast over Asio): accepts on the configured address,
// plain or TLS, with keep-alive; every connection has read and write deadlines and limits on
// its header and body, so an idle or slow client holds no thread. API requests go to the
// query pool; the page's files are answered from memory. Every answer carries the security
// headers (a strict Content-Security-Policy among them).
// Threads: start(), stop() and wait() from one owner thread; the server runs on threads of its
// own (config.ioThreads) plus the pool's.
class HttpServer {
public:
    HttpServer(const PortalConfig& config, const StaticFiles& files);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds and starts; false with problem set (address taken, TLS files unreadable, ...).
    bool start(QString& problem);
    // The port bound (the configured one, or the one the system chose for port 0).
    std::uint16_t port() const;
    // Stops accepting, ends the connections and the threads.
    void stop();
    // Blocks until SIGTERM or SIGINT, then stops.
    void runUntilSignalled();

    struct Impl; // the server's state, in the source file

private:
    std::unique_ptr<Impl> m_impl;
};

} // namespace portal
