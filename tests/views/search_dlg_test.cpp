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
// instead of setting it up again, and every opening ends the range now, so a call recorded
// since the last search is not hidden by it.
TEST_F(SearchDlgTest, EachOpeningEndsNowAndOffersTheLastSearchsOtherCriteria)
{
    struct Shown {
        QString from;
        QString to;
        bool mark = false;
        QString memo;
        QString number;
    };
    const auto read = [](QWidget* modal) {
        const auto stamp = [modal](const char* date, const char* time) {
            return QStringLiteral("%1 %2").arg(
                modal->findChild<QDateEdit*>(QLatin1String(date))->date().toString(Qt::ISODate),
                modal->findChild<QTimeEdit*>(QLatin1String(time))->time().toString(Qt::ISODate));
        };
        return Shown { stamp("fromDate", "fromTime"), stamp("toDate", "toTime"),
            modal->findChild<QCheckBox*>(QStringLiteral("markCheck"))->isChecked(),
            modal->findChild<QLineEdit*>(QStringLiteral("memoEdit"))->text(),
            modal->findChild<QLineEdit*>(QStringLiteral("numberEdit"))->text() };
    };
    struct Case {
        const char* what;
        bool chooseFrom;
        const char* secondFrom;
    };
    const Case cases[] = {
        { "a From left alone follows the opening", false, "2026-12-14 13:00:00" },
        { "a From chosen stays", true, "2026-11-02 08:30:00" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_clock.m_now = localSeconds(2026, 12, 15, 12, 0, 0);
        SearchDialogMemory memory;
        viewstest::whenModalShows([&c](QWidget* modal) {
            if (c.chooseFrom) {
                modal->findChild<QDateEdit*>(QStringLiteral("fromDate"))->setDate(QDate(2026, 11, 2));
                modal->findChild<QTimeEdit*>(QStringLiteral("fromTime"))->setTime(QTime(8, 30, 0));
            }
            modal->findChild<QCheckBox*>(QStringLiteral("markCheck"))->setChecked(true);
            QTest::keyClicks(modal->findChild<QLineEdit*>(QStringLiteral("memoEdit")), QStringLiteral("invoice"));
            QTest::keyClicks(modal->findChild<QLineEdit*>(QStringLiteral("numberEdit")), QStringLiteral("555-12"));
            QTest::keyClick(modal, Qt::Key_Return);
        });
        const auto first = CSearchDlg::askCriteria(m_clock, memory, nullptr);
        ASSERT_TRUE(first.has_value());
        EXPECT_EQ(first->strTo, "2026-12-15 12:00:00");
        EXPECT_EQ(memory.fromChosen, c.chooseFrom);

        m_clock.m_now += 3600;
        Shown shown;
        viewstest::whenModalShows([&](QWidget* modal) {
            shown = read(modal);
            QTest::keyClick(modal, Qt::Key_Return);
        });
        const auto second = CSearchDlg::askCriteria(m_clock, memory, nullptr);
        ASSERT_TRUE(second.has_value());
        EXPECT_EQ(shown.from, c.secondFrom);
        EXPECT_EQ(shown.to, "2026-12-15 13:00:00");
        EXPECT_TRUE(shown.mark);
        EXPECT_EQ(shown.memo, "invoice");
        EXPECT_EQ(shown.number, "555-12");
        EXPECT_EQ(second->strTo, "2026-12-15 13:00:00") << "the range ends at the opening";
        EXPECT_EQ(second->strNumber, "555-12");
    }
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
