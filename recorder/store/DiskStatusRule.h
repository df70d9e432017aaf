#pragma once

#include <QString>

#include <cstdint>
#include <optional>

struct RecycleOutcome;

// What the disk-status worker publishes.
struct DiskReport {
    std::uint32_t usedMB = 0; // the recordings folder, in MB as usedMegabytes counts them
    std::optional<std::uint32_t> driveFreeMB; // GetDriveFreeMB of that folder; none when not asked
};

// How full the disk-usage bar shows the space under the quota; the view gives each its colour.
enum class DiskBarLevel { Green, Yellow, Red };

// What one disk-status report shows: the rules of the status bar's disk-usage pane, kept free
// of widgets so they can be checked case by case.
struct DiskStatusView {
    bool overQuota = false; // used space above the quota: a recycling run is due, nothing shown
    std::uint32_t quotaMB = 1; // the bar's maximum (a quota of 0 counts as 1)
    std::uint32_t usedMB = 0; // the bar's position; the quota itself when over it
    std::uint32_t freeMB = 0; // quota - used, but no more than the drive has free
    int percent = 0; // used / quota in single precision, times 100, truncated
    DiskBarLevel level = DiskBarLevel::Green;
};

// The ratio is taken in single precision and compared with double constants, so 70 of 100 MB
// is still green and 90 of 100 still yellow; 53 of 100 shows 52%. The free figure is the
// space left under the quota, held to what the drive really has free when that is known.
DiskStatusView evaluateDiskStatus(
    std::uint32_t usedMB, std::uint32_t quotaMB, std::optional<std::uint32_t> driveFreeMB = std::nullopt);

// What is shown while the used space stays above a quota that recycling cannot meet: a full
// red bar, nothing free and the true percentage (above 100).
DiskStatusView overQuotaDiskStatus(std::uint32_t usedMB, std::uint32_t quotaMB);

// Pane 3: "<free text> <free> MB;  <percent>% <used text>".
QString diskStatusText(const QString& freeSpaceText, const DiskStatusView& view, const QString& usedSpaceText);

// Used MB as the disk-status worker publishes it: any partial MB counts whole, and an exact
// multiple still gets one more. Nothing used is 0.
std::uint32_t usedMegabytes(std::int64_t usedBytes);

// The balloon's words when deleting recordings cannot meet the quota.
QString quotaUnreachableText(const RecycleOutcome& outcome, std::uint32_t quotaMB);

// A stored decimal setting ("Threshold", "Delete") as a number: leading blanks and a sign,
// then digits; empty or non-numeric text gives 0, a negative value 0 as well (the settings are
// amounts), and a value beyond 32 bits the largest one.
std::uint32_t settingMegabytes(const QString& text);
