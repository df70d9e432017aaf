#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

class QObject;

// Codes handed to the notify function, with the numbers the owner knows them by.
enum class Mp3Notification : int {
    Start = 1025, // value 0: both files are open, encoding starts
    Progress = 1026, // value: percentage of the samples consumed, truncated
    Done = 1027, // value: the record number; the MP3 file is complete and closed
    Failed = 1028, // value: kMp3FileError or kMp3ParameterError
};

// Results of ConvertWaveToMp3 and StartConversion.
constexpr int kMp3Success = 0;
constexpr int kMp3FileError = -1;
constexpr int kMp3ParameterError = -2;
constexpr int kMp3NoFreeSlot = -3;

// Encoder settings: the defaults are the station's, one record per main window.
// Texts are narrow; empty texts leave their ID3 field unset.
struct Mp3EncoderSettings {
    std::string title;
    std::string artist;
    std::string album;
    std::string comment;
    std::string year;
    std::string track;
    std::string genre;
    std::optional<std::string> albumArtFile; // picture for the ID3 tag
    int channelMode = 0; // 0 = mono, the only mode a recording has
    int averageBitRate = 128; // kbit/s, used only when encodingType is not 1
    int constantBitRate = 16; // kbit/s
    int quality = 5; // 0 best ... 9 fastest
    int encodingType = 1; // 1 = constant bit rate, otherwise average bit rate
    int outputSampleRate = 16000;
    int inputSampleRate = 16000;
};

// Called on the conversion thread. It must not block on the GUI thread:
// the owner's exit may be waiting for this thread.
using Mp3Notify = std::function<void(Mp3Notification code, int value, QObject* owner)>;

class Mp3ConversionSlots;

// Everything one conversion needs, owned by its slot until the thread has ended.
struct Mp3ConversionParams {
    std::string wavePath; // UTF-8
    std::string mp3Path; // UTF-8
    Mp3EncoderSettings settings;
    Mp3Notify notify;
    Mp3ConversionSlots* conversionSlots = nullptr; // for the shared error text; may be null
    QObject* owner = nullptr; // handed back to notify, never dereferenced here
    std::int32_t nID = 0;
};

// The five conversion slots of a main window.
// Thread rules: owned by the GUI thread, which alone starts conversions, asks
// isBusy/isAnyRunning and calls waitAll. errorText/setErrorText are safe from any
// thread. The destructor waits for every running conversion, so no thread outlives
// the slots (and, as a member, the owner they notify). The name "slots" is avoided
// throughout: Qt defines it as a macro.
class Mp3ConversionSlots {
public:
    static constexpr int kSlotCount = 5;

    Mp3ConversionSlots() = default;
    ~Mp3ConversionSlots();
    Mp3ConversionSlots(const Mp3ConversionSlots&) = delete;
    Mp3ConversionSlots& operator=(const Mp3ConversionSlots&) = delete;

    // Starts a conversion in the first free slot and returns its index,
    // or kMp3NoFreeSlot when none is free (nothing is started then).
    int start(Mp3ConversionParams params);

    bool isBusy(int slot) const;
    bool isAnyRunning() const;
    // Blocks until every started conversion has ended and releases all slots.
    void waitAll();

    // The text of the latest failure of any conversion.
    std::string errorText() const;
    void setErrorText(const std::string& text);

private:
    struct Slot {
        std::thread thread;
        std::unique_ptr<Mp3ConversionParams> params;
        std::atomic<bool> finished { false };
    };

    static void release(Slot& slot);

    std::array<Slot, kSlotCount> m_slots;
    mutable std::mutex m_textLock;
    std::string m_text;
};

// Hands the wave file to a conversion thread. Returns the slot index (0 to 4) or
// kMp3NoFreeSlot when all five are busy. GUI thread only.
int StartConversion(Mp3ConversionSlots& conversionSlots, const std::string& wavePath, const std::string& mp3Path,
    const Mp3EncoderSettings& settings, QObject* owner, std::int32_t nID, Mp3Notify notify);

// Encodes a station wave file (samples from byte 46 on) to an MP3 file, reporting
// through params.notify. Returns kMp3Success, kMp3FileError or kMp3ParameterError.
// Runs on the calling thread; never throws.
int ConvertWaveToMp3(const Mp3ConversionParams& params);
