#pragma once

#include <QList>
#include <QString>

// One row of the main window's channel table, built from a DOraConfig row.
// The main window owns the table; the status panel keeps a copy.
struct DORA_CHANNEL_INFO_TAG {
    int nID = 0; // DOraConfig row number
    int nIndex = 0; // 1-based position in the table
    int nState = 0; // 0 disconnected, 1 idle, 3 recording
    QString strDOraIP;
    int nDOraType = 0;
    int nChannel = 0;
    QString strExt;
    QString strName; // device (line) name, shown on the status panel and stored in each recording
    int nRecordMode = 0;
    int nRecStopDelaySec = 0;
    int nFileFormat = 0; // 1 = MP3, anything else = WAV
    int nNoticeEnable = 0;
    int nNoticeVolume = 0;
};

using ChannelTable = QList<DORA_CHANNEL_INFO_TAG>;
