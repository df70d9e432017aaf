/*
 * Converts the policy for keyed digits to and from its setting text, and applies it to a call's
 * digits. keptDigits splits off the dialled number at the head, which is kept under each policy,
 * and shortens only what follows.
 */
#include "recorder/evidence/DigitsPolicy.h"

namespace evidence {

QString digitsPolicyText(DigitsPolicy policy)
{
    switch (policy) {
    case DigitsPolicy::KeepAll:
        return QStringLiteral("all");
    case DigitsPolicy::KeepLastFour:
        return QStringLiteral("last4");
    case DigitsPolicy::KeepNone:
        return QStringLiteral("none");
    }
    // Reached only by a value outside the enumeration; it falls back to the same default as
    // digitsPolicyFrom.
    return QStringLiteral("all");
}

DigitsPolicy digitsPolicyFrom(const QString& text)
{
    // Spaces around the text and upper case do not matter: " Last4 " reads as KeepLastFour.
    const QString t = text.trimmed().toLower();
    if (t == QStringLiteral("last4"))
        return DigitsPolicy::KeepLastFour;
    if (t == QStringLiteral("none"))
        return DigitsPolicy::KeepNone;
    return DigitsPolicy::KeepAll;
}

QString keptDigits(const QString& dtmf, const QString& calleeId, DigitsPolicy policy)
{
    if (policy == DigitsPolicy::KeepAll)
        return dtmf;
    // The number dialled before the answer is no digit keyed during the call.
    const QString dialled = !calleeId.isEmpty() && dtmf.startsWith(calleeId) ? calleeId : QString();
    const QString keyed = dtmf.mid(dialled.size());
    if (policy == DigitsPolicy::KeepNone)
        return dialled;
    // With calleeId "5551234" and dtmf "5551234987654" the keyed part is "987654", and
    // "55512347654" is kept. Four keyed digits or fewer are kept whole.
    return dialled + keyed.right(4);
}

} // namespace evidence
