#include "recorder/announce/NoticePlayer.h"

#include "platform/MessageBoxService.h"
#include "recorder/announce/CWaveDevice.h"
#include "recorder/common/EventLog.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>

const char* const NoticePlayer::kDefaultFile = "auto_notice.wav";
const char* const NoticePlayer::kListFolder = "multinotice";

namespace {
const QString kBoxName = QStringLiteral("USB Audio Device");
}

NoticePlayer::NoticePlayer(platform::WaveOutput& output, const QString& folder, QObject* parent)
    : QObject(parent)
    , m_folder(folder)
    , m_noticeOutput(output)
{
}

QString NoticePlayer::path(const QString& name) const
{
    return QDir(m_folder).filePath(name);
}

void NoticePlayer::showError(const QString& text)
{
    platform::showMessageBox(text);
}

void NoticePlayer::checkDefaultFile()
{
    if (!QFileInfo::exists(path(kDefaultFile))) {
        WriteLog("[Notice] missing Default notice wave file%s", tagText(m_logTag).constData());
        m_noticeAutoplay = kAutoplayUnavailable;
    }
}

void NoticePlayer::applyStoredSettings(int enable, int volume)
{
    m_noticeVolume = volume;
    m_storedNoticeVolume = volume;
    if (m_noticeAutoplay != kAutoplayUnavailable) {
        m_noticeAutoplay = enable;
        m_storedNoticeAutoplay = enable;
    }
}

bool NoticePlayer::resetIfPlaying()
{
    if (!m_noticeOutput.IsPlaying())
        return true;
    if (m_noticeOutput.Stop())
        return true;
    showError(m_noticeOutput.GetErrorText());
    return false;
}

bool NoticePlayer::InitNotice()
{
    platform::WaveOutput& output = m_noticeOutput.outputLayer();
    // The box's own output: the one that names the same hardware as its input, else the
    // first output of a box (a box whose server reports no identity).
    int found = -1;
    int firstBox = -1;
    for (int i = 0; i < CWaveDevice::waveOutGetNumDevs(output); ++i) {
        const QString name = CWaveDevice::GetOutDeviceName(output, std::uint32_t(i));
        if (name.isEmpty() || !name.contains(kBoxName))
            continue;
        if (firstBox < 0)
            firstBox = i;
        const auto caps = output.deviceCaps(i);
        if (!m_boxIdentity.isEmpty() && caps && caps->identity == m_boxIdentity) {
            found = i;
            break;
        }
    }
    if (found < 0)
        found = firstBox;
    if (found < 0)
        return false;
    WriteLog("[Notice] found ZEV out device%s", tagText(m_logTag).constData());
    m_noticeOutput.device().SetDevice(std::uint32_t(found));

    if (m_noticeAutoplay != kAutoplayUnavailable) {
        const QString file = path(kDefaultFile);
        if (!QFileInfo::exists(file)) {
            WriteLog("[Notice] missing Default notice wave file%s", tagText(m_logTag).constData());
        } else {
            QString error;
            CWave loaded;
            if (!loaded.Load(file, &error)) {
                // An unreadable default sound never stops the station: no autoplay sound. Said
                // once: a reconnection finds the same file, and the operator knows already.
                WriteLog("[Notice] %s%s", error.toUtf8().constData(), tagText(m_logTag).constData());
                if (!m_defaultFileReported) {
                    m_defaultFileReported = true;
                    platform::MessageBoxRequest request;
                    request.text = error;
                    platform::postMessageBox(request);
                }
            } else {
                m_defaultNotice = loaded;
                if (!m_noticeOutput.SetWave(m_defaultNotice)) {
                    showError(m_noticeOutput.GetErrorText());
                    return false;
                }
                // Open closes a handle left from before a reconnection first.
                if (!m_noticeOutput.Open()) {
                    showError(m_noticeOutput.GetErrorText());
                    WriteLog("[Notice] error in wave open%s", tagText(m_logTag).constData());
                    return false;
                }
                m_noticeOutput.SetVolume(m_noticeVolume);
                WriteLog("[Notice] Default notice inited.%s", tagText(m_logTag).constData());
            }
        }
    }
    m_noticeReady = true;
    WriteLog("[Notice] Init finished.%s", tagText(m_logTag).constData());
    return true;
}

void NoticePlayer::PlayNotice()
{
    if (!m_noticeReady)
        return;
    if (m_noticeOutput.IsPlaying() && m_noticeOutput.isOpen() && !m_noticeOutput.Stop()) {
        showError(m_noticeOutput.GetErrorText());
        WriteLog("[Notice] error in wave close%s", tagText(m_logTag).constData());
        return;
    }
    if (!m_noticeOutput.Play()) {
        showError(m_noticeOutput.GetErrorText());
        WriteLog("[Notice] error in wave play%s", tagText(m_logTag).constData());
        return;
    }
    WriteLog("[Notice] notice wave played.%s", tagText(m_logTag).constData());
}

void NoticePlayer::StopNotice()
{
    if (!m_noticeReady || !m_noticeOutput.IsPlaying())
        return;
    if (!m_noticeOutput.isOpen()) {
        WriteLog("[Notice] notice wave stoped.%s", tagText(m_logTag).constData());
        return;
    }
    if (m_noticeOutput.Stop()) {
        WriteLog("[Notice] notice wave stoped.%s", tagText(m_logTag).constData());
    } else {
        showError(m_noticeOutput.GetErrorText());
        WriteLog("[Notice] error in wave stop%s", tagText(m_logTag).constData());
    }
}

void NoticePlayer::LoadNoticeList()
{
    m_noticeList.clear();
    const QFileInfoList entries
        = QDir(path(kListFolder))
              .entryInfoList({ QStringLiteral("*.wav") },
                  QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name | QDir::IgnoreCase);
    if (entries.isEmpty())
        return;
    for (const QFileInfo& entry : entries) {
        const QByteArray name = entry.fileName().toUtf8();
        if (entry.isDir()) {
            std::printf("  %s   <DIR>\n", name.constData());
            continue;
        }
        std::printf("  %s   %lld bytes\n", name.constData(), static_cast<long long>(entry.size()));
        m_noticeList.push_back({ int(m_noticeList.size()) + 1, entry.fileName() });
    }
    std::fflush(stdout);
    emit noticeListLoaded();
}

int NoticePlayer::PlayNoticeFile(int index)
{
    if (!m_noticeReady || index < 0 || index >= m_noticeList.size())
        return 0;
    const QString file = path(QString::fromLatin1(kListFolder) + "/" + m_noticeList[index].name);
    if (!QFileInfo::exists(file)) {
        WriteLog("[Notice] missing selected notice wave file%s", tagText(m_logTag).constData());
        return 0;
    }
    if (!resetIfPlaying())
        return 0;
    QString error;
    CWave loaded;
    if (!loaded.Load(file, &error)) {
        // Nothing is played and the output keeps its previous sound.
        WriteLog("[Notice] %s%s", error.toUtf8().constData(), tagText(m_logTag).constData());
        showError(error);
        return 0;
    }
    m_selectedNotice = loaded;
    if (!m_noticeOutput.SetWave(m_selectedNotice)) {
        showError(m_noticeOutput.GetErrorText());
        return 0;
    }
    if (!m_noticeOutput.isOpen() && !m_noticeOutput.Open()) {
        showError(m_noticeOutput.GetErrorText());
        WriteLog("[Notice] error in wave open%s", tagText(m_logTag).constData());
        return 0;
    }
    PlayNotice();
    return 0;
}

void NoticePlayer::SetNoticeOption(NoticeOption kind, int value)
{
    if (kind == NoticeOption::Autoplay) {
        emit channelNoticeSettingChanged(kind, value);
        m_noticeAutoplay = value;
        WriteLog("[Notice] Reset autoplay %d.%s", value, tagText(m_logTag).constData());
    } else if (kind == NoticeOption::Volume) {
        emit channelNoticeSettingChanged(kind, value);
        if (value == m_noticeVolume)
            return;
        m_noticeVolume = value;
        m_noticeOutput.SetVolume(value);
        WriteLog("[Notice] Reset output volume level %d.%s", value, tagText(m_logTag).constData());
    }
}

void NoticePlayer::playDefaultNotice()
{
    if (!m_noticeReady || m_noticeAutoplay != kAutoplayOn || m_defaultNotice.isEmpty())
        return;
    // Whatever was played by hand is cut and replaced by the default announcement.
    if (!m_noticeOutput.SetWave(m_defaultNotice)) {
        showError(m_noticeOutput.GetErrorText());
        WriteLog("[Notice] error in wave close%s", tagText(m_logTag).constData());
        return;
    }
    PlayNotice();
}

void NoticePlayer::closeOutput()
{
    if (!m_noticeOutput.isOpen())
        return;
    m_noticeOutput.Close();
    WriteLog("[Notice] Output closed.%s", tagText(m_logTag).constData());
}

std::optional<int> NoticePlayer::autoplayToStore() const
{
    if (m_noticeAutoplay == kAutoplayUnavailable || m_noticeAutoplay == m_storedNoticeAutoplay)
        return std::nullopt;
    return m_noticeAutoplay;
}

std::optional<int> NoticePlayer::volumeToStore() const
{
    if (m_noticeVolume == m_storedNoticeVolume)
        return std::nullopt;
    return m_noticeVolume;
}
