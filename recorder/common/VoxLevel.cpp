#include "recorder/common/VoxLevel.h"

#include "platform/MessageBoxService.h"
#include "recorder/common/EventLog.h"
#include "recorder/common/LangTable.h"
#include "recorder/common/LeadingInt.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>

#include <mutex>

namespace {

bool hasLeadingDigits(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r')))
        ++i;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    return i < text.size() && text[i] >= u'0' && text[i] <= u'9';
}

} // namespace

VoxLevelReading readVoxLevel(const QString& langFile)
{
    VoxLevelReading reading;
    const QString name = QFileInfo(langFile).fileName();
    QHash<QString, QString> table;
    if (!ReadLangFile(langFile, table)) {
        reading.problem = QStringLiteral("The language file %1 cannot be read, so it holds no VOX level (VL); "
                                         "recording starts at level %2.")
                              .arg(name)
                              .arg(reading.level);
        return reading;
    }
    const auto found = table.constFind(QStringLiteral("VL"));
    if (found == table.constEnd()) {
        reading.problem = QStringLiteral("The language file %1 holds no VOX level (VL); recording starts at level %2.")
                              .arg(name)
                              .arg(reading.level);
        return reading;
    }
    reading.stored = *found;
    if (!hasLeadingDigits(reading.stored)) {
        reading.problem = QStringLiteral("The VOX level in %1 (VL=%2) is not a number; recording starts at level %3.")
                              .arg(name, reading.stored, QString::number(reading.level));
        return reading;
    }
    const int value = leadingInt(reading.stored);
    if (value < kVoxLevelMin) {
        reading.problem = QStringLiteral("The VOX level in %1 (VL=%2) is below %3; recording starts at level %4.")
                              .arg(name, reading.stored, QString::number(kVoxLevelMin), QString::number(reading.level));
        return reading;
    }
    if (value > kVoxLevelMax) {
        reading.level = kVoxLevelMax;
        reading.problem = QStringLiteral("The VOX level in %1 (VL=%2) is above %3; recording starts at level %3.")
                              .arg(name, reading.stored, QString::number(kVoxLevelMax));
        return reading;
    }
    reading.level = value;
    return reading;
}

int VoxLevelToUse(const QString& langFile)
{
    static std::mutex mutex;
    static QString lastReported;
    const VoxLevelReading reading = readVoxLevel(langFile);
    if (reading.problem.isEmpty())
        return reading.level;
    {
        std::lock_guard lock(mutex);
        if (reading.problem == lastReported)
            return reading.level;
        lastReported = reading.problem;
    }
    WriteLog("%s", qUtf8Printable(reading.problem));
    platform::showMessageBox(reading.problem, QCoreApplication::applicationName(), platform::MessageBoxButtons::Ok,
        platform::MessageBoxIcon::Warning);
    return reading.level;
}
