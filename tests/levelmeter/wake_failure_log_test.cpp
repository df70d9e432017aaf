// Failed wake-up reads while the first one's box is still up: no second box, but a trace.
#include "levelmeter/SonaluxDlg.h"

#include "MeterTestSupport.h"
#include "levelmeter/WakePipe.h"
#include "platform/MessageBoxService.h"
#include "platform/SingleInstance.h"
#include "support/FakeWaveInput.h"

#include <QCoreApplication>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

namespace {

using testsupport::waitUntil;

// Must equal the dialog's warning letter for letter, since againLines() counts whole messages.
const QString kAgain = QStringLiteral("服务器：读取数据失败 again while its box is shown");

// Qt may call the handler from any thread that logs, so the list is locked.
std::mutex g_warningsMutex;
QStringList g_warnings;

void keepWarning(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtWarningMsg)
        return;
    std::lock_guard lock(g_warningsMutex);
    g_warnings << message;
}

int againLines()
{
    std::lock_guard lock(g_warningsMutex);
    return int(g_warnings.count(kAgain));
}

// Holds its box open until the failures sent meanwhile have all been traced, as an operator
// who has not yet answered would.
class HeldBox final : public platform::MessageBoxPresenter {
public:
    explicit HeldBox(int laterFailures)
        : m_laterFailures(laterFailures)
    {
    }

    // Called by the dialog for its first box and holds it until the later failures are logged or
    // the wait gives up. Processing events here lets them reach the dialog while this box is still
    // open; a second box would enter present() again and raise m_mostOpen to 2.
    platform::MessageBoxAnswer present(const platform::MessageBoxRequest& request) override
    {
        m_texts << request.text;
        ++m_open;
        m_mostOpen = std::max(m_mostOpen, m_open);
        for (int i = 0; i < m_laterFailures; ++i)
            platform::wakeRunningInstance(sonaluxPipeName(), QByteArray(4096, 'x'));
        waitUntil([&] {
            QCoreApplication::processEvents();
            return againLines() >= m_laterFailures;
        });
        --m_open;
        return platform::MessageBoxAnswer::Ok;
    }

    QStringList m_texts;
    int m_mostOpen = 0;

private:
    const int m_laterFailures;
    int m_open = 0;
};

TEST(SonaluxWakeFailures, FailuresWhileTheBoxIsUpAreTracedNotShown)
{
    constexpr int kLater = 5;
    // Shared, so the test can still read the counts after the presenter has been replaced.
    auto box = std::make_shared<HeldBox>(kLater);
    const auto previousPresenter = platform::setMessageBoxPresenter(box);
    const QtMessageHandler previousHandler = qInstallMessageHandler(keepWarning);

    testsupport::FakeWaveInput input { { QStringLiteral("USB Audio Device") } };
    {
        // Lives in its own block, so it is gone before the old handler and presenter return.
        CSonaluxDlg dialog(input);
        // This first failure opens the box; the five later ones are sent from inside present().
        EXPECT_EQ(platform::wakeRunningInstance(sonaluxPipeName(), QByteArray(129, 'x')), platform::WakeResult::Sent);
        EXPECT_TRUE(waitUntil([&] {
            QCoreApplication::processEvents();
            return againLines() >= kLater;
        }));
    }

    qInstallMessageHandler(previousHandler);
    platform::setMessageBoxPresenter(previousPresenter);
    EXPECT_EQ(box->m_texts, QStringList { QStringLiteral("服务器：读取数据失败!") });
    // Six failures in all: one box, five log lines.
    EXPECT_EQ(box->m_mostOpen, 1);
    EXPECT_EQ(againLines(), kLater);
}

} // namespace
