/*
 * Turns a chain entry into a fixed byte sequence and hashes it, and builds the entry for a stored
 * recording. An entry's hash covers its number and the previous entry's hash, so each hash depends
 * on the entries before it. The code that appends entries and the code that checks them both call
 * entryHash, so they agree as long as the encoding does not change.
 */
#include "recorder/evidence/ChainEncoding.h"

#include "recorder/store/RecordData.h"

#include <QCryptographicHash>

namespace evidence {

namespace {

// Hashed as the first field, so changing this text changes the hash of every entry, including
// those already stored.
constexpr const char* kFormat = "ZEV100RS chain 1";

void appendField(QByteArray& out, const QByteArray& bytes)
{
    // Written high byte first whatever the machine's byte order: 258 bytes gives 0, 0, 1, 2. The
    // length keeps neighbouring fields apart, so "ab" and "c" do not encode like "a" and "bc".
    const auto size = std::uint32_t(bytes.size());
    const char length[4]
        = { char((size >> 24) & 0xff), char((size >> 16) & 0xff), char((size >> 8) & 0xff), char(size & 0xff) };
    out.append(length, 4);
    out.append(bytes);
}

} // namespace

QString zeroHash()
{
    // As long as a SHA-256 in hex, so the first entry's previous hash has the same form as the
    // others.
    return QString(64, u'0');
}

QByteArray encodeEntry(const ChainRecord& e)
{
    QByteArray out;
    out.reserve(512);
    // Order and number of fields are part of the hash: moving, adding or dropping one makes stored
    // entries fail their check.
    appendField(out, kFormat);
    appendField(out, e.strPrev.toUtf8());
    appendField(out, QByteArray::number(e.nSeq));
    appendField(out, e.strKind.toUtf8());
    appendField(out, e.strTime.toUtf8());
    appendField(out, QByteArray::number(e.nID));
    appendField(out, e.strStartTime.toUtf8());
    appendField(out, QByteArray::number(e.nTimeLength));
    appendField(out, QByteArray::number(e.nChannel));
    appendField(out, e.strCallerID.toUtf8());
    appendField(out, e.strCalleeID.toUtf8());
    appendField(out, e.strDTMF.toUtf8());
    appendField(out, e.strPauses.toUtf8());
    appendField(out, e.strSha256.toUtf8());
    appendField(out, e.strReason.toUtf8());
    return out;
}

QString entryHash(const ChainRecord& entry)
{
    return QString::fromLatin1(QCryptographicHash::hash(encodeEntry(entry), QCryptographicHash::Sha256).toHex());
}

ChainRecord storedEntry(const CRecordData& row, const QString& digest, const QString& time)
{
    // The number, the previous hash and the entry's own hash stay unset here; they depend on the
    // chain's head and are filled in when the entry is appended.
    ChainRecord e;
    e.strKind = kStored;
    e.strTime = time;
    e.nID = row.nID;
    e.strStartTime = row.strStartTime;
    e.nTimeLength = row.nTimeLength;
    e.nChannel = row.nChannel;
    e.strCallerID = row.strCallerID;
    e.strCalleeID = row.strCalleeID;
    e.strDTMF = row.strDTMF;
    e.strPauses = row.strPauses;
    e.strSha256 = digest;
    return e;
}

} // namespace evidence
