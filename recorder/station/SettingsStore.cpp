/*
 * Turns settings structs into named text values and back, and reports after each store what is
 * really kept. One visitor per struct walks its members, and the readSetting and settingText
 * overloads convert each by its type, so loading and storing share one list of names. Both store
 * methods begin from the current settings, write the database first, and move a value kept
 * elsewhere into the outcome once its own write has worked. A failure part way therefore returns a
 * mix of new and old values with an error text, which callers should take as the new current
 * state.
 */
#include "recorder/station/SettingsStore.h"

#include "recorder/archive/ArchiveSettings.h"
#include "recorder/common/EventLog.h"
#include "recorder/common/LangTable.h"
#include "recorder/common/LanguageFiles.h"
#include "recorder/common/LeadingInt.h"
#include "recorder/station/DesktopSettings.h"
#include "recorder/station/PauseCodes.h"
#include "recorder/store/DiskStatusRule.h"
#include "recorder/store/RecordDatabase.h"

#include <QList>
#include <QStringList>

#include <utility>

namespace {

// How a stored text reads and how a value is written, by the member's type.
// Amounts (MB): leading digits; empty, negative or no number is 0.
void readSetting(const QString& text, std::uint32_t& value)
{
    value = settingMegabytes(text);
}
// Counts: as amounts, within int.
void readSetting(const QString& text, int& value)
{
    value = std::max(0, leadingInt(text));
}
// Flags: on unless empty or "0".
void readSetting(const QString& text, bool& value)
{
    value = !text.isEmpty() && text != QStringLiteral("0");
}
// Texts: an empty one (or a row an older file lacks) keeps the default.
void readSetting(const QString& text, QString& value)
{
    if (!text.isEmpty())
        value = text;
}
// These overloads take a non-const reference, so a member of a new type fails to compile until it
// gets its own reader; add the matching settingText with it, so that what is written reads back
// the same.
void readSetting(const QString& text, evidence::DigitsPolicy& value)
{
    value = evidence::digitsPolicyFrom(text);
}

QString settingText(std::uint32_t value)
{
    return QString::number(value);
}
QString settingText(int value)
{
    return QString::number(value);
}
QString settingText(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}
QString settingText(const QString& value)
{
    return value;
}
QString settingText(evidence::DigitsPolicy value)
{
    return evidence::digitsPolicyText(value);
}

QString notStored(const QString& why)
{
    QString text = GetLangText(QStringLiteral("SETTINGS_NOT_STORED"));
    // A language text without %1 would leave arg() nowhere to put the reason, so the built-in
    // sentence replaces it.
    if (text == QStringLiteral("*") || !text.contains(QStringLiteral("%1")))
        text = QStringLiteral("The settings could not be stored, nothing was changed: %1");
    return text.arg(why);
}

} // namespace

// The database is held by reference and the desktop by plain pointer: neither is owned, and both
// must outlive the store.
SettingsStore::SettingsStore(CRecordDatabase& database, QString langFile, DesktopSettings* desktop)
    : m_database(database)
    , m_langFile(std::move(langFile))
    , m_desktop(desktop)
{
}

SystemSettings SettingsStore::loadSystemFromDatabase()
{
    SystemSettings settings;
    forEachStoredSetting(
        [this](const QString& name, auto& member) { readSetting(m_database.GetSystemValue(name), member); }, settings);
    return settings;
}

SystemSettings SettingsStore::loadSystemFrom(const QList<std::pair<QString, QString>>& values)
{
    SystemSettings settings;
    forEachStoredSetting(
        [&values](const QString& name, auto& member) {
            // A name missing from the list leaves its member at the default, which differs from an
            // empty value: that would turn a flag off. If a name occurs twice, the later entry is
            // applied over the earlier one.
            for (const auto& [valueName, value] : values) {
                if (valueName == name)
                    readSetting(value, member);
            }
        },
        settings);
    return settings;
}

SystemSettings SettingsStore::loadSystem()
{
    SystemSettings settings = loadSystemFromDatabase();
    // Without a desktop these two members keep what loadSystemFromDatabase gave them.
    if (m_desktop) {
        settings.runAtLogin = m_desktop->runsAtLogin();
        settings.language = m_desktop->language();
    }
    return settings;
}

// Runs the checks before any write, so a refused value leaves everything as it was; the first one
// to fail is reported, with its name in outcome.setting.
SettingsOutcome<SystemSettings> SettingsStore::storeSystem(const SystemSettings& current, const SystemSettings& wanted)
{
    SettingsOutcome<SystemSettings> outcome { current, {}, {} };
    // A password is never stored: nothing else is either.
    const archive::ConnectionCheck check = archive::checkConnectionToStore(wanted.archiveConnection);
    if (check != archive::ConnectionCheck::Storable) {
        outcome.error
            = GetLangText(check == archive::ConnectionCheck::HoldsPassword ? QStringLiteral("SYS_ARCHIVE_HAS_PASSWORD")
                                                                           : QStringLiteral("SYS_ARCHIVE_UNREADABLE"));
        outcome.setting = archive::kConnectionSetting;
        return outcome;
    }
    // A name goes into every archived row and the event log: one line, of a bounded length.
    if (archive::checkStationName(wanted.archiveStation) != archive::StationNameCheck::Storable) {
        outcome.error = GetLangText(QStringLiteral("SYS_ARCHIVE_STATION_BAD"));
        outcome.setting = archive::kStationSetting;
        return outcome;
    }

    // Codes that could not be told apart as they are keyed would pause or resume at random.
    if (wanted.pauseByCodes && !PauseCodes::usable(wanted.pauseCode, wanted.resumeCode)) {
        outcome.error = GetLangText(QStringLiteral("SYS_PAUSE_CODES_BAD"));
        outcome.setting = QStringLiteral("PauseCode");
        return outcome;
    }

    // Every stored setting is collected, changed or not, and handed over in a single call, so a
    // failure cannot leave half of them written.
    QList<std::pair<QString, QString>> values;
    forEachStoredSetting(
        [&values](const QString& name, const auto& member) {
            values.append({ name, settingText(member) });
        },
        wanted);
    QString why;
    if (!m_database.PutSystemValues(values, why)) {
        WriteLog("System settings not stored: %s", qUtf8Printable(why));
        outcome.error = notStored(why);
        return outcome;
    }
    // The database holds all of wanted now; the desktop's part follows.
    const bool runAtLogin = outcome.stored.runAtLogin;
    const QString language = outcome.stored.language;
    // Taking all of wanted would also claim the desktop's two values, so the old ones are put back
    // until their own steps succeed.
    outcome.stored = wanted;
    outcome.stored.runAtLogin = runAtLogin;
    outcome.stored.language = language;
    if (!m_desktop)
        return outcome;

    QStringList problems;
    // The two desktop steps are independent. If the login change works and the language fails,
    // stored holds the new runAtLogin, the old language and one error line.
    if (wanted.runAtLogin != current.runAtLogin) {
        const QString error = m_desktop->setRunAtLogin(wanted.runAtLogin);
        if (error.isEmpty())
            outcome.stored.runAtLogin = wanted.runAtLogin;
        else
            problems << error;
    }
    // An empty language means no choice was made, so the current one stays.
    if (!wanted.language.isEmpty() && wanted.language != current.language) {
        const QString error = m_desktop->setLanguage(wanted.language);
        if (error.isEmpty())
            outcome.stored.language = wanted.language;
        else
            problems << error;
    }
    // The desktop's own words: they say what was not changed.
    outcome.error = problems.join(QLatin1Char('\n'));
    // With no problems the join gives an empty string, so an empty error means that everything
    // asked for was done.
    return outcome;
}

// Read from the file at each call, so a level just written by storeChannel is seen at once.
int SettingsStore::voxLevel() const
{
    return readVoxLevel(m_langFile).level;
}

SettingsOutcome<ChannelSettings> SettingsStore::storeChannel(
    int rowId, const ChannelSettings& current, const ChannelSettings& wanted)
{
    SettingsOutcome<ChannelSettings> outcome { current, {}, {} };
    QList<std::pair<QString, QString>> columns;
    forEachChannelColumn(
        [&columns](const QString& column, const auto& after, const auto& before) {
            // Unchanged columns stay out of the list, which may end up empty when only the VOX
            // level differs.
            if (after != before)
                columns.append({ column, settingText(after) });
        },
        wanted, current);
    QString why;
    if (!m_database.UpdateDeviceConfigColumns(rowId, columns, why)) {
        WriteLog("Device settings of row %d not stored: %s", rowId, qUtf8Printable(why));
        outcome.error = notStored(why);
        return outcome;
    }
    // The level lives in the file, not in the row. Going from 3 to 5 with a failing file write
    // returns the new columns with level 3.
    const int level = current.voxLevel;
    outcome.stored = wanted;
    outcome.stored.voxLevel = level;
    if (wanted.voxLevel == current.voxLevel)
        return outcome;
    QString error;
    if (!setLangFileValue(m_langFile, QStringLiteral("VL"), QString::number(wanted.voxLevel), &error)) {
        WriteLog("VOX level not stored: %s", qUtf8Printable(error));
        outcome.error = QStringLiteral("The VOX level could not be stored.\n%1").arg(error);
        return outcome;
    }
    WriteLog("VOX level set to %d in %s", wanted.voxLevel, qUtf8Printable(m_langFile));
    outcome.stored.voxLevel = wanted.voxLevel;
    return outcome;
}
