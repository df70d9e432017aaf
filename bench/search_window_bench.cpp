// From the search dialog's OK to the rows shown in the window, on a large database.
// SEARCH_BENCH_FOLDER names a program folder holding DOraData.fdb (bench/search_window.sh makes
// one with a million recordings).

#include "recorder/shell/MainFrame.h"
#include "recorder/station/Station.h"
#include "recorder/views/RFMainView.h"
#include "recorder/views/RecordListController.h"
#include "recorder/views/RecordTableModel.h"

#include <benchmark/benchmark.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDateEdit>
#include <QDialog>
#include <QTimeEdit>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// Destroyed before the application object, so their threads end while Qt is still there.
std::unique_ptr<Station> g_station;
std::unique_ptr<CMainFrame> g_window;

CMainFrame& frame()
{
    if (!g_window) {
        const QByteArray folder = qgetenv("SEARCH_BENCH_FOLDER");
        if (folder.isEmpty()) {
            std::fprintf(stderr, "SEARCH_BENCH_FOLDER must name a program folder with DOraData.fdb\n");
            std::exit(2);
        }
        StationSettings settings;
        settings.programFolder = QString::fromLocal8Bit(folder);
        // Nothing else runs during the measurement.
        settings.reconnectPeriod = std::chrono::hours(1);
        settings.totalsDelay = std::chrono::hours(1);
        settings.diskPeriod = std::chrono::hours(1);
        MainFrameSettings window;
        window.pipeName = QStringLiteral("\\\\.\\Pipe\\SearchBench%1").arg(QCoreApplication::applicationPid());
        g_station = std::make_unique<Station>(settings);
        g_window = std::make_unique<CMainFrame>(*g_station, window);
        if (!g_window->Create()) {
            std::fprintf(stderr, "the window did not come up\n");
            std::exit(2);
        }
        g_window->show();
    }
    return *g_window;
}

// One day in the middle of the generated data.
void BM_SearchDialogOkToRowsShown(benchmark::State& state)
{
    CMainFrame& window = frame();
    std::chrono::steady_clock::time_point pressed;
    int rows = 0;
    for (auto _ : state) {
        QTimer::singleShot(0, [&pressed] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            dialog->findChild<QDateEdit*>("fromDate")->setDate(QDate(2021, 6, 1));
            dialog->findChild<QTimeEdit*>("fromTime")->setTime(QTime(0, 0, 0));
            dialog->findChild<QDateEdit*>("toDate")->setDate(QDate(2021, 6, 1));
            dialog->findChild<QTimeEdit*>("toTime")->setTime(QTime(23, 59, 59));
            pressed = std::chrono::steady_clock::now();
            dialog->findChild<QAbstractButton*>("searchButton")->click();
        });
        window.OnSearch();
        // Shown: the view has laid out and painted its rows.
        window.repaint();
        QCoreApplication::processEvents();
        const auto shown = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(shown - pressed).count());
        rows = int(window.findChild<CRFMainView*>("mainView")->lists()->searchResults()->records().size());
    }
    state.counters["rows"] = rows;
}
BENCHMARK(BM_SearchDialogOkToRowsShown)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_window.reset();
    g_station.reset();
    return 0;
}
