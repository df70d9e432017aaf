#include "recorder/views/SearchDlg.h"

#include "DialogTestSupport.h"
#include "platform/Clock.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimeEdit>

#include <gtest/gtest.h>

namespace {

// Counts its readings: the dialog's two ends must come from one.
class FixedClock final : public platform::Clock {
public:
    std::int64_t now() const override
    {
        ++m_reads;
        return m_now;
    }
    std::int64_t m_now = 0;
    mutable int m_reads = 0;
};

std::int64_t localSeconds(int year, int month, int day, int hour, int minute, int second)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second)).toSecsSinceEpoch();
}

class SearchDlgTest : public ::testing::Test {
protected:
    void SetUp() override { viewstest::loadDialogLanguage(); }

    template <typename T> T* child(const char* name)
    {
        T* found = m_dialog->findChild<T*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    void open()
    {
        m_dialog = std::make_unique<CSearchDlg>(m_clock);
        m_dialog->show();
    }
    void search() { child<QPushButton>("searchButton")->click(); }

    FixedClock m_clock;
    std::unique_ptr<CSearchDlg> m_dialog;
};

TEST_F(SearchDlgTest, TextsComeFromTheLanguageTable)
{
    open();
    EXPECT_EQ(m_dialog->windowTitle(), "dlg-search");
    const struct {
        const char* widget;
        const char* text;
    } cases[] = {
        { "fromLabel", "dlg-from" },
        { "toLabel", "dlg-to" },
        { "memoLabel", "dlg-memo" },
        { "callerLabel", "dlg-caller" },
        { "calleeLabel", "dlg-callee" },
        { "channelLabel", "Channel" },
        { "extLabel", "Extension" },
        { "nameLabel", "Name" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.widget);
        EXPECT_EQ(child<QLabel>(c.widget)->text(), c.text);
    }
    EXPECT_EQ(child<QPushButton>("currentButton")->text(), "dlg-now");
    EXPECT_EQ(child<QPushButton>("searchButton")->text(), "dlg-ok");
    EXPECT_TRUE(child<QPushButton>("searchButton")->isDefault());
    EXPECT_EQ(child<QCheckBox>("markCheck")->text(), "dlg-mark");
    for (const char* hidden : { "callerEdit", "calleeEdit", "channelEdit", "extEdit", "nameEdit", "callerLabel" }) {
        SCOPED_TRACE(hidden);
        EXPECT_FALSE(child<QWidget>(hidden)->isVisible());
    }
}

TEST_F(SearchDlgTest, SearchingAtOnceCoversTheLastDay)
{
    m_clock.m_now = localSeconds(2024, 3, 5, 7, 8, 9);
    open();
    search();
    EXPECT_EQ(m_dialog->result(), QDialog::Accepted);
    EXPECT_EQ(m_dialog->strFrom, "2024-03-04 07:08:09");
    EXPECT_EQ(m_dialog->strTo, "2024-03-05 07:08:09");
    const SEARCH_CRITERIA_TAG criteria = m_dialog->criteria();
    EXPECT_EQ(criteria.strFrom, "2024-03-04 07:08:09");
    EXPECT_EQ(criteria.strTo, "2024-03-05 07:08:09");
    EXPECT_FALSE(criteria.bMark);
    for (const QString& empty : { criteria.strMemo, criteria.strCallerID, criteria.strCalleeID, criteria.strChannel,
             criteria.strExt, criteria.strName, criteria.strDTMF })
        EXPECT_TRUE(empty.isEmpty());
}

TEST_F(SearchDlgTest, OpeningReadsTheClockOnce)
{
    m_clock.m_now = localSeconds(2024, 3, 5, 7, 8, 9);
    open();
    EXPECT_EQ(m_clock.m_reads, 1);
}

// The window keeps the last criteria and hands them in: the operator refines the last search
// instead of setting it up again.
TEST_F(SearchDlgTest, TheLastSearchIsOfferedAgain)
{
    m_clock.m_now = localSeconds(2026, 12, 15, 12, 0, 0);
    viewstest::whenModalShows([](QWidget* modal) {
        modal->findChild<QDateEdit*>(QStringLiteral("fromDate"))->setDate(QDate(2026, 11, 2));
        modal->findChild<QTimeEdit*>(QStringLiteral("fromTime"))->setTime(QTime(8, 30, 0));
        modal->findChild<QCheckBox*>(QStringLiteral("markCheck"))->setChecked(true);
        QTest::keyClicks(modal->findChild<QLineEdit*>(QStringLiteral("memoEdit")), QStringLiteral("invoice"));
        QTest::keyClick(modal, Qt::Key_Return);
    });
    const auto first = CSearchDlg::askCriteria(m_clock, SEARCH_CRITERIA_TAG {}, nullptr);
    ASSERT_TRUE(first.has_value());

    m_clock.m_now += 3600;
    SEARCH_CRITERIA_TAG shown;
    viewstest::whenModalShows([&shown](QWidget* modal) {
        auto* dialog = static_cast<CSearchDlg*>(modal);
        shown.strFrom = QStringLiteral("%1 %2").arg(
            dialog->findChild<QDateEdit*>(QStringLiteral("fromDate"))->date().toString(Qt::ISODate),
            dialog->findChild<QTimeEdit*>(QStringLiteral("fromTime"))->time().toString(Qt::ISODate));
        shown.bMark = dialog->findChild<QCheckBox*>(QStringLiteral("markCheck"))->isChecked();
        shown.strMemo = dialog->findChild<QLineEdit*>(QStringLiteral("memoEdit"))->text();
        QTest::keyClick(modal, Qt::Key_Return);
    });
    const auto second = CSearchDlg::askCriteria(m_clock, *first, nullptr);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(shown.strFrom, "2026-11-02 08:30:00");
    EXPECT_TRUE(shown.bMark);
    EXPECT_EQ(shown.strMemo, "invoice");
    EXPECT_EQ(second->strFrom, first->strFrom);
    EXPECT_EQ(second->strTo, first->strTo) << "the end stays where it was until Now is pressed";
    EXPECT_EQ(second->strMemo, first->strMemo);
}

TEST_F(SearchDlgTest, PickedDateAndTimeMakeTheStoredFormat)
{
    m_clock.m_now = localSeconds(2026, 12, 15, 23, 59, 58);
    open();
    child<QDateEdit>("fromDate")->setDate(QDate(2024, 3, 5));
    child<QTimeEdit>("fromTime")->setTime(QTime(7, 8, 9));
    child<QDateEdit>("toDate")->setDate(QDate(2025, 11, 30));
    child<QTimeEdit>("toTime")->setTime(QTime(0, 0, 0));
    search();
    EXPECT_EQ(m_dialog->strFrom, "2024-03-05 07:08:09");
    EXPECT_EQ(m_dialog->strTo, "2025-11-30 00:00:00");
}

TEST_F(SearchDlgTest, CurrentTimeButtonMovesOnlyTheEnd)
{
    m_clock.m_now = localSeconds(2024, 3, 5, 23, 30, 0);
    open();
    m_clock.m_now += 3600; // an hour later, past midnight
    child<QPushButton>("currentButton")->click();
    search();
    EXPECT_EQ(m_dialog->strFrom, "2024-03-04 23:30:00");
    EXPECT_EQ(m_dialog->strTo, "2024-03-06 00:30:00");
}

TEST_F(SearchDlgTest, MarkAndMemoReachTheCriteriaAsTyped)
{
    open();
    child<QCheckBox>("markCheck")->setChecked(true);
    const QString typed = QStringLiteral("O'Brien 50%_off \\");
    QTest::keyClicks(child<QLineEdit>("memoEdit"), typed);
    child<QLineEdit>("memoEdit")->insert(QStringLiteral(" 收据")); // pasted: no keys for these
    const QString memo = typed + QStringLiteral(" 收据");
    search();
    const SEARCH_CRITERIA_TAG criteria = m_dialog->criteria();
    EXPECT_TRUE(criteria.bMark);
    EXPECT_EQ(criteria.strMemo, memo);
}

TEST_F(SearchDlgTest, ChannelTextBecomesItsLeadingNumber)
{
    const struct {
        const char* typed;
        const char* shown;
    } cases[] = { { "12abc", "12" }, { "abc", "0" }, { " -3", "-3" }, { "", "" } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        open();
        child<QLineEdit>("channelEdit")->setText(QString::fromUtf8(c.typed));
        search();
        EXPECT_EQ(child<QLineEdit>("channelEdit")->text(), c.shown);
        EXPECT_EQ(m_dialog->criteria().strChannel, c.shown);
    }
}

TEST_F(SearchDlgTest, ModalRunGivesCriteriaOnSearchAndNothingOnCancel)
{
    m_clock.m_now = localSeconds(2024, 3, 5, 7, 8, 9);
    viewstest::whenModalShows([](QWidget* modal) {
        QTest::keyClicks(modal->findChild<QLineEdit*>(QStringLiteral("memoEdit")), QStringLiteral("a_b"));
        QTest::keyClick(modal, Qt::Key_Return);
    });
    const auto found = CSearchDlg::askCriteria(m_clock, nullptr);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->strMemo, "a_b");
    EXPECT_EQ(found->strFrom, "2024-03-04 07:08:09");

    viewstest::whenModalShows([](QWidget* modal) {
        QTest::keyClicks(modal->findChild<QLineEdit*>(QStringLiteral("memoEdit")), QStringLiteral("x"));
        QTest::keyClick(modal, Qt::Key_Escape);
    });
    EXPECT_FALSE(CSearchDlg::askCriteria(m_clock, nullptr).has_value());
}

} // namespace
