#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>

#include <functional>

class QAction;
class QMenu;
class QObject;
class QToolBar;

// The window's commands as data: each row ties a command number to its language key,
// its icon and what it does. Menus, the toolbar and the tray menu are built from or
// labelled by these rows, so a new command is a new row.
//
// Threads: GUI thread only; owned by the main window.
class CommandTable {
public:
    struct Command {
        int id = 0;
        QString langKey;
        QString icon; // resource path; empty: no icon
        std::function<void()> handler;
        // Shown in the menus and working anywhere in the window; empty: none.
        QKeySequence shortcut = {};
    };

    void add(Command command);
    const Command* find(int id) const;
    // Runs a command's handler; false for a number with no row. Nothing escapes a handler:
    // commands run from menus, clicks and the tray.
    bool run(int id) const;

    // Adds the commands ids to menu in order (0: a separator); the actions belong to owner
    // (null: the menu). Each carries its number as data and is named "command<number>".
    // A command's shortcut belongs to its menu item, so build each command into one menu.
    QMenu* buildMenu(QObject* owner, QMenu* menu, const QList<int>& ids) const;
    void addToToolBar(QToolBar* toolBar, const QList<int>& ids) const;
    // Sets the text of every action of menu whose data is a number of this table.
    void applyTexts(QMenu* menu) const;

private:
    QAction* makeAction(QObject* owner, const Command& command, bool withShortcut) const;

    QList<Command> m_commands;
};
