-- The template database DOraData.dfm: copied to DOraData.fdb on first start, never opened itself.
-- The build runs this through the sqlite3 shell.

PRAGMA user_version = 3;

-- One row per recording. AUTOINCREMENT: an id is never handed out twice, so a deleted
-- recording's id (kept in the lists and in file names) never names another recording.
CREATE TABLE RecordData (
    nID INTEGER PRIMARY KEY AUTOINCREMENT,
    nChannel INTEGER DEFAULT 0,
    strExt TEXT DEFAULT '',
    strName TEXT DEFAULT '',
    strStartTime TEXT DEFAULT '',
    nTimeLength INTEGER DEFAULT 0,
    strCallerID TEXT DEFAULT '',
    strDTMF TEXT DEFAULT '',
    strMemo TEXT,
    strFile TEXT DEFAULT '',
    nType INTEGER DEFAULT 0,
    strCalleeID TEXT,
    nMark INTEGER DEFAULT 0,
    -- Added in version 2; older files gain it when opened (RecordDatabaseSchema.cpp).
    strCallerName TEXT DEFAULT '',
    -- Added in version 3 (RecordDatabaseEvidence.cpp): the final file's SHA-256 as the evidence
    -- chain holds it (NULL until digested), the legal hold (1: never deleted), the spans paused
    -- while recording ("offsetMs:lengthMs;..."), and why the row is being deleted (for the
    -- chain's deletion entry).
    strSha256 TEXT,
    nHold INTEGER DEFAULT 0,
    strPauses TEXT DEFAULT '',
    strDeleteReason TEXT DEFAULT ''
);

-- Searches select a time range: without this they read every row.
CREATE INDEX RecordData_StartTime ON RecordData (strStartTime);
-- The totals (count and sum of lengths) read this small index instead of the whole table.
CREATE INDEX RecordData_TimeLength ON RecordData (nTimeLength);

-- One row per recorder box (channel), numbered from 1; a box found for the first time takes
-- the first row that has none yet, else a new row. strDeviceId names the box as the audio
-- server reports it, so it keeps its channel across replugs and restarts.
CREATE TABLE DOraConfig (
    nID INTEGER PRIMARY KEY,
    strDOraIP TEXT DEFAULT '',
    nDOraType INTEGER DEFAULT 0,
    nChannel INTEGER DEFAULT 1,
    strExt TEXT DEFAULT '',
    strName TEXT DEFAULT '',
    nRecordMode INTEGER DEFAULT 0,
    nRecStopDelaySec INTEGER DEFAULT 5,
    nFileFormat INTEGER DEFAULT 1,
    nNoticeEnable INTEGER DEFAULT 0,
    nNoticeVolume INTEGER DEFAULT 3,
    strDeviceId TEXT DEFAULT ''
);

-- The box, one channel. 5 s of silence ends a call: long enough for a pause in speech,
-- short enough that a recording does not carry much dead line. MP3 (16 kbit/s) keeps a
-- recorded hour at about 7 MB instead of 115 MB. No announcement until the operator
-- chooses one; its volume in the middle of 1..5.
INSERT INTO DOraConfig (nID, strDOraIP, nDOraType, nChannel, strExt, strName, nRecordMode,
                        nRecStopDelaySec, nFileFormat, nNoticeEnable, nNoticeVolume)
VALUES (1, '', 0, 1, '', 'ZEV100', 0, 5, 1, 0, 3);

-- Named settings, values as decimal text.
CREATE TABLE SystemConfig (
    nID INTEGER PRIMARY KEY,
    strName TEXT NOT NULL UNIQUE,
    strValue TEXT DEFAULT ''
);

-- Quota 2048 MB: about 290 hours of MP3 calls, and small enough for any disk the station
-- runs on. 100 MB freed per recycling run: a few percent of the quota, so recycling runs
-- seldom and deletes only the oldest calls. No pop-up: the window stays where the operator
-- left it while calls come and go.
INSERT INTO SystemConfig (strName, strValue) VALUES ('Threshold', '2048');
INSERT INTO SystemConfig (strName, strValue) VALUES ('Delete', '100');
INSERT INTO SystemConfig (strName, strValue) VALUES ('AutoOnTop', '0');

-- The station's settings for the central archive: a libpq connection string (never with a
-- password: libpq's password file keeps that) and the name the station files its calls under
-- (empty: the host name).
INSERT INTO SystemConfig (strName, strValue) VALUES ('ArchiveConnection', '');
INSERT INTO SystemConfig (strName, strValue) VALUES ('ArchiveStation', '');
-- A file made before the archive holds recordings its spool never saw: those up to this row
-- (none in a file made from this template). They are sent only when the operator asks for it
-- ("Send earlier recordings too", ArchiveSendEarlier 1), oldest first.
INSERT INTO SystemConfig (strName, strValue) VALUES ('ArchiveEarlierUpTo', '0');
INSERT INTO SystemConfig (strName, strValue) VALUES ('ArchiveSendEarlier', '0');

-- Digits keyed during a call: all kept (all), only the last four (last4) or none (none); with
-- last4 or none their tones are cut out of the recording too. The codes keyed on the line that
-- pause and resume a recording are off until the operator turns them on.
INSERT INTO SystemConfig (strName, strValue) VALUES ('DigitsKept', 'all');
INSERT INTO SystemConfig (strName, strValue) VALUES ('PauseByCodes', '0');
INSERT INTO SystemConfig (strName, strValue) VALUES ('PauseCode', '*5');
INSERT INTO SystemConfig (strName, strValue) VALUES ('ResumeCode', '*6');

-- What waits for the archive: filled by the triggers below in the statement that changes a
-- row, so nothing is missed whichever code path stores a recording or a crash follows.
-- nAudio 1: the recording with its audio (its file is final); 0: its details changed.
-- RecordDatabaseArchive.cpp adds the same to files made before it.
CREATE TABLE ArchiveSpool (
    nSeq INTEGER PRIMARY KEY AUTOINCREMENT,
    nID INTEGER NOT NULL,
    nAudio INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX ArchiveSpool_ID ON ArchiveSpool (nID);
CREATE TRIGGER ArchiveSpool_NewRecording AFTER INSERT ON RecordData
WHEN new.strFile NOT IN ('', 'tmp')
BEGIN
    INSERT INTO ArchiveSpool (nID, nAudio) VALUES (new.nID, 1);
END;
CREATE TRIGGER ArchiveSpool_FinalFile AFTER UPDATE OF strFile ON RecordData
WHEN new.strFile NOT IN ('', 'tmp') AND new.strFile IS NOT old.strFile
BEGIN
    INSERT INTO ArchiveSpool (nID, nAudio) VALUES (new.nID, 1);
END;
CREATE TRIGGER ArchiveSpool_Details
AFTER UPDATE OF strName, nTimeLength, strCallerID, strDTMF, strMemo, strCalleeID, nMark ON RecordData
WHEN old.strName IS NOT new.strName OR old.nTimeLength IS NOT new.nTimeLength
    OR old.strCallerID IS NOT new.strCallerID OR old.strDTMF IS NOT new.strDTMF
    OR old.strMemo IS NOT new.strMemo OR old.strCalleeID IS NOT new.strCalleeID OR old.nMark IS NOT new.nMark
BEGIN
    INSERT INTO ArchiveSpool (nID, nAudio) VALUES (new.nID, 0);
END;
-- A deleted recording has nothing left to send; the archive keeps what it already has.
CREATE TRIGGER ArchiveSpool_Deleted AFTER DELETE ON RecordData
BEGIN
    DELETE FROM ArchiveSpool WHERE nID = old.nID;
END;

-- Evidence (docs/evidence.md). The chain: one entry per stored recording, deletion, hold and
-- release, each hashed over the one before; written by the station's evidence worker.
-- EvidencePending holds what happened to a row and waits to join the chain, filled by the
-- triggers below in the statement that deleted the row or changed its hold, so a crash loses
-- nothing. RecordDatabaseEvidence.cpp adds the same to files made before it.
CREATE TABLE IF NOT EXISTS EvidenceChain (
    nSeq INTEGER PRIMARY KEY,
    strKind TEXT NOT NULL,
    strTime TEXT NOT NULL,
    nID INTEGER NOT NULL DEFAULT 0,
    strStartTime TEXT NOT NULL DEFAULT '',
    nTimeLength INTEGER NOT NULL DEFAULT 0,
    nChannel INTEGER NOT NULL DEFAULT 0,
    strCallerID TEXT NOT NULL DEFAULT '',
    strCalleeID TEXT NOT NULL DEFAULT '',
    strDTMF TEXT NOT NULL DEFAULT '',
    strPauses TEXT NOT NULL DEFAULT '',
    strSha256 TEXT NOT NULL DEFAULT '',
    strReason TEXT NOT NULL DEFAULT '',
    strPrev TEXT NOT NULL,
    strHash TEXT NOT NULL,
    nPend INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS EvidencePending (
    nPend INTEGER PRIMARY KEY AUTOINCREMENT,
    strKind TEXT NOT NULL,
    strTime TEXT NOT NULL,
    nID INTEGER NOT NULL,
    strStartTime TEXT NOT NULL DEFAULT '',
    nTimeLength INTEGER NOT NULL DEFAULT 0,
    nChannel INTEGER NOT NULL DEFAULT 0,
    strCallerID TEXT NOT NULL DEFAULT '',
    strCalleeID TEXT NOT NULL DEFAULT '',
    strDTMF TEXT NOT NULL DEFAULT '',
    strPauses TEXT NOT NULL DEFAULT '',
    strSha256 TEXT NOT NULL DEFAULT '',
    strReason TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS RecordData_Undigested ON RecordData (nID) WHERE strSha256 IS NULL;
CREATE TRIGGER IF NOT EXISTS Evidence_Deleted AFTER DELETE ON RecordData
BEGIN
    INSERT INTO EvidencePending (strKind, strTime, nID, strStartTime, nTimeLength, nChannel, strCallerID,
        strCalleeID, strDTMF, strPauses, strSha256, strReason)
    VALUES ('deleted', strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), old.nID, ifnull(old.strStartTime, ''),
        ifnull(old.nTimeLength, 0), ifnull(old.nChannel, 0), ifnull(old.strCallerID, ''),
        ifnull(old.strCalleeID, ''), ifnull(old.strDTMF, ''), ifnull(old.strPauses, ''),
        ifnull(old.strSha256, ''), ifnull(old.strDeleteReason, ''));
END;
CREATE TRIGGER IF NOT EXISTS Evidence_Hold AFTER UPDATE OF nHold ON RecordData
WHEN ifnull(old.nHold, 0) <> ifnull(new.nHold, 0)
BEGIN
    INSERT INTO EvidencePending (strKind, strTime, nID, strStartTime, nTimeLength, nChannel, strCallerID,
        strCalleeID, strDTMF, strPauses, strSha256)
    VALUES (CASE WHEN ifnull(new.nHold, 0) = 1 THEN 'hold' ELSE 'release' END,
        strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), new.nID, ifnull(new.strStartTime, ''),
        ifnull(new.nTimeLength, 0), ifnull(new.nChannel, 0), ifnull(new.strCallerID, ''),
        ifnull(new.strCalleeID, ''), ifnull(new.strDTMF, ''), ifnull(new.strPauses, ''),
        ifnull(new.strSha256, ''));
END;
CREATE TRIGGER IF NOT EXISTS Evidence_HoldKeeps BEFORE DELETE ON RecordData
WHEN ifnull(old.nHold, 0) = 1
BEGIN
    SELECT RAISE(ABORT, 'the recording is on legal hold');
END;
CREATE TRIGGER IF NOT EXISTS Evidence_Chained AFTER INSERT ON EvidenceChain
BEGIN
    UPDATE RecordData SET strSha256 = new.strSha256 WHERE new.strKind = 'stored' AND nID = new.nID;
    DELETE FROM EvidencePending WHERE new.nPend > 0 AND nPend = new.nPend;
END;
CREATE TRIGGER IF NOT EXISTS ArchiveSpool_Digest AFTER UPDATE OF strSha256 ON RecordData
WHEN new.strSha256 IS NOT old.strSha256
BEGIN
    INSERT INTO ArchiveSpool (nID, nAudio) VALUES (new.nID, 0);
END;

-- The operator's plays, exports, deletes and holds, one row per recording, until the archive
-- worker has added them to the archive's access log. strKey names the entry wherever it goes.
-- RecordDatabaseAccess.cpp adds the same to files made before it.
CREATE TABLE AccessSpool (
    nSeq INTEGER PRIMARY KEY AUTOINCREMENT,
    strKey TEXT NOT NULL,
    strTime TEXT NOT NULL,
    strUser TEXT NOT NULL DEFAULT '',
    strAction TEXT NOT NULL,
    strStation TEXT NOT NULL DEFAULT '',
    nID INTEGER NOT NULL DEFAULT 0,
    strStartTime TEXT NOT NULL DEFAULT '',
    strDetail TEXT NOT NULL DEFAULT ''
);
