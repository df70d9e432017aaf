#pragma once

#include <QString>

namespace evidence {

// What the station keeps of the digits keyed during a call (a card number, a PIN): all of them
// (as before), only the last four, or none. The caller ID and the number dialled before the
// answer are always kept. What is not kept never reaches the database, the call log or the
// archive. Stored as the system setting "DigitsKept": "all", "last4" or "none".
enum class DigitsPolicy { KeepAll, KeepLastFour, KeepNone };

inline const QString kDigitsSetting = QStringLiteral("DigitsKept");

QString digitsPolicyText(DigitsPolicy policy);
// Anything else (an empty or unknown text) keeps all, as the station always did.
DigitsPolicy digitsPolicyFrom(const QString& text);

// The digits to store: dtmf as the line gave it, whose head is the dialled number (calleeId)
// on an outgoing call.
QString keptDigits(const QString& dtmf, const QString& calleeId, DigitsPolicy policy);

} // namespace evidence
