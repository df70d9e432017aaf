#include "recorder/shell/MainFrame.h"

// The announcement player's operations. They do nothing yet: the controls of the status
// panel and the points of the recording flow are already wired to them.

bool CMainFrame::InitNotice()
{
    return false;
}

void CMainFrame::PlayNotice()
{
}

void CMainFrame::StopNotice()
{
}

void CMainFrame::LoadNoticeList()
{
}

int CMainFrame::PlayNoticeFile(int)
{
    return 0;
}

void CMainFrame::SetNoticeOption(int, int)
{
}

void CMainFrame::closeNoticeOutput()
{
}

void CMainFrame::playDefaultNotice()
{
}
