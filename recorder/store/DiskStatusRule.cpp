#include "recorder/store/DiskStatusRule.h"

#include <limits>

DiskStatusView evaluateDiskStatus(std::uint32_t usedMB, std::uint32_t quotaMB)
{
    DiskStatusView view;
    view.quotaMB = quotaMB == 0 ? 1 : quotaMB;
    if (usedMB > view.quotaMB) {
        view.overQuota = true;
        view.usedMB = view.quotaMB;
        return view;
    }
    view.usedMB = usedMB;
    view.freeMB = view.quotaMB - usedMB;
    const float ratio = static_cast<float>(usedMB) / static_cast<float>(view.quotaMB);
    const double wide = ratio;
    // Applied in this order, each overriding the one before where they overlap.
    if (wide < 0.8)
        view.barColour = kDiskBarGreen;
    if (wide >= 0.7 && wide < 0.9)
        view.barColour = kDiskBarYellow;
    if (wide > 0.9)
        view.barColour = kDiskBarRed;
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

std::uint32_t usedMegabytes(std::int64_t usedBytes, std::uint32_t previousMB)
{
    if (usedBytes <= 0)
        return previousMB;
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
        if (value > std::numeric_limits<std::uint32_t>::max())
            return negative ? 0 : std::numeric_limits<std::uint32_t>::max();
    }
    return negative ? 0 : static_cast<std::uint32_t>(value);
}
