#pragma once

#include "recorder/store/RecordData.h"

#include <QDialog>
#include <QString>

#include <optional>

class QCheckBox;
class QDateEdit;
class QLineEdit;
class QTimeEdit;

namespace platform {
class Clock;
}

// What the dialog keeps from one opening to the next (its owner holds it): the criteria of
// the last search (with an empty strFrom there was none) and whether the operator chose their
// From, or left it at the last 24 hours.
struct SearchDialogMemory {
    SEARCH_CRITERIA_TAG last;
    bool fromChosen = false;
};

// The search dialog: a time range, "marked only", "on hold only", a memo text, a number and, with a central
// archive, whether to search it. It does not touch the database; the caller takes criteria()
// after an accepted run. Every opening ends the range at the moment it opens, so a call
// recorded since the last search is found; it offers the last search's other criteria again
// (mark, hold, memo, number, archive, and its From when the operator chose it; else the last 24
// hours).
//
// Threads: GUI thread only.
class CSearchDlg : public QDialog {
    Q_OBJECT
public:
    explicit CSearchDlg(const platform::Clock& clock, QWidget* parent = nullptr);
    CSearchDlg(const platform::Clock& clock, const SearchDialogMemory& memory, QWidget* parent = nullptr);

    // Shows the dialog modally; the criteria when the operator searched, nothing after Cancel.
    static std::optional<SEARCH_CRITERIA_TAG> askCriteria(const platform::Clock& clock, QWidget* parent);
    // offerArchive: the station has a central archive, which the operator may search instead.
    // A search is kept in memory for the next opening.
    static std::optional<SEARCH_CRITERIA_TAG> askCriteria(
        const platform::Clock& clock, SearchDialogMemory& memory, QWidget* parent, bool offerArchive = false);

    // Shows the choice of searching the central archive (every station).
    void offerArchive(bool offer);

    // The results, made when the search button is pressed.
    QString strFrom;
    QString strTo;
    bool bMark = false;
    QString strMemo;
    QString strNumber;
    QString strCallerID;
    QString strCalleeID;
    QString strChannel;
    QString strExt;
    QString strName;
    bool bArchive = false;
    bool bHold = false; // on legal hold only

    SEARCH_CRITERIA_TAG criteria() const;
    // Whether the From shown is the operator's choice (changed here, or kept from a search
    // where it was).
    bool isFromChosen() const { return m_fromChosen; }

private:
    void setToNow();
    void search();

    const platform::Clock& m_clock;
    QDateEdit* m_fromDate = nullptr;
    QTimeEdit* m_fromTime = nullptr;
    QDateEdit* m_toDate = nullptr;
    QTimeEdit* m_toTime = nullptr;
    QCheckBox* m_mark = nullptr;
    QLineEdit* m_memo = nullptr;
    QLineEdit* m_number = nullptr;
    QLineEdit* m_caller = nullptr;
    QLineEdit* m_callee = nullptr;
    QLineEdit* m_channel = nullptr;
    QLineEdit* m_ext = nullptr;
    QLineEdit* m_name = nullptr;
    QCheckBox* m_archive = nullptr;
    QCheckBox* m_hold = nullptr;
    bool m_fromChosen = false;
};
