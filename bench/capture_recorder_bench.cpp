// Live capture of the recorder box by the VOX recorder, as the station runs it: open,
// start, record whatever comes, until SIGTERM/SIGINT or the given seconds pass.
// bench/capture_cpu.sh measures its CPU beside parec on the same source.
//
//   capture_recorder_bench SECONDS FOLDER
// Prints the buffers and recordings seen; exits 1 when the box cannot be opened or
// no buffer came.

#include "recorder/recording/VoxRecorder.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

int g_signalPipe[2] = { -1, -1 };

void onSignal(int)
{
    const char byte = 1;
    static_cast<void>(::write(g_signalPipe[1], &byte, 1));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SECONDS FOLDER\n", argv[0]);
        return 2;
    }
    QCoreApplication app(argc, argv);
    const int seconds = std::atoi(argv[1]);
    const QString folder = QString::fromLocal8Bit(argv[2]);

    if (::pipe(g_signalPipe) != 0)
        return 2;
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    QSocketNotifier notifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);

    std::atomic<long> buffers { 0 };
    std::atomic<int> recordings { 0 };
    CVoxRecorder recorder;
    recorder.sink = [&](RecorderEvent event) {
        if (event == RecorderEvent::Level)
            ++buffers;
        else if (event == RecorderEvent::Stopped)
            ++recordings;
        return 0;
    };
    const OpenResult opened = recorder.OpenDevice();
    if (opened != OpenResult::Opened) {
        std::fprintf(stderr, "capture_recorder_bench: OpenDevice returned %d\n", static_cast<int>(opened));
        return 1;
    }
    recorder.StartCapture(folder, 1, 500);
    if (seconds > 0)
        QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
    app.exec();
    recorder.CloseDevice();
    std::printf("buffers %ld recordings %d\n", buffers.load(), recordings.load());
    return buffers.load() > 0 ? 0 : 1;
}
