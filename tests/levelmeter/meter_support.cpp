/*
 * Sets up the process environment for the meter tests and turns rendered histograms into numbers.
 * A global test environment points the runtime folder at a temporary one before the first test and
 * removes it after the last. The measuring helpers compare exact colours, so they need images in
 * the format render returns.
 */
#include "MeterTestSupport.h"

#include "levelmeter/NSStaticHistogram.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace metertest {

namespace {

// Also points the audio clients at the virtual box's server when nothing else does.
class PrivateRuntimeFolder : public ::testing::Environment {
public:
    void SetUp() override
    {
        m_folder = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(m_folder->isValid());
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_folder->path() + QStringLiteral("/run")));
        // The box tests need the private audio server even when the runner did not say where it is.
        if (qEnvironmentVariableIsEmpty("PULSE_SERVER")) {
            // A VBOX_DIR in the environment wins over the folder compiled in.
            const QByteArray vbox
                = qEnvironmentVariableIsEmpty("VBOX_DIR") ? QByteArray(VBOX_DIR) : qgetenv("VBOX_DIR");
            qputenv("PULSE_SERVER", "unix:" + vbox + "/native");
        }
    }
    // The folder is removed here and not at static destruction; from then on path() gives an empty
    // string.
    void TearDown() override { m_folder.reset(); }
    QString path() const { return m_folder ? m_folder->path() + QStringLiteral("/run") : QString(); }

private:
    std::unique_ptr<QTemporaryDir> m_folder;
};

// Registered during static initialisation, so its SetUp runs before any test. GoogleTest owns the
// object and deletes it, so this pointer must not be deleted.
PrivateRuntimeFolder* const g_runtime
    = static_cast<PrivateRuntimeFolder*>(::testing::AddGlobalTestEnvironment(new PrivateRuntimeFolder));

} // namespace

QString runtimeFolder()
{
    return g_runtime->path();
}

Column measureColumn(const QImage& image, int x, const QColor& barColor)
{
    Column column;
    const QRgb bar = barColor.rgb();
    int y = image.height() - 1;
    while (y >= 0 && image.pixel(x, y) == bar) {
        ++column.barHeight;
        --y;
    }
    // The scan goes on above the first other pixel, so a bar with a hole in it is told apart from
    // a shorter one.
    for (; y >= 0; --y) {
        if (image.pixel(x, y) == bar)
            column.strayBarPixels = true;
    }
    return column;
}

std::vector<int> barsFromRight(const QImage& image, const QColor& barColor, int count)
{
    std::vector<int> heights;
    // Only the left column of each two-pixel bar is measured. A narrow image gives fewer heights
    // than count, so callers check the size.
    for (int k = 0, x = image.width() - 2; k < count && x >= 0; ++k, x -= 3)
        heights.push_back(measureColumn(image, x, barColor).barHeight);
    return heights;
}

QImage render(CNSStaticHistogram& histogram)
{
    // RGB32 has no transparency: its pixels read as opaque, as QColor::rgb() does, so the two can
    // be compared directly.
    return histogram.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace metertest
