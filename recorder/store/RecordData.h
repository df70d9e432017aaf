#pragma once

#include <QString>

#include <cstdint>
#include <string_view>

// One recording, copied by value between the database, the main window and the lists.
struct CRecordData {
    std::int32_t nID = 0;
    std::int32_t nChannel = 0;
    QString strExt;
    QString strName;
    QString strStartTime; // "%Y-%m-%d %H:%M:%S", local time
    std::int32_t nTimeLength = 0; // seconds
    QString strCallerID;
    QString strDTMF;
    QString strMemo;
    QString strFile; // as stored: relative to the program folder ("tmp" while converting)
    std::int32_t nType = 0;
    QString strCalleeID;
    bool bMark = false;
    QString strCallerName; // the caller's name, or why it was not sent
    // Evidence: the final file's SHA-256 (lowercase hex) as the chain holds it, empty until
    // digested; a legal hold (never deleted while set); the spans paused while recording,
    // "offsetMs:lengthMs;..." from the file's start.
    QString strSha256;
    bool bHold = false;
    QString strPauses;
    // Set for a recording found in the central archive: the station that made it (nID is its
    // number there, strExt its format, strFile empty until its audio is fetched).
    QString strStation;
};

// A memo as it is stored, shown and archived: without NUL characters, which the archive's text
// cannot hold (a NUL could only come pasted in; it shows as nothing anywhere).
inline QString storedMemo(QString memo)
{
    memo.remove(QChar(u'\0'));
    return memo;
}

// The characters a number is written with besides its digits ("(800) 555-1212"): a search
// for a number ignores them on both sides.
inline constexpr char kNumberSeparators[] = " -./()";
inline QString withoutNumberSeparators(QString number)
{
    for (const char separator : std::string_view(kNumberSeparators))
        number.remove(QChar::fromLatin1(separator));
    return number;
}

// One DOraConfig row: the recording device's settings.
struct DORA_INFO_TAG {
    // The stop delays the device settings offer; a stored delay is held to them when loaded.
    static constexpr int kMinStopDelaySec = 1;
    static constexpr int kMaxStopDelaySec = 10;
    static constexpr int kDefaultStopDelaySec = 5; // for a stored text that is no number

    int nID = 0;
    QString strDOraIP;
    int nDOraType = 0;
    int nChannel = 0;
    QString strExt;
    QString strName;
    int nRecordMode = 0;
    int nRecStopDelaySec = 0;
    int nFileFormat = 0;
    int nNoticeEnable = 0;
    int nNoticeVolume = 0;
    QString strDeviceId; // the identity of the box this row's channel records
};

// A recycling candidate.
struct DORA_RECYCLE_TAG {
    int nID = 0;
    QString strFile; // full path
};

// What a search filters on; empty texts filter nothing.
struct SEARCH_CRITERIA_TAG {
    QString strFrom;
    QString strTo;
    QString strChannel;
    QString strExt;
    QString strName;
    QString strCallerID;
    QString strDTMF;
    QString strCalleeID;
    QString strMemo;
    bool bMark = false;
    // A number looked for in the caller ID, the callee ID and the digits (its separators
    // ignored), or a text in the caller's name.
    QString strNumber;
    // Search the central archive (every station) instead of this station's database.
    bool bArchive = false;
    // Only recordings on legal hold.
    bool bHold = false;
};
