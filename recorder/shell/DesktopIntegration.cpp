#include "recorder/shell/DesktopIntegration.h"

#include "platform/MessageBoxService.h"
#include "recorder/common/EventLog.h"
#include "recorder/common/LangTable.h"
#include "recorder/common/LanguageFiles.h"
#include "recorder/shell/AutostartEntry.h"

#include <QCoreApplication>
#include <QDir>

namespace {

AutostartPlaces autostartPlaces(const DesktopPlaces& places)
{
    AutostartPlaces autostart = defaultAutostartPlaces();
    autostart.systemEntry = places.systemAutostartEntry;
    if (!places.userAutostartEntry.isEmpty())
        autostart.userEntry = places.userAutostartEntry;
    autostart.programPath = places.programPath;
    return autostart;
}

} // namespace

DesktopIntegration::DesktopIntegration(DesktopPlaces places)
    : m_places(std::move(places))
{
    if (m_places.programPath.isEmpty())
        m_places.programPath = QCoreApplication::applicationFilePath();
    if (m_places.languageFolder.isEmpty())
        m_places.languageFolder = QDir::currentPath();
}

QString DesktopIntegration::activeLangFile() const
{
    return QDir(m_places.languageFolder).filePath(QStringLiteral("lang.ini"));
}

bool DesktopIntegration::runsAtLogin()
{
    const AutostartPlaces places = autostartPlaces(m_places);
    // The user's entry, when there is one, decides; the system-wide one only without it.
    for (const QString& path : { places.userEntry, places.systemEntry }) {
        bool readable = true;
        const std::optional<AutostartEntry> entry = readAutostartEntry(path, &readable);
        if (!entry)
            continue;
        if (!readable) {
            platform::showMessageBox(QStringLiteral("Error : Can not open Reg.(Code:001)"));
            return false;
        }
        if (entry->hidden || !entry->exec)
            return false;
        return autostartExecProgram(*entry->exec) == m_places.programPath;
    }
    return false;
}

QString DesktopIntegration::setRunAtLogin(bool on)
{
    QString error;
    const QString name = GetLangText(QStringLiteral("MAIN_TITLE"));
    const QString comment = GetLangText(QStringLiteral("SYS_AUTOSTART_COMMENT"));
    if (::setRunAtLogin(autostartPlaces(m_places), on, name == QStringLiteral("*") ? QString() : name, &error,
            comment == QStringLiteral("*") ? QString() : comment))
        return {};
    WriteLog("Start at login not changed: %s", qUtf8Printable(error));
    return GetLangText(QStringLiteral("SYS_RUNATLOGIN_FAILED")) + u'\n' + error;
}

QString DesktopIntegration::language()
{
    const QString current = languageNameOf(activeLangFile());
    for (const LanguageFile& language : availableLanguages(m_places.languageFolder)) {
        if (language.name == current)
            return language.path;
    }
    // A lang.ini that is none of them (edited by hand) names no language.
    return {};
}

QString DesktopIntegration::setLanguage(const QString& languageFile)
{
    QString error;
    // The VOX level in lang.ini is the station's, not the language's: it is carried over.
    if (switchLanguage(languageFile, activeLangFile(), &error)) {
        WriteLog("Language set to %s for the next start", qUtf8Printable(languageNameOf(languageFile)));
        return {};
    }
    WriteLog("Language not changed: %s", qUtf8Printable(error));
    return GetLangText(QStringLiteral("SYS_LANGUAGE_FAILED")) + u'\n' + error;
}

QList<LanguageFile> DesktopIntegration::languages()
{
    return availableLanguages(m_places.languageFolder);
}
