#pragma once

#include <QByteArray>

#include <mutex>

// What a box's event-log lines add after their fixed text to name its channel: nothing while
// the station knows one box (the lines stay as they always were), " (channel N)" with several.
//
// Threads: set on the GUI thread; read from any (the capture thread logs a box's lines too).
class LogTag {
public:
    void set(const QByteArray& tag)
    {
        std::lock_guard lock(m_mutex);
        m_tag = tag;
    }
    QByteArray get() const
    {
        std::lock_guard lock(m_mutex);
        return m_tag;
    }

    // The tag of channel `index` among `channels`.
    static QByteArray forChannel(int index, int channels)
    {
        return channels > 1 ? QByteArray(" (channel ") + QByteArray::number(index) + ')' : QByteArray();
    }

private:
    mutable std::mutex m_mutex;
    QByteArray m_tag;
};

// A tag read at once for one line: "%s" with tagText(tag) at the end of a line's format.
inline QByteArray tagText(const LogTag* tag)
{
    return tag ? tag->get() : QByteArray();
}
