#pragma once

#include "recorder/archive/ArchiveSettings.h"
#include "recorder/common/LanguageFiles.h"
#include "recorder/evidence/DigitsPolicy.h"
#include "recorder/station/SettingsOutcome.h"

#include <QList>
#include <QString>

#include <cstdint>

// The system settings as one value: what System settings shows, what the station stores and
// runs with. The station owns the running value; everyone else holds copies.
//
// Adding a setting kept in the database is one member here, with its default, and one line in
// forEachStoredSetting below naming its SystemConfig row; numbers, flags, texts and the digits
// policy are read and written by the codecs in SettingsStore.cpp (an empty text, a row an older
// file lacks, keeps the default). The station then loads and stores it with the
// others, and a dialog shows it with a control of its own.
struct SystemSettings {
    std::uint32_t quotaMB = 10; // the recordings' disk quota
    std::uint32_t deleteMB = 1; // deleted per recycling run
    int keepDays = 0; // recordings older are deleted; 0: kept until the quota needs their space
    bool popUpOnStart = false; // the window comes to the front when a recording starts
    QString archiveConnection; // the central archive's libpq connection string, never a password
    QString archiveStation; // this station's name there; empty: the host name
    // The recordings of a file from before the archive go to it too (EarlierRecordings.h).
    bool sendEarlierRecordings = false;
    // What is kept of the digits keyed during a call; the tones go from the audio with them.
    evidence::DigitsPolicy digitsKept = evidence::DigitsPolicy::KeepAll;
    // Codes keyed on the line that pause and resume the recording (off unless asked for).
    bool pauseByCodes = false;
    QString pauseCode = QStringLiteral("*5");
    QString resumeCode = QStringLiteral("*6");

    // Kept by the desktop beside the database (see DesktopSettings).
    bool runAtLogin = false; // the desktop's autostart entry starts the program
    QString language; // the language file lang.ini was made from; empty: none of them

    bool operator==(const SystemSettings&) const = default;
};

// Every setting kept in SystemConfig, by the name of its row: visit(name, member...) is called
// for each, with that member of each of the settings given (SystemSettings, const or not).
template <typename Visit, typename... Settings> void forEachStoredSetting(Visit&& visit, Settings&... settings)
{
    visit(QStringLiteral("Threshold"), settings.quotaMB...);
    visit(QStringLiteral("Delete"), settings.deleteMB...);
    visit(QStringLiteral("KeepDays"), settings.keepDays...);
    visit(QStringLiteral("AutoOnTop"), settings.popUpOnStart...);
    visit(archive::kConnectionSetting, settings.archiveConnection...);
    visit(archive::kStationSetting, settings.archiveStation...);
    visit(QStringLiteral("ArchiveSendEarlier"), settings.sendEarlierRecordings...);
    visit(evidence::kDigitsSetting, settings.digitsKept...);
    visit(QStringLiteral("PauseByCodes"), settings.pauseByCodes...);
    visit(QStringLiteral("PauseCode"), settings.pauseCode...);
    visit(QStringLiteral("ResumeCode"), settings.resumeCode...);
}

// What System settings offers beside the values themselves.
struct SystemSettingsChoices {
    // The largest quota offered: the recordings' drive's free space and what they take, in MB.
    int largestQuotaMB = 0;
    QList<LanguageFile> languages; // the languages lang.ini can be made from
    bool archiveFromEnvironment = false; // ZEV100RS_ARCHIVE overrides the stored connection
    // The station's signing key as minisign names it, and its fingerprint (empty: no key).
    QString keyId;
    QString keyFingerprint;
};
