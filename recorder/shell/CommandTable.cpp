#include "recorder/shell/CommandTable.h"

#include "recorder/common/EventLog.h"
#include "recorder/common/LangTable.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QToolBar>

void CommandTable::add(Command command)
{
    m_commands.append(std::move(command));
}

const CommandTable::Command* CommandTable::find(int id) const
{
    for (const Command& command : m_commands) {
        if (command.id == id)
            return &command;
    }
    return nullptr;
}

bool CommandTable::run(int id) const
{
    const Command* command = find(id);
    if (!command || !command->handler)
        return false;
    try {
        command->handler();
    } catch (const std::exception& error) {
        WriteLog("MAIN_MSG: command failed: %s", error.what());
    } catch (...) {
        WriteLog("MAIN_MSG: command failed");
    }
    return true;
}

QAction* CommandTable::makeAction(QObject* owner, const Command& command, bool withShortcut) const
{
    auto* action = new QAction(GetLangText(command.langKey), owner);
    // One action per key: two would make it ambiguous and neither would fire.
    if (withShortcut && !command.shortcut.isEmpty()) {
        action->setShortcut(command.shortcut);
        action->setShortcutContext(Qt::WindowShortcut);
    }
    action->setData(command.id);
    action->setObjectName(QStringLiteral("command%1").arg(command.id));
    if (!command.icon.isEmpty())
        action->setIcon(QIcon(command.icon));
    const int id = command.id;
    QObject::connect(action, &QAction::triggered, action, [this, id](bool) { run(id); });
    return action;
}

QMenu* CommandTable::buildMenu(QObject* owner, QMenu* menu, const QList<int>& ids) const
{
    for (int id : ids) {
        if (id == 0) {
            menu->addSeparator();
            continue;
        }
        if (const Command* command = find(id))
            menu->addAction(makeAction(owner ? owner : menu, *command, true));
    }
    return menu;
}

void CommandTable::addToToolBar(QToolBar* toolBar, const QList<int>& ids) const
{
    for (int id : ids) {
        if (id == 0) {
            toolBar->addSeparator();
            continue;
        }
        if (const Command* command = find(id))
            toolBar->addAction(makeAction(toolBar, *command, false));
    }
}

void CommandTable::applyTexts(QMenu* menu) const
{
    for (QAction* action : menu->actions()) {
        bool numeric = false;
        const int id = action->data().toInt(&numeric);
        if (!numeric || action->isSeparator())
            continue;
        if (const Command* command = find(id))
            action->setText(GetLangText(command->langKey));
    }
}
