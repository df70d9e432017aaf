#pragma once

#include "recorder/archive/CallSearch.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace portal {

// The call log of an export: the station's own calllog.csv columns with the station and the
// call's number in front, in the same form (UTF-8 with a byte order mark, CRLF, RFC 4180
// quoting, a leading apostrophe before what a spreadsheet would run as a formula).
QByteArray exportCsvHeader();
QByteArray exportCsvLine(const archive::CallRow& row, const QString& fileName);
// A CSV field in that form.
QByteArray csvField(const QString& value);

} // namespace portal
