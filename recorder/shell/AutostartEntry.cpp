#include "recorder/shell/AutostartEntry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

const QString kEntryName = QStringLiteral("QUORVAN.desktop");

// A value of type string: \s \n \t \r \\ stand for a blank, a line feed, a tab, a carriage
// return and a backslash.
QString unescapeValue(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c != u'\\' || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const QChar next = value[++i];
        if (next == u's')
            out += u' ';
        else if (next == u'n')
            out += u'\n';
        else if (next == u't')
            out += u'\t';
        else if (next == u'r')
            out += u'\r';
        else if (next == u'\\')
            out += u'\\';
        else
            out += QString(u'\\') + next;
    }
    return out;
}

QString escapeValue(const QString& text)
{
    QString out;
    for (const QChar c : text) {
        if (c == u'\\')
            out += QStringLiteral("\\\\");
        else if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c == u'\t')
            out += QStringLiteral("\\t");
        else if (c == u'\r')
            out += QStringLiteral("\\r");
        else
            out += c;
    }
    return out;
}

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n';
}

} // namespace

AutostartPlaces defaultAutostartPlaces()
{
    AutostartPlaces places;
    // $XDG_CONFIG_HOME, or ~/.config without it.
    places.userEntry = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/autostart/") + kEntryName;
    places.systemEntry = QStringLiteral("/etc/xdg/autostart/") + kEntryName;
    places.programPath = QCoreApplication::applicationFilePath();
    return places;
}

QString autostartExecValue(const QString& programPath)
{
    // Quoted always; inside the quotes " ` $ \ take a backslash, and % is doubled as every
    // literal % in Exec must be. The value's own escaping comes on top.
    QString quoted = QStringLiteral("\"");
    for (const QChar c : programPath) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        if (c == u'%')
            quoted += u'%';
        quoted += c;
    }
    quoted += u'"';
    return escapeValue(quoted);
}

std::optional<QString> autostartExecProgram(const QString& execValue)
{
    const QString command = unescapeValue(execValue);
    QStringList arguments;
    qsizetype i = 0;
    while (i < command.size()) {
        while (i < command.size() && isBlank(command[i]))
            ++i;
        if (i == command.size())
            break;
        QString argument;
        if (command[i] == u'"') {
            ++i;
            bool closed = false;
            while (i < command.size()) {
                const QChar c = command[i++];
                if (c == u'"') {
                    closed = true;
                    break;
                }
                if (c == u'\\' && i < command.size()) {
                    const QChar next = command[i];
                    if (next == u'"' || next == u'`' || next == u'$' || next == u'\\') {
                        argument += next;
                        ++i;
                        continue;
                    }
                }
                argument += c;
            }
            if (!closed)
                return std::nullopt;
        } else {
            while (i < command.size() && !isBlank(command[i]))
                argument += command[i++];
        }
        argument.replace(QStringLiteral("%%"), QStringLiteral("%"));
        arguments << argument;
    }
    if (arguments.size() != 1)
        return std::nullopt;
    return arguments.front();
}

std::optional<AutostartEntry> readAutostartEntry(const QString& path, bool* readable)
{
    if (readable)
        *readable = true;
    QFile file(path);
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly)) {
        if (readable)
            *readable = false;
        return AutostartEntry {};
    }
    AutostartEntry entry;
    // Lines before any group count, as a hand-written entry may lack its header; the keys of
    // other groups (actions) do not.
    bool inEntry = true;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    for (QString line : lines) {
        line = line.trimmed();
        if (line.startsWith(u'[')) {
            inEntry = line == QStringLiteral("[Desktop Entry]");
            continue;
        }
        if (!inEntry || line.startsWith(u'#'))
            continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (key == QStringLiteral("Exec") && !entry.exec)
            entry.exec = value;
        else if (key == QStringLiteral("Hidden"))
            entry.hidden = value == QStringLiteral("true");
    }
    return entry;
}

bool setRunAtLogin(const AutostartPlaces& places, bool on, const QString& name, QString* error, const QString& comment)
{
    const auto startsProgram = [&](const QString& path) {
        const std::optional<AutostartEntry> entry = readAutostartEntry(path);
        const std::optional<QString> program
            = entry && entry->exec ? autostartExecProgram(*entry->exec) : std::optional<QString>();
        return entry && !entry->hidden && program == places.programPath;
    };
    const bool hideSystemEntry = !on && startsProgram(places.systemEntry);
    if (!on && !hideSystemEntry) {
        if (!QFile::exists(places.userEntry) || QFile::remove(places.userEntry))
            return true;
        if (error)
            *error = QStringLiteral("%1 cannot be removed").arg(places.userEntry);
        return false;
    }

    QString text = QStringLiteral("[Desktop Entry]\nType=Application\n");
    text += QStringLiteral("Name=") + escapeValue(name.isEmpty() ? QFileInfo(places.programPath).fileName() : name)
        + u'\n';
    if (!comment.isEmpty())
        text += QStringLiteral("Comment=") + escapeValue(comment) + u'\n';
    text += QStringLiteral("Icon=") + QLatin1String(kAutostartIcon) + u'\n';
    text += QStringLiteral("Exec=") + autostartExecValue(places.programPath) + u'\n';
    text += QStringLiteral("Terminal=false\n");
    if (hideSystemEntry)
        text += QStringLiteral("Hidden=true\n");
    if (!QDir().mkpath(QFileInfo(places.userEntry).path())) {
        if (error)
            *error = QStringLiteral("%1 cannot be made").arg(QFileInfo(places.userEntry).path());
        return false;
    }
    QSaveFile file(places.userEntry);
    const QByteArray bytes = text.toUtf8();
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
        return true;
    if (error)
        *error = QStringLiteral("%1: %2").arg(places.userEntry, file.errorString());
    return false;
}
