// The load for the portal's benchmarks (bench/portal_*.sh), for the portal and for nginx alike:
// active clients on keep-alive connections asking for paths of a list (optionally one range of
// each at a random place: a seek), and idle keep-alive connections held open beside them.
// Prints one line of figures: requests, answers other than 2xx, body bytes per second, and the
// time to the first byte and to the whole answer (p50, p99), counted after the warm-up; and
// how many idle connections the server still held open at the end.
//
//   portal_load_tool --port P [--host 127.0.0.1] --paths FILE [--clients N] [--seconds S]
//       [--warmup S] [--threads T] [--cookies FILE] [--range BYTES] [--idle N] [--idle-path PATH]
//
// FILE: one "path size" a line (size: the body's bytes, for choosing a range; 0 for none).
#include <utility> // before Boost 1.74's awaitable.hpp, which needs it

#include <boost/asio.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

struct Options {
    std::string host = "127.0.0.1";
    std::string port;
    std::string pathsFile;
    std::string cookiesFile;
    std::string idlePath = "/";
    int clients = 50;
    int threads = 4;
    int idle = 0;
    double seconds = 10;
    double warmup = 2;
    long long range = 0;
};

struct Target {
    std::string path;
    long long size = 0;
};

struct Figures {
    std::mutex mutex;
    std::vector<double> ttfb; // milliseconds
    std::vector<double> total;
    long long requests = 0;
    long long failed = 0; // not 2xx, or the connection broke
    long long bytes = 0;
};

std::vector<std::string> readLines(const std::string& file)
{
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

double percentile(std::vector<double>& v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const auto i = std::min(v.size() - 1, std::size_t(double(v.size()) * p / 100.0));
    return v[i];
}

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

struct Run {
    Options options;
    std::vector<Target> targets;
    std::vector<std::string> cookies;
    tcp::endpoint endpoint;
    Clock::time_point counting; // after the warm-up
    Clock::time_point end;
    Figures figures;
    std::atomic<int> idleOpen { 0 };
    std::atomic<int> idleReady { 0 };
    std::atomic<int> activeDone { 0 };
    std::atomic<bool> finished { false }; // the active clients are done: the idle ones look
};

// One request on the stream: the time to the first byte of the answer, and to its end.
net::awaitable<bool> exchange(Run& run, beast::tcp_stream& stream, beast::flat_buffer& buffer,
    const http::request<http::empty_body>& request, Clock::duration& ttfb, Clock::duration& total, long long& body,
    unsigned& status)
{
    const auto sent = Clock::now();
    co_await http::async_write(stream, request, net::use_awaitable);
    // The first byte: whatever the server has sent first, kept in the buffer for the parser.
    if (buffer.size() == 0) {
        const std::size_t n = co_await stream.async_read_some(buffer.prepare(64 * 1024), net::use_awaitable);
        buffer.commit(n);
    }
    ttfb = Clock::now() - sent;
    http::response_parser<http::string_body> parser;
    parser.body_limit(1ull << 32);
    co_await http::async_read(stream, buffer, parser, net::use_awaitable);
    total = Clock::now() - sent;
    body = (long long)parser.get().body().size();
    status = parser.get().result_int();
    (void)run;
    co_return parser.get().keep_alive();
}

net::awaitable<void> activeClient(Run& run, int index)
{
    std::mt19937_64 random(std::uint64_t(index) * 7919 + 17);
    beast::tcp_stream stream(co_await net::this_coro::executor);
    beast::flat_buffer buffer;
    bool connected = false;
    std::vector<double> ttfbs, totals;
    long long requests = 0, failed = 0, bytes = 0;
    while (Clock::now() < run.end) {
        try {
            if (!connected) {
                co_await stream.async_connect(run.endpoint, net::use_awaitable);
                stream.socket().set_option(tcp::no_delay(true));
                buffer.clear();
                connected = true;
            }
            const Target& t = run.targets[random() % run.targets.size()];
            http::request<http::empty_body> request { http::verb::get, t.path, 11 };
            request.set(http::field::host, run.options.host);
            if (!run.cookies.empty())
                request.set(http::field::cookie, run.cookies[std::size_t(index) % run.cookies.size()]);
            if (run.options.range > 0 && t.size > run.options.range) {
                const long long at = (long long)(random() % std::uint64_t(t.size - run.options.range));
                request.set(http::field::range,
                    "bytes=" + std::to_string(at) + "-" + std::to_string(at + run.options.range - 1));
            }
            Clock::duration ttfb {}, total {};
            long long body = 0;
            unsigned status = 0;
            const bool keep = co_await exchange(run, stream, buffer, request, ttfb, total, body, status);
            if (Clock::now() >= run.counting && Clock::now() < run.end) {
                ++requests;
                bytes += body;
                if (status < 200 || status > 299)
                    ++failed;
                ttfbs.push_back(ms(ttfb));
                totals.push_back(ms(total));
            }
            if (!keep) {
                beast::error_code ec;
                stream.socket().close(ec);
                connected = false;
            }
        } catch (const std::exception&) {
            if (Clock::now() >= run.counting)
                ++failed;
            beast::error_code ec;
            stream.socket().close(ec);
            connected = false;
        }
    }
    {
        std::lock_guard lock(run.figures.mutex);
        run.figures.requests += requests;
        run.figures.failed += failed;
        run.figures.bytes += bytes;
        run.figures.ttfb.insert(run.figures.ttfb.end(), ttfbs.begin(), ttfbs.end());
        run.figures.total.insert(run.figures.total.end(), totals.begin(), totals.end());
    }
    ++run.activeDone;
}

// One request, then nothing until the end: a browser tab left open. Whether the server still
// holds it is found at the end (a closed one reads as its end).
net::awaitable<void> idleClient(Run& run)
{
    beast::tcp_stream stream(co_await net::this_coro::executor);
    try {
        co_await stream.async_connect(run.endpoint, net::use_awaitable);
        beast::flat_buffer buffer;
        http::request<http::empty_body> request { http::verb::get, run.options.idlePath, 11 };
        request.set(http::field::host, run.options.host);
        if (!run.cookies.empty())
            request.set(http::field::cookie, run.cookies.front());
        Clock::duration ttfb {}, total {};
        long long body = 0;
        unsigned status = 0;
        co_await exchange(run, stream, buffer, request, ttfb, total, body, status);
        ++run.idleReady;
        net::steady_timer timer(co_await net::this_coro::executor);
        while (!run.finished) {
            timer.expires_after(std::chrono::milliseconds(250));
            co_await timer.async_wait(net::use_awaitable);
        }
        // Still open: nothing to read, and no end of the stream.
        beast::error_code ec;
        stream.socket().non_blocking(true);
        char byte = 0;
        stream.socket().read_some(net::buffer(&byte, 1), ec);
        if (ec == net::error::would_block)
            ++run.idleOpen;
    } catch (const std::exception&) {
    }
}

bool parse(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
        if (a == "--host")
            o.host = next();
        else if (a == "--port")
            o.port = next();
        else if (a == "--paths")
            o.pathsFile = next();
        else if (a == "--cookies")
            o.cookiesFile = next();
        else if (a == "--clients")
            o.clients = std::atoi(next().c_str());
        else if (a == "--threads")
            o.threads = std::max(1, std::atoi(next().c_str()));
        else if (a == "--idle")
            o.idle = std::atoi(next().c_str());
        else if (a == "--idle-path")
            o.idlePath = next();
        else if (a == "--seconds")
            o.seconds = std::atof(next().c_str());
        else if (a == "--warmup")
            o.warmup = std::atof(next().c_str());
        else if (a == "--range")
            o.range = std::atoll(next().c_str());
        else
            return false;
    }
    return !o.port.empty() && !o.pathsFile.empty();
}

} // namespace

int main(int argc, char** argv)
{
    Run run;
    if (!parse(argc, argv, run.options)) {
        std::fprintf(stderr,
            "usage: portal_load_tool --port P --paths FILE [--host H] [--clients N] [--seconds S] "
            "[--warmup S] [--threads T] [--cookies FILE] [--range BYTES] [--idle N] "
            "[--idle-path PATH]\n");
        return 2;
    }
    for (const std::string& line : readLines(run.options.pathsFile)) {
        const auto space = line.find(' ');
        run.targets.push_back(
            { line.substr(0, space), space == std::string::npos ? 0 : std::atoll(line.c_str() + space + 1) });
    }
    if (!run.options.cookiesFile.empty())
        run.cookies = readLines(run.options.cookiesFile);
    if (run.targets.empty()) {
        std::fprintf(stderr, "portal_load_tool: no paths in %s\n", run.options.pathsFile.c_str());
        return 2;
    }
    net::io_context resolver;
    run.endpoint = *tcp::resolver(resolver).resolve(run.options.host, run.options.port).begin();

    std::vector<std::unique_ptr<net::io_context>> contexts;
    std::vector<net::executor_work_guard<net::io_context::executor_type>> work;
    for (int i = 0; i < run.options.threads; ++i) {
        contexts.push_back(std::make_unique<net::io_context>(1));
        work.push_back(net::make_work_guard(*contexts.back()));
    }
    std::vector<std::thread> threads;
    for (auto& c : contexts)
        threads.emplace_back([&c] { c->run(); });
    // The idle connections first, all made before the active clients start.
    for (int i = 0; i < run.options.idle; ++i)
        net::co_spawn(*contexts[std::size_t(i) % contexts.size()], idleClient(run), net::detached);
    const auto idleDeadline = Clock::now() + std::chrono::seconds(60);
    while (run.idleReady < run.options.idle && Clock::now() < idleDeadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const int idleMade = run.idleReady;

    const auto begin = Clock::now();
    run.counting
        = begin + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(run.options.warmup));
    run.end = run.counting
        + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(run.options.seconds));
    for (int i = 0; i < run.options.clients; ++i)
        net::co_spawn(*contexts[std::size_t(i) % contexts.size()], activeClient(run, i), net::detached);
    while (run.activeDone < run.options.clients)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    run.finished = true;
    work.clear();
    for (auto& t : threads)
        t.join();

    Figures& f = run.figures;
    const double seconds = run.options.seconds;
    std::printf("requests=%lld failed=%lld rps=%.1f mbps=%.2f ttfb_p50=%.3f ttfb_p99=%.3f total_p50=%.3f "
                "total_p99=%.3f idle_made=%d idle_open=%d\n",
        f.requests, f.failed, double(f.requests) / seconds, double(f.bytes) / seconds / 1e6, percentile(f.ttfb, 50),
        percentile(f.ttfb, 99), percentile(f.total, 50), percentile(f.total, 99), idleMade, run.idleOpen.load());
    return 0;
}
