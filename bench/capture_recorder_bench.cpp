// Live capture of recorder boxes by VOX recorders, as the station runs them: one recorder per
// box, each on its box's own capture thread; open, start, record whatever comes, until
// SIGTERM/SIGINT or the given seconds pass. bench/capture_cpu.sh measures its CPU beside parec
// on the same source, and four boxes against one.
//
//   capture_recorder_bench SECONDS FOLDER [BOXES]
// BOXES (default 1): the first that many boxes found. Prints the buffers and recordings seen;
// exits 1 when a box cannot be opened or no buffer came.

#include "platform/DeviceLookup.h"
#include "platform/WaveInput.h"
#include "recorder/recording/VoxRecorder.h"

#include <QCoreApplication>
#include <QDir>
#include <QSocketNotifier>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

int g_signalPipe[2] = { -1, -1 };

void onSignal(int)
{
    const char byte = 1;
    if (::write(g_signalPipe[1], &byte, 1) < 0) {
        // A full pipe already holds a wake-up; nothing else may be done in a handler.
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s SECONDS FOLDER [BOXES]\n", argv[0]);
        return 2;
    }
    QCoreApplication app(argc, argv);
    const int seconds = std::atoi(argv[1]);
    const QString folder = QString::fromLocal8Bit(argv[2]);
    const int wanted = argc == 4 ? std::atoi(argv[3]) : 1;

    if (::pipe(g_signalPipe) != 0)
        return 2;
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    QSocketNotifier notifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);

    std::atomic<long> buffers { 0 };
    std::atomic<int> recordings { 0 };
    const QList<platform::RecorderBox> boxes = platform::findRecorderBoxes(platform::systemWaveInput());
    if (boxes.size() < wanted) {
        std::fprintf(stderr, "capture_recorder_bench: %d box(es) wanted, %d found\n", wanted, int(boxes.size()));
        return 1;
    }
    std::vector<std::unique_ptr<CVoxRecorder>> recorders;
    for (int i = 0; i < wanted; ++i) {
        auto recorder = std::make_unique<CVoxRecorder>();
        recorder->setBoxIdentity(boxes[i].identity);
        recorder->sink = [&](RecorderEvent event) {
            if (event == RecorderEvent::Level)
                ++buffers;
            else if (event == RecorderEvent::Stopped)
                ++recordings;
            return 0;
        };
        const OpenResult opened = recorder->OpenDevice();
        if (opened != OpenResult::Opened) {
            std::fprintf(stderr, "capture_recorder_bench: OpenDevice returned %d\n", static_cast<int>(opened));
            return 1;
        }
        // Each box records into a folder of its own, made here as the station makes its own.
        const QString boxFolder = QStringLiteral("%1/box%2").arg(folder).arg(i + 1);
        QDir().mkpath(boxFolder);
        recorder->StartCapture(boxFolder, 1, 500);
        recorders.push_back(std::move(recorder));
    }
    if (seconds > 0)
        QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
    app.exec();
    for (const auto& recorder : recorders)
        recorder->CloseDevice();
    std::printf("buffers %ld recordings %d\n", buffers.load(), recordings.load());
    return buffers.load() > 0 ? 0 : 1;
}
