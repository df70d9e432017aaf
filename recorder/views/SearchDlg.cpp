/*
 * Builds the search dialog, fills it from the clock and from the last search, and turns what the
 * operator entered into a SEARCH_CRITERIA_TAG. askCriteria() runs the whole path: it constructs
 * the dialog, offers the archive or not, waits in exec() and reads criteria() after acceptance.
 * search() copies the widgets into the public result members just before it accepts, so criteria()
 * has nothing but defaults to give until then. Times travel as text in one format, written by
 * stampOf() and read back by stampTime() at the next opening.
 */
#include "recorder/views/SearchDlg.h"

#include "platform/Clock.h"
#include "platform/widgets/DialogUnits.h"
#include "recorder/common/LangTable.h"
#include "recorder/views/DecimalText.h"
#include "recorder/views/DialogLabel.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QDateTime>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTimeEdit>

namespace {

// Dialog units; the constructor turns them into pixels with the units of the dialog's font.
constexpr int kWidthDlu = 299;
constexpr int kHeightDlu = 146;
// In seconds, the unit in which localTime() takes its argument.
constexpr std::int64_t kOneDay = 86400;

// This dialog's texts sit at the top of their boxes.
QLabel* addLabel(
    QWidget* parent, const char* name, const QString& text, const QRect& rect, Qt::Alignment alignment = Qt::AlignLeft)
{
    return addDialogLabel(parent, name, text, rect, alignment | Qt::AlignTop);
}

// The long format of the locale is for display alone. search() builds its text from date(), so the
// locale does not change the criteria.
QDateEdit* addDatePicker(QWidget* parent, const char* name, const QRect& rect)
{
    auto* picker = new QDateEdit(parent);
    picker->setObjectName(QLatin1String(name));
    picker->setDisplayFormat(QLocale().dateFormat(QLocale::LongFormat));
    picker->setCalendarPopup(true);
    picker->setGeometry(rect);
    return picker;
}

// Seconds are shown because stampOf() writes them into the criteria.
QTimeEdit* addTimePicker(QWidget* parent, const char* name, const QRect& rect)
{
    auto* picker = new QTimeEdit(parent);
    picker->setObjectName(QLatin1String(name));
    picker->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    picker->setGeometry(rect);
    return picker;
}

// The edit gets no geometry, but search() reads it in the same way as the visible ones.
QLineEdit* addHiddenEdit(QWidget* parent, const char* name)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->hide();
    return edit;
}

// Gives local time, so the pickers and the stamps made from them are local as well.
QDateTime localTime(std::int64_t secondsSince1970)
{
    return QDateTime::fromSecsSinceEpoch(secondsSince1970);
}

// A stored time ("%Y-%m-%d %H:%M:%S"); invalid for anything else.
QDateTime stampTime(const QString& stamp)
{
    return QDateTime::fromString(stamp, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// 5 March 2024, 9:07 gives "2024-03-05 09:07:00". The two-digit padding is what stampTime()
// expects, and for four-digit years it makes the order of the texts the order of the times.
QString stampOf(const QDate& date, const QTime& time)
{
    return QString::asprintf("%d-%02d-%02d %02d:%02d:%02d", date.year(), date.month(), date.day(), time.hour(),
        time.minute(), time.second());
}

} // namespace

// An empty memory has no strFrom, so the main constructor keeps its default range and leaves the
// other fields blank.
CSearchDlg::CSearchDlg(const platform::Clock& clock, QWidget* parent)
    : CSearchDlg(clock, SearchDialogMemory {}, parent)
{
}

// The clock is held by reference and read again by setToNow(), so it must outlive the dialog. The
// memory is only read here; askCriteria() writes it.
CSearchDlg::CSearchDlg(const platform::Clock& clock, const SearchDialogMemory& memory, QWidget* parent)
    : QDialog(parent)
    , m_clock(clock)
{
    const platform::DialogUnits units = platform::DialogUnits::applyDialogFont(*this);
    setWindowTitle(GetLangText(QStringLiteral("SEARCH_TITLE")));
    setFixedSize(units.x(kWidthDlu), units.y(kHeightDlu));

    addLabel(this, "fromLabel", GetLangText(QStringLiteral("SEARCH_FROM")), units.rect(18, 14, 19, 8), Qt::AlignRight);
    m_fromDate = addDatePicker(this, "fromDate", units.rect(42, 11, 113, 15));
    m_fromTime = addTimePicker(this, "fromTime", units.rect(160, 11, 67, 15));
    addLabel(this, "toLabel", GetLangText(QStringLiteral("SEARCH_TO")), units.rect(16, 40, 21, 8), Qt::AlignRight);
    m_toDate = addDatePicker(this, "toDate", units.rect(42, 36, 114, 15));
    m_toTime = addTimePicker(this, "toTime", units.rect(160, 36, 67, 15));

    auto* current = new QPushButton(GetLangText(QStringLiteral("SEARCH_CURRENT_BTN")), this);
    current->setObjectName(QStringLiteral("currentButton"));
    // Buttons in a QDialog are auto-default unless told otherwise. With that on, this button would
    // take over Enter from the search button whenever it had the focus.
    current->setAutoDefault(false);
    current->setGeometry(units.rect(233, 36, 50, 14));

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    // One pixel more than the converted height, to give both edges of the sunken line room.
    line->setGeometry(units.rect(7, 64, 280, 1).adjusted(0, 0, 0, 1));

    m_mark = new QCheckBox(GetLangText(QStringLiteral("SEARCH_MARK")), this);
    m_mark->setObjectName(QStringLiteral("markCheck"));
    m_mark->setGeometry(units.rect(26, 79, 40, 10));
    addLabel(this, "memoLabel", GetLangText(QStringLiteral("SEARCH_MEMO")), units.rect(66, 80, 41, 8), Qt::AlignRight);
    m_memo = new QLineEdit(this);
    m_memo->setObjectName(QStringLiteral("memoEdit"));
    m_memo->setGeometry(units.rect(112, 77, 168, 14));
    m_hold = new QCheckBox(GetLangText(QStringLiteral("SEARCH_HOLD")), this);
    m_hold->setObjectName(QStringLiteral("holdCheck"));
    m_hold->setGeometry(units.rect(26, 99, 40, 10));
    // A number as the line told it: the caller's, the one dialled, or digits keyed in a call.
    addLabel(
        this, "numberLabel", GetLangText(QStringLiteral("SEARCH_NUMBER")), units.rect(66, 100, 41, 8), Qt::AlignRight);
    m_number = new QLineEdit(this);
    m_number->setObjectName(QStringLiteral("numberEdit"));
    m_number->setGeometry(units.rect(112, 97, 110, 14));

    // Only a station with an archive set offers it.
    m_archive = new QCheckBox(GetLangText(QStringLiteral("SEARCH_ARCHIVE")), this);
    m_archive->setObjectName(QStringLiteral("archiveCheck"));
    m_archive->setGeometry(units.rect(26, 119, 200, 10));
    // Stays hidden until offerArchive(true).
    m_archive->hide();

    auto* search = new QPushButton(GetLangText(QStringLiteral("SEARCH_OK")), this);
    search->setObjectName(QStringLiteral("searchButton"));
    search->setDefault(true);
    search->setGeometry(units.rect(231, 117, 50, 14));

    // Fields the operator never sees; they keep the criteria they feed empty.
    m_caller = addHiddenEdit(this, "callerEdit");
    m_callee = addHiddenEdit(this, "calleeEdit");
    m_channel = addHiddenEdit(this, "channelEdit");
    m_ext = addHiddenEdit(this, "extEdit");
    m_name = addHiddenEdit(this, "nameEdit");
    // Hidden one by one, because a child that is not hidden explicitly appears together with the
    // dialog.
    addLabel(this, "callerLabel", GetLangText(QStringLiteral("SEARCH_CALLER")), {})->hide();
    addLabel(this, "calleeLabel", GetLangText(QStringLiteral("SEARCH_CALLEE")), {})->hide();
    addLabel(this, "channelLabel", QStringLiteral("Channel"), {})->hide();
    addLabel(this, "extLabel", QStringLiteral("Extension"), {})->hide();
    addLabel(this, "nameLabel", QStringLiteral("Name"), {})->hide();

    // One reading of the clock, so both ends are exactly one day apart. The range always
    // ends now: a range kept from an earlier opening would hide every call since.
    const std::int64_t now = m_clock.now();
    const QDateTime today = localTime(now);
    // With the clock at 2 May 10:15:00, From becomes 1 May 10:15:00 and To 2 May 10:15:00: the
    // dates differ, the time of day is shared.
    m_fromDate->setDate(localTime(now - kOneDay).date());
    m_fromTime->setTime(today.time());
    m_toDate->setDate(today.date());
    m_toTime->setTime(today.time());
    const SEARCH_CRITERIA_TAG& last = memory.last;
    // search() writes strFrom on every accepted run, so an empty one means that no search was kept
    // and the defaults above stand.
    if (!last.strFrom.isEmpty()) {
        // The last search's other criteria: the operator refines it instead of starting over.
        const QDateTime from = stampTime(last.strFrom);
        // A From that was not chosen, or that does not parse, leaves the default in place. The
        // last search's To is not restored in any case.
        if (memory.fromChosen && from.isValid()) {
            m_fromDate->setDate(from.date());
            m_fromTime->setTime(from.time());
            // Set by hand, since the change signals are not connected yet. Without it a kept From
            // would count as the default after the next search and be dropped.
            m_fromChosen = true;
        }
        m_mark->setChecked(last.bMark);
        m_hold->setChecked(last.bHold);
        m_memo->setText(last.strMemo);
        m_number->setText(last.strNumber);
        // Restored even where no archive is offered; offerArchive(false) clears it afterwards.
        m_archive->setChecked(last.bArchive);
    }

    // From here on a change of the From is the operator's.
    connect(m_fromDate, &QDateEdit::dateChanged, this, [this] { m_fromChosen = true; });
    // setDate() and setTime() raise these signals too, so connecting before the fields were filled
    // would mark the default From as chosen.
    connect(m_fromTime, &QTimeEdit::timeChanged, this, [this] { m_fromChosen = true; });
    connect(current, &QPushButton::clicked, this, &CSearchDlg::setToNow);
    connect(search, &QPushButton::clicked, this, &CSearchDlg::search);
}

// The memory lives for this one call, so nothing carries over to the next opening, and the archive
// is not offered.
std::optional<SEARCH_CRITERIA_TAG> CSearchDlg::askCriteria(const platform::Clock& clock, QWidget* parent)
{
    SearchDialogMemory none;
    return askCriteria(clock, none, parent);
}

std::optional<SEARCH_CRITERIA_TAG> CSearchDlg::askCriteria(
    const platform::Clock& clock, SearchDialogMemory& memory, QWidget* parent, bool offerArchive)
{
    CSearchDlg dialog(clock, memory, parent);
    // Has to follow the constructor, which may have ticked the archive box from memory.
    dialog.offerArchive(offerArchive);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // Reached only after acceptance, so Cancel leaves the memory of the previous search as it was.
    memory.last = dialog.criteria();
    memory.fromChosen = dialog.isFromChosen();
    return memory.last;
}

// Reads the result members, not the widgets: what is changed in the dialog shows here only once
// search() has run.
SEARCH_CRITERIA_TAG CSearchDlg::criteria() const
{
    SEARCH_CRITERIA_TAG criteria;
    criteria.strFrom = strFrom;
    criteria.strTo = strTo;
    criteria.bMark = bMark;
    criteria.strMemo = strMemo;
    criteria.strNumber = strNumber;
    criteria.strCallerID = strCallerID;
    criteria.strCalleeID = strCalleeID;
    criteria.strChannel = strChannel;
    criteria.strExt = strExt;
    criteria.strName = strName;
    criteria.bArchive = bArchive;
    criteria.bHold = bHold;
    return criteria;
}

// Withdrawing the choice also clears the tick, so a hidden box holds no leftover from memory.
void CSearchDlg::offerArchive(bool offer)
{
    m_archive->setVisible(offer);
    if (!offer)
        m_archive->setChecked(false);
}

// Moves the To alone; the From and whether it was chosen stay as they are.
void CSearchDlg::setToNow()
{
    const QDateTime now = localTime(m_clock.now());
    m_toDate->setDate(now.date());
    m_toTime->setTime(now.time());
}

void CSearchDlg::search()
{
    // An empty channel is passed over so that it stays an empty criterion instead of becoming a
    // number.
    if (!m_channel->text().isEmpty())
        m_channel->setText(QString::number(leadingInteger(m_channel->text())));

    strFrom = stampOf(m_fromDate->date(), m_fromTime->time());
    strTo = stampOf(m_toDate->date(), m_toTime->time());
    bMark = m_mark->isChecked();
    strMemo = m_memo->text();
    // Blanks around the number are dropped, while the memo is taken exactly as typed.
    strNumber = m_number->text().trimmed();
    strCallerID = m_caller->text();
    strCalleeID = m_callee->text();
    strChannel = m_channel->text();
    strExt = m_ext->text();
    strName = m_name->text();
    // isVisible() is false for a child of a hidden dialog, so this must be read before accept()
    // closes the window.
    bArchive = m_archive->isVisible() && m_archive->isChecked();
    bHold = m_hold->isChecked();
    // Last, because askCriteria() collects the members as soon as exec() returns.
    accept();
}
