/*
 * Works out the language of the loaded language table and brings Qt's default locale and Qt's own
 * translation in line with it. The translator installed last is held in a function static, so that
 * the next call can replace it.
 */
#include "recorder/shell/PlatformLanguage.h"

#include "recorder/common/LangTable.h"
#include "recorder/common/LanguageFiles.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <memory>

namespace {

// What the last call installed; the application keeps no other of ours.
std::unique_ptr<QTranslator>& installedTranslator()
{
    static std::unique_ptr<QTranslator> translator;
    return translator;
}

} // namespace

QString activeLanguageCode(const QString& languageFolder)
{
    const QString code = GetLangText(QStringLiteral("LANG_LOCALE"));
    if (code != QStringLiteral("*") && !code.isEmpty())
        return code;
    const QString name = GetLangText(QStringLiteral("LANG_NAME"));
    if (name == QStringLiteral("*") || name.isEmpty())
        return {};
    for (const LanguageFile& language : availableLanguages(languageFolder)) {
        if (language.name != name)
            continue;
        // lang_<code>.ini
        const QString base = QFileInfo(language.path).completeBaseName();
        // For lang_zh_CN.ini the base name is lang_zh_CN and mid(5) leaves zh_CN; a match with
        // another prefix is passed over.
        if (base.startsWith(QStringLiteral("lang_")))
            return base.mid(5);
    }
    return {};
}

QString followLanguageInPlatform(const QString& languageFolder)
{
    const QString code = activeLanguageCode(languageFolder);
    if (code.isEmpty())
        return {};
    const QLocale locale(code);
    QLocale::setDefault(locale);
    std::unique_ptr<QTranslator>& installed = installedTranslator();
    // Taken out before the new load, so a language without a Qt translation does not keep the
    // previous one's.
    if (installed) {
        QCoreApplication::removeTranslator(installed.get());
        installed.reset();
    }
    auto translator = std::make_unique<QTranslator>();
    // A translator that fails here is destroyed on return; the locale has changed all the same, so
    // the code is returned.
    if (translator->load(
            locale, QStringLiteral("qtbase"), QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))
        && QCoreApplication::installTranslator(translator.get()))
        installed = std::move(translator);
    return code;
}
