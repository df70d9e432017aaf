#include "recorder/shell/MainStatusBar.h"

#include <QMainWindow>
#include <QStatusBar>

void MainStatusBar::create(QMainWindow* window)
{
    m_bar = new QStatusBar(window);
    m_bar->setObjectName(QStringLiteral("statusBar"));
    m_bar->setMinimumHeight(kMinHeight);
    window->setStatusBar(m_bar);
}
