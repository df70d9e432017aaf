#pragma once

#include <QColor>
#include <QImage>
#include <QString>

#include <vector>

class CNSStaticHistogram;

namespace metertest {

// Every test binary here gets its own runtime folder (set before any test runs), so
// the dialogs' wake-up sockets meet neither a real meter nor another test process.
QString runtimeFolder();

// One bar column as rendered: how many pixels from the bottom up have the bar colour,
// and whether the column holds bar colour anywhere above that run.
struct Column {
    int barHeight = 0;
    bool strayBarPixels = false;
};
Column measureColumn(const QImage& image, int x, const QColor& barColor);

// The heights of the bars from the newest (at the right edge) towards the left.
std::vector<int> barsFromRight(const QImage& image, const QColor& barColor, int count);

QImage render(CNSStaticHistogram& histogram);

} // namespace metertest
