/*
 * Holds the arithmetic and wording of the disk display: bytes become megabytes, megabytes and
 * quota become a bar position, level and percentage, and those become text. The functions keep no
 * state between calls. Odd input is bent to a usable value instead of being reported, so a quota
 * of 0 divides as 1 and oversized numbers stop at the type's limit.
 */
#include "recorder/store/DiskStatusRule.h"

#include "recorder/common/LangTable.h"
#include "recorder/store/RecycleWorker.h"

#include <algorithm>
#include <limits>

DiskStatusView evaluateDiskStatus(std::uint32_t usedMB, std::uint32_t quotaMB, std::optional<std::uint32_t> driveFreeMB)
{
    DiskStatusView view;
    view.quotaMB = quotaMB == 0 ? 1 : quotaMB;
    // Exactly at the quota is not over it: 100 of 100 MB goes on to show 100% in red. Past this
    // test the subtraction below cannot wrap.
    if (usedMB > view.quotaMB) {
        view.overQuota = true;
        view.usedMB = view.quotaMB;
        return view;
    }
    view.usedMB = usedMB;
    view.freeMB = view.quotaMB - usedMB;
    if (driveFreeMB)
        view.freeMB = std::min(view.freeMB, *driveFreeMB);
    const float ratio = static_cast<float>(usedMB) / static_cast<float>(view.quotaMB);
    const double wide = ratio;
    // Applied in this order, each overriding the one before where they overlap.
    if (wide < 0.8)
        view.level = DiskBarLevel::Green;
    // 75 of 100 passes the green test as well and ends yellow. The float nearest 0.7 lies just
    // below the double 0.7, which is why 70 of 100 stays green.
    if (wide >= 0.7 && wide < 0.9)
        view.level = DiskBarLevel::Yellow;
    if (wide > 0.9)
        view.level = DiskBarLevel::Red;
    const float scaled = ratio * 100.0f;
    view.percent = static_cast<int>(scaled);
    return view;
}

QString diskStatusText(const QString& freeSpaceText, const DiskStatusView& view, const QString& usedSpaceText)
{
    // One pass, so a language text holding "%2" is not taken for a place holder.
    return QStringLiteral("%1 %2 MB;  %3% %4")
        .arg(freeSpaceText, QString::number(view.freeMB), QString::number(view.percent), usedSpaceText);
}

DiskStatusView overQuotaDiskStatus(std::uint32_t usedMB, std::uint32_t quotaMB)
{
    DiskStatusView view;
    view.quotaMB = quotaMB == 0 ? 1 : quotaMB;
    view.usedMB = view.quotaMB;
    view.freeMB = 0;
    const float percent = static_cast<float>(usedMB) / static_cast<float>(view.quotaMB) * 100.0f;
    // Converting a float beyond the int range is undefined, so it is capped first. 150 MB used of
    // 100 gives 150.
    view.percent = percent >= float(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max() : int(percent);
    view.level = DiskBarLevel::Red;
    return view;
}

std::uint32_t usedMegabytes(std::int64_t usedBytes)
{
    if (usedBytes <= 0)
        return 0;
    // One byte gives 1, and exactly 1048576 bytes give 2.
    const std::int64_t mb = (usedBytes >> 20) + 1;
    return mb > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                          : static_cast<std::uint32_t>(mb);
}

std::uint32_t settingMegabytes(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
        negative = text[i++] == u'-';
    std::uint64_t value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i].unicode() - u'0');
        // Checked after each digit, so value is at most 4294967295 before the next multiplication
        // and 64 bits are enough.
        if (value > std::numeric_limits<std::uint32_t>::max())
            return negative ? 0 : std::numeric_limits<std::uint32_t>::max();
    }
    return negative ? 0 : static_cast<std::uint32_t>(value);
}

QString quotaUnreachableText(const RecycleOutcome& outcome, std::uint32_t quotaMB)
{
    // These figures round down, unlike usedMegabytes: 1.5 MB reads 1 here and 2 there.
    const QString removable = QString::number(outcome.removableBytes >> 20);
    const QString used = QString::number(outcome.usedBytes >> 20);
    const QString quota = QString::number(quotaMB);
    QString text = GetLangText(QStringLiteral("STATUS_QUOTA_UNREACHABLE"));
    // A table text without %3 could not take all three figures, so the built-in English sentence
    // replaces it.
    if (text == QStringLiteral("*") || !text.contains(QStringLiteral("%3")))
        text = QStringLiteral("Recordings that may be deleted take %1 MB of the %2 MB used: deleting them cannot "
                              "bring the space under the %3 MB quota, so none were deleted.");
    return text.arg(removable, used, quota);
}
