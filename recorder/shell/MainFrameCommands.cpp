// The main window's commands on records and settings, its menus and toolbar, and the
// disk quota's reports.
#include "recorder/shell/MainFrame.h"

#include "platform/MessageBoxService.h"
#include "recorder/common/EventLog.h"
#include "recorder/common/Guarded.h"
#include "recorder/common/LangTable.h"
#include "recorder/shell/PlatformLanguage.h"
#include "recorder/shell/ToolbarIcons.h"
#include "recorder/station/Station.h"
#include "recorder/views/DeviceSettings.h"
#include "recorder/views/FormInfo.h"
#include "recorder/views/NSListCtrl.h"
#include "recorder/views/RFListPage.h"
#include "recorder/views/RFLivePage.h"
#include "recorder/views/RFMainView.h"
#include "recorder/views/RFSearchPage.h"
#include "recorder/views/RecordTableModel.h"
#include "recorder/views/SearchDlg.h"
#include "recorder/views/SystemSettingDlg.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QToolBar>
#include <QUrl>

#include <algorithm>

namespace {

constexpr int kToolIconSize = 24;

// A menu text as a title or tooltip: without its mnemonic (a "(&S)" after the text as
// Chinese menus have it, or the "&" alone) and its trailing dots.
QString toolTipText(const QString& menuText)
{
    static const QRegularExpression mnemonic(QStringLiteral("\\(&[^)]\\)"));
    QString text = menuText;
    text.remove(mnemonic);
    text.remove(QLatin1Char('&'));
    while (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text.trimmed();
}

const char* deletionReasonKey(RecordingDeletion::Reason reason)
{
    switch (reason) {
    case RecordingDeletion::Reason::InUse:
        return "DELETE_WHY_IN_USE";
    case RecordingDeletion::Reason::FileNotRemoved:
        return "DELETE_WHY_FILE";
    case RecordingDeletion::Reason::InArchive:
        return "DELETE_WHY_ARCHIVE";
    case RecordingDeletion::Reason::Held:
        return "DELETE_WHY_HELD";
    default:
        break;
    }
    return "DELETE_WHY_ROW";
}

QString exportProblemText(const ExportProblem& problem)
{
    const QString file = QDir::toNativeSeparators(problem.strFile);
    switch (problem.reason) {
    case ExportProblem::Reason::FileMissing:
        return GetLangText(QStringLiteral("EXPORT_MISSING")).arg(problem.nID).arg(file);
    case ExportProblem::Reason::NotFinished:
        return GetLangText(QStringLiteral("EXPORT_CONVERTING")).arg(problem.nID);
    case ExportProblem::Reason::CopyFailed:
        return GetLangText(QStringLiteral("EXPORT_COPY_FAILED")).arg(problem.nID).arg(problem.detail);
    case ExportProblem::Reason::CallLogFailed:
        return GetLangText(QStringLiteral("EXPORT_LOG_FAILED")).arg(problem.detail);
    }
    return problem.text;
}

} // namespace

void CMainFrame::buildStationCommands()
{
    m_commands.add({ kCmdSearch, QStringLiteral("MENU_MANI_SEARCH"), {}, [this] { OnSearch(); }, QKeySequence::Find });
    m_commands.add({ kCmdSortNewest, QStringLiteral("MENU_MANI_DOWN"), {}, [this] { SortResults(true); } });
    m_commands.add({ kCmdSortOldest, QStringLiteral("MENU_MANI_UP"), {}, [this] { SortResults(false); } });
    m_commands.add({ kCmdDeviceSettings, QStringLiteral("MENU_OPT_ZEV"), {}, [this] { EditDeviceSettings(); } });
    m_commands.add({ kCmdSystemSettings, QStringLiteral("MENU_OPT_SYS"), {}, [this] { EditSystemSettings(); } });
    m_commands.add({ kCmdLevelMeter, QStringLiteral("MENU_OPT_SONALUX"), {}, [this] { StartLevelMeter(); } });
    m_commands.add({ kCmdAbout, QStringLiteral("MENU_HELP_ABOUT"), {}, [this] { emit aboutRequested(); } });
    m_commands.add({ kCmdUserGuide, QStringLiteral("MENU_HELP_GUIDE"), {}, [this] { OpenUserGuide(); },
        QKeySequence::HelpContents });
    m_commands.add({ kCmdDeleteSelected, QStringLiteral("LIST_DELETE"), {}, [this] { DeleteSelected(); } });
    m_commands.add({ kCmdExport, QStringLiteral("MENU_MANI_EXPORT"), {}, [this] { ExportRecordings(); } });
    m_commands.add(
        { kCmdArchiveSendNow, QStringLiteral("MENU_MANI_ARCHIVE_SEND"), {}, [this] { m_station.sendToArchiveNow(); } });
    buildEvidenceCommands();

    QMenu* actions = menuBar()->addMenu(GetLangText(QStringLiteral("MENU_MANI")));
    actions->setObjectName(QStringLiteral("menuActions"));
    m_commands.buildMenu(nullptr, actions,
        { kCmdSearch, 0, kCmdSortNewest, kCmdSortOldest, 0, kCmdExport, kCmdExportWithProof, kCmdArchiveSendNow, 0,
            kCmdHold, kCmdRelease, 0, kCmdPauseRecording });
    connect(actions, &QMenu::aboutToShow, this, guarded([this] { updateCommandStates(); }));
    QMenu* options = menuBar()->addMenu(GetLangText(QStringLiteral("MENU_OPT")));
    options->setObjectName(QStringLiteral("menuOptions"));
    m_commands.buildMenu(
        nullptr, options, { kCmdDeviceSettings, kCmdSystemSettings, 0, kCmdLevelMeter, 0, kCmdFreshDatabase });
    connect(options, &QMenu::aboutToShow, this, guarded([this] { updateCommandStates(); }));
    QMenu* help = menuBar()->addMenu(GetLangText(QStringLiteral("MENU_HELP")));
    help->setObjectName(QStringLiteral("menuHelp"));
    m_commands.buildMenu(nullptr, help, { kCmdUserGuide, 0, kCmdAbout });

    m_toolBar = addToolBar(QStringLiteral("toolBar"));
    m_toolBar->setObjectName(QStringLiteral("toolBar"));
    m_toolBar->setIconSize(QSize(kToolIconSize, kToolIconSize));
    m_toolBar->setMovable(false);
    m_commands.addToToolBar(m_toolBar,
        { kCmdSearch, 0, kCmdSortNewest, kCmdSortOldest, 0, kCmdSystemSettings, 0, kCmdLevelMeter, kCmdAbout,
            kCmdExit });

    // Deleting has no menu of its own: a toolbar button beside the sort buttons, the Delete key
    // in either list and the lists' context menu, all one action that follows the selection.
    const CommandTable::Command* remove = m_commands.find(kCmdDeleteSelected);
    m_deleteAction = new QAction(GetLangText(remove->langKey), this);
    m_deleteAction->setObjectName(QStringLiteral("command%1").arg(kCmdDeleteSelected));
    m_deleteAction->setData(kCmdDeleteSelected);
    m_deleteAction->setShortcut(QKeySequence::Delete);
    m_deleteAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(m_deleteAction, &QAction::triggered, this, [this](bool) { m_commands.run(kCmdDeleteSelected); });
    m_toolBar->insertAction(m_toolBar->actions().value(4), m_deleteAction);

    for (QAction* action : m_toolBar->actions()) {
        if (action->isSeparator())
            continue;
        action->setIcon(toolbarIcon(action->data().toInt()));
        action->setToolTip(toolTipText(action->text()));
        action->setStatusTip(action->toolTip());
    }

    const auto attach = [this](CRFListPage* page) {
        CNSListCtrl* list = page ? page->list() : nullptr;
        if (!list)
            return;
        list->addAction(m_deleteAction);
        list->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(list, &QWidget::customContextMenuRequested, this, guarded([this, list](const QPoint& at) {
            QMenu menu(list);
            menu.addAction(m_deleteAction);
            m_commands.buildMenu(&menu, &menu, { 0, kCmdHold, kCmdRelease });
            updateCommandStates();
            menu.exec(list->viewport()->mapToGlobal(at));
        }));
        // A reset of the rows clears the selection without a word, so the rows' changes count too.
        const auto follow = guarded([this] { updateCommandStates(); });
        connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [follow](const QItemSelection&, const QItemSelection&) { follow(); });
        QAbstractItemModel* rows = list->model();
        connect(rows, &QAbstractItemModel::modelReset, this, [follow] { follow(); });
        connect(rows, &QAbstractItemModel::rowsRemoved, this, [follow](const QModelIndex&, int, int) { follow(); });
        connect(rows, &QAbstractItemModel::layoutChanged, this, [follow] { follow(); });
    };
    attach(m_mainView->livePage());
    if (m_mainView->searchPage()->isMade())
        attach(m_mainView->searchPage());
    else
        connect(m_mainView, &CRFMainView::searchPageMade, this, [this, attach] { attach(m_mainView->searchPage()); });
    connect(m_mainView, &CRFMainView::activeTabChanged, this, guarded([this](int) { updateCommandStates(); }));
    updateCommandStates();
}

bool CMainFrame::isCommandEnabled(int id) const
{
    const bool searchTab = m_mainView && m_mainView->activeTab() == CRFMainView::kSearchTab;
    switch (id) {
    case kCmdSortNewest:
        return searchTab && !m_sortDescending;
    case kCmdSortOldest:
        return searchTab && m_sortDescending;
    case kCmdDeleteSelected: {
        // The central archive's recordings are not this station's to delete.
        const CRFListPage* page = m_mainView ? m_mainView->activePage() : nullptr;
        const QList<CRecordData> selected = page ? page->GetSelectedRecords() : QList<CRecordData>();
        return !selected.isEmpty() && std::none_of(selected.begin(), selected.end(), [](const CRecordData& r) {
            return !r.strStation.isEmpty();
        });
    }
    case kCmdArchiveSendNow: {
        // With an archive, while something waits or it takes nothing.
        const ArchiveStatus archive = m_station.archiveStatus();
        return archive.waiting > 0 || (archive.waiting >= 0 && !archive.reachable);
    }
    case kCmdHold:
    case kCmdRelease: {
        // Something to change among the selected recordings of this station.
        const CRFListPage* page = m_mainView ? m_mainView->activePage() : nullptr;
        const QList<CRecordData> selected = page ? page->GetSelectedRecords() : QList<CRecordData>();
        return std::any_of(selected.begin(), selected.end(), [id](const CRecordData& record) {
            return record.strStation.isEmpty() && record.bHold == (id == kCmdRelease);
        });
    }
    case kCmdPauseRecording:
        return m_station.channelState(m_shownChannel) == ChannelState::Recording;
    case kCmdFreshDatabase:
        return m_station.isDatabaseBroken();
    default:
        return m_commands.find(id) != nullptr;
    }
}

void CMainFrame::updateCommandStates()
{
    for (QAction* action : findChildren<QAction*>()) {
        bool numeric = false;
        const int id = action->data().toInt(&numeric);
        if (numeric
            && (id == kCmdSortNewest || id == kCmdSortOldest || id == kCmdDeleteSelected || id == kCmdHold
                || id == kCmdRelease || id == kCmdPauseRecording || id == kCmdFreshDatabase
                || id == kCmdArchiveSendNow))
            action->setEnabled(isCommandEnabled(id));
        // One command pauses and resumes: it says which it does now.
        if (numeric && id == kCmdPauseRecording) {
            action->setText(GetLangText(m_station.isChannelPaused(m_shownChannel) ? QStringLiteral("MENU_MANI_RESUME")
                                                                                  : QStringLiteral("MENU_MANI_PAUSE")));
        }
    }
}

void CMainFrame::OnSearch()
{
    SearchDialogMemory memory { m_criteria, m_searchFromChosen };
    const std::optional<SEARCH_CRITERIA_TAG> criteria
        = CSearchDlg::askCriteria(m_station.clock(), memory, this, m_archiveSearch.available());
    if (!criteria)
        return;
    m_criteria = *criteria;
    m_searchFromChosen = memory.fromChosen;
    RunSearch();
}

void CMainFrame::RunSearch()
{
    // The archive answers later, from its own thread.
    if (m_criteria.bArchive && m_archiveSearch.available()) {
        m_archiveSearch.search(m_criteria);
        return;
    }
    QList<CRecordData> results;
    m_station.searchRecords(m_criteria, results);
    // The database gives the newest first.
    m_sortDescending = true;
    m_mainView->RunSearch(results, m_listening.playingRecordId());
    updateCommandStates();
}

void CMainFrame::SortResults(bool newestFirst)
{
    QList<CRecordData> results = m_lists.searchResults()->records();
    // A reversal: only the order not shown turns them round.
    if (results.isEmpty() || newestFirst == m_sortDescending)
        return;
    std::reverse(results.begin(), results.end());
    m_sortDescending = newestFirst;
    m_mainView->searchPage()->setRecords(results);
    // The order asked for shows, not a column's the operator sorted by before.
    m_mainView->searchPage()->sortByColumn(-1, Qt::AscendingOrder);
    m_mainView->searchPage()->FillList();
    updateCommandStates();
}

void CMainFrame::EditDeviceSettings()
{
    const int channel = m_shownChannel;
    if (const std::optional<ChannelSettings> settings = m_station.channelSettings(channel)) {
        editDeviceSettings(
            *settings,
            [this, channel](const ChannelSettings& wanted) { return m_station.changeChannelSettings(channel, wanted); },
            this);
    }
}

void CMainFrame::EditSystemSettings()
{
    CSystemSettingDlg::edit(
        m_station.storedSystemSettings(), m_station.systemSettingsChoices(),
        [this](const SystemSettings& wanted) { return m_station.changeSystemSettings(wanted); }, this);
}

void CMainFrame::StartLevelMeter()
{
    // It opens on the chosen tile's box, and calls the boxes by their channels' names.
    QStringList arguments;
    for (const DORA_CHANNEL_INFO_TAG& channel : m_station.channels()) {
        if (channel.strDeviceId.isEmpty())
            continue;
        arguments << QStringLiteral("--box-name") << channel.strDeviceId + u'=' + channel.strName;
        if (channel.nIndex == m_shownChannel)
            arguments << QStringLiteral("--box") << channel.strDeviceId;
    }
    // Not found: nothing is shown.
    QProcess::startDetached(m_settings.levelMeterProgram, arguments, QDir::currentPath());
}

void CMainFrame::DeleteSelected()
{
    CRFListPage* page = m_mainView->activePage();
    const QList<CRecordData> selected = page ? page->GetSelectedRecords() : QList<CRecordData>();
    if (selected.isEmpty() || !isCommandEnabled(kCmdDeleteSelected))
        return;
    // Nothing of it may go: the operator learns why without being asked first.
    if (std::all_of(selected.begin(), selected.end(), [](const CRecordData& record) { return record.bHold; })) {
        platform::showMessageBox(GetLangText(QStringLiteral("LIST_HELD_NOT_DELETED")).arg(selected.size()),
            QStringLiteral("Confirm"), platform::MessageBoxButtons::Ok, platform::MessageBoxIcon::Warning);
        return;
    }
    const platform::MessageBoxAnswer answer
        = platform::showMessageBox(QStringLiteral("Are you sure to delete selected %1 file(s)? ").arg(selected.size()),
            QStringLiteral("Confirm"), platform::MessageBoxButtons::OkCancel, platform::MessageBoxIcon::Question);
    if (answer != platform::MessageBoxAnswer::Ok)
        return;
    // A record about to be deleted must not stay open.
    m_listening.stop();
    const RecordingDeletion outcome = m_station.deleteRecordings(selected);
    if (outcome.notDeleted.isEmpty())
        return;
    // One recording, or how many of how many, each with why it stays.
    QStringList lines { selected.size() == 1
            ? GetLangText(QStringLiteral("DELETE_KEPT_ALONE"))
            : GetLangCount(QStringLiteral("DELETE_KEPT_SOME"), outcome.notDeleted.size())
                  .arg(outcome.notDeleted.size())
                  .arg(selected.size()) };
    for (const RecordingDeletion::NotDeleted& kept : outcome.notDeleted)
        lines << QStringLiteral("ID %1: %2")
                     .arg(kept.nID)
                     .arg(GetLangText(QLatin1String(deletionReasonKey(kept.reason))));
    platform::showMessageBox(lines.join(QLatin1Char('\n')), GetLangText(QStringLiteral("DELETE_RESULT_TITLE")),
        platform::MessageBoxButtons::Ok, platform::MessageBoxIcon::Warning);
}

void CMainFrame::ExportRecordings()
{
    exportChosen(false);
}

void CMainFrame::exportChosen(bool withProof)
{
    CRFListPage* page = m_mainView->activePage();
    QList<CRecordData> chosen = page ? page->GetSelectedRecords() : QList<CRecordData>();
    if (chosen.isEmpty() && m_mainView->activeTab() == CRFMainView::kSearchTab)
        chosen = m_lists.searchResults()->records();
    if (chosen.isEmpty()) {
        platform::showMessageBox(GetLangText(QStringLiteral("EXPORT_NOTHING")), {}, platform::MessageBoxButtons::Ok,
            platform::MessageBoxIcon::Information);
        return;
    }
    const QString title = toolTipText(GetLangText(QStringLiteral("MENU_MANI_EXPORT")));
    const QString folder = m_settings.askFolder
        ? m_settings.askFolder(title)
        : QFileDialog::getExistingDirectory(
            this, title, QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    if (folder.isEmpty())
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The call log's columns are the lists'.
    const CallLogColumns columns = RecordTableModel::callLogColumns();
    evidence::ProofExportResult proof;
    if (withProof)
        proof = m_station.exportRecordingsWithProof(chosen, folder, columns);
    else
        proof.files = m_station.exportRecordings(chosen, folder, columns);
    QApplication::restoreOverrideCursor();
    const ExportResult& result = proof.files;
    const QString done = withProof ? GetLangCount(QStringLiteral("EXPORT_PROOF_DONE"), chosen.size())
                                   : GetLangCount(QStringLiteral("EXPORT_DONE"), chosen.size());
    QStringList lines { done.arg(result.copiedFiles.size()).arg(chosen.size()).arg(QDir::toNativeSeparators(folder)) };
    QList<ExportProblem> problems = result.problems;
    problems += proof.problems;
    for (const ExportProblem& problem : std::as_const(problems)) {
        WriteLog("MAIN_MSG: export: %s", qUtf8Printable(problem.text));
        lines << exportProblemText(problem);
    }
    platform::showMessageBox(lines.join(QLatin1Char('\n')), {}, platform::MessageBoxButtons::Ok,
        problems.isEmpty() ? platform::MessageBoxIcon::Information : platform::MessageBoxIcon::Warning);
}

void CMainFrame::OpenUserGuide()
{
    const QDir folder(m_settings.guideFolder.isEmpty() ? QStringLiteral("guide") : m_settings.guideFolder);
    // The language's own page ("zh_CN", then "zh"), else the English one.
    const QString code = activeLanguageCode(QStringLiteral("."));
    QString page;
    for (const QString& name : { code, code.section(QLatin1Char('_'), 0, 0), QStringLiteral("en") }) {
        const QString candidate = folder.absoluteFilePath(QStringLiteral("guide_%1.html").arg(name));
        if (!name.isEmpty() && QFileInfo::exists(candidate)) {
            page = candidate;
            break;
        }
    }
    if (page.isEmpty()) {
        platform::showMessageBox(
            GetLangText(QStringLiteral("HELP_MISSING")).arg(QDir::toNativeSeparators(folder.absolutePath())), {},
            platform::MessageBoxButtons::Ok, platform::MessageBoxIcon::Warning);
        return;
    }
    const bool opened = m_settings.openDocument ? m_settings.openDocument(page)
                                                : QDesktopServices::openUrl(QUrl::fromLocalFile(page));
    if (!opened)
        platform::showMessageBox(GetLangText(QStringLiteral("HELP_NO_VIEWER")).arg(QDir::toNativeSeparators(page)), {},
            platform::MessageBoxButtons::Ok, platform::MessageBoxIcon::Information);
}

void CMainFrame::reloadListsKeepingTab()
{
    const int tab = m_mainView->activeTab();
    m_lists.setRecent(m_station.recentRecords());
    m_mainView->livePage()->FillList();
    if (!m_criteria.strFrom.isEmpty())
        RunSearch();
    m_mainView->setActiveTab(tab);
    updateCommandStates();
}

void CMainFrame::onRecyclingFinished()
{
    m_statusBar.showRecyclingFinished();
    ShowTimedEvent(QStringLiteral("Recycle Finished."));
}
