#include "recorder/common/LanguageFiles.h"

#include "recorder/common/LangTable.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

namespace {

const QByteArray kUtf8Mark("\xEF\xBB\xBF");
const QByteArray kUtf16Mark("\xFF\xFE");

enum class Encoding { Utf8WithMark, Utf8, Utf16 };

struct LangText {
    Encoding encoding = Encoding::Utf8WithMark;
    QString text;
};

LangText decode(const QByteArray& bytes)
{
    if (bytes.startsWith(kUtf16Mark)) {
        QStringDecoder utf16(QStringDecoder::Utf16LE);
        return { Encoding::Utf16, QString(utf16.decode(QByteArrayView(bytes).sliced(2))) };
    }
    if (bytes.startsWith(kUtf8Mark))
        return { Encoding::Utf8WithMark, QString::fromUtf8(bytes.mid(3)) };
    if (bytes.isEmpty())
        return {};
    // Kept as it is: the reader drops the first three bytes of such a file, as it always has.
    return { Encoding::Utf8, QString::fromUtf8(bytes) };
}

QByteArray encode(const LangText& lang)
{
    switch (lang.encoding) {
    case Encoding::Utf16: {
        QStringEncoder utf16(QStringEncoder::Utf16LE);
        return kUtf16Mark + QByteArray(utf16.encode(lang.text));
    }
    case Encoding::Utf8WithMark:
        return kUtf8Mark + lang.text.toUtf8();
    case Encoding::Utf8:
        break;
    }
    return lang.text.toUtf8();
}

bool readAll(const QString& path, QByteArray& bytes, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    bytes = file.readAll();
    return true;
}

// Replaces the file in one step: a reader sees the old file or the new one, never a part.
bool replaceFile(const QString& path, const QByteArray& bytes, QString* error)
{
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
        return true;
    if (error)
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
    file.cancelWriting();
    return false;
}

} // namespace

QList<LanguageFile> availableLanguages(const QString& folder)
{
    QList<LanguageFile> languages;
    const QDir dir(folder);
    for (const QString& entry : dir.entryList({ QStringLiteral("lang_*.ini") }, QDir::Files, QDir::Name)) {
        const QString path = dir.filePath(entry);
        const QString name = languageNameOf(path);
        if (!name.isEmpty())
            languages.append({ name, path });
    }
    return languages;
}

QString languageNameOf(const QString& langFile)
{
    QHash<QString, QString> table;
    if (!ReadLangFile(langFile, table))
        return {};
    return table.value(QStringLiteral("LANG_NAME")).trimmed();
}

QByteArray withLangValue(const QByteArray& bytes, const QString& key, const QString& value)
{
    LangText lang = decode(bytes);
    QStringList lines = lang.text.split(u'\n');
    bool found = false;
    for (QString& line : lines) {
        if (LangLineKey(line) != key)
            continue;
        const bool crlf = line.endsWith(u'\r');
        line = key + u'=' + value + (crlf ? QStringLiteral("\r") : QString());
        found = true;
    }
    lang.text = lines.join(u'\n');
    if (!found) {
        const QString newline
            = lang.text.contains(QStringLiteral("\r\n")) ? QStringLiteral("\r\n") : QStringLiteral("\n");
        if (!lang.text.isEmpty() && !lang.text.endsWith(u'\n'))
            lang.text += newline;
        lang.text += key + u'=' + value + newline;
    }
    return encode(lang);
}

bool setLangFileValue(const QString& langFile, const QString& key, const QString& value, QString* error)
{
    QByteArray bytes;
    if (QFile::exists(langFile) && !readAll(langFile, bytes, error))
        return false;
    return replaceFile(langFile, withLangValue(bytes, key, value), error);
}

bool switchLanguage(const QString& source, const QString& target, QString* error)
{
    QByteArray bytes;
    if (!readAll(source, bytes, error))
        return false;
    QHash<QString, QString> current;
    const QString level = QStringLiteral("VL");
    if (ReadLangFile(target, current) && current.contains(level))
        bytes = withLangValue(bytes, level, current.value(level));
    return replaceFile(target, bytes, error);
}

int completeLangTableFrom(const QString& shippedFolder)
{
    const QString name = GetLangText(QStringLiteral("LANG_NAME"));
    if (shippedFolder.isEmpty() || name == QStringLiteral("*"))
        return 0;
    for (const LanguageFile& language : availableLanguages(shippedFolder)) {
        if (language.name != name)
            continue;
        QHash<QString, QString> shipped;
        if (!ReadLangFile(language.path, shipped))
            return 0;
        // The level is the station's: a lang.ini without one keeps the recorder's default.
        shipped.remove(QStringLiteral("VL"));
        return AddMissingLangTexts(shipped);
    }
    return 0;
}
