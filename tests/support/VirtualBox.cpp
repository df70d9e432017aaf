/*
 * Controls the virtual box by running the vbox script as a child process, one blocking run per
 * action, and reports its exit status as a bool. Sound reaches the script as a raw little-endian
 * s16 file, which vboxPlay writes for the length of the run. Speech is made separately with
 * espeak-ng and sox and kept in a cache shared between test processes.
 */
#include "support/VirtualBox.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <cstdio>

namespace testsupport {

namespace {

QString envOr(const char* name, const char* fallback)
{
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() ? QString::fromUtf8(fallback) : value;
}

QString vboxDir()
{
    return envOr("VBOX_DIR", VBOX_DIR);
}

QString vboxScript()
{
    return envOr("STATION_SOURCE_DIR", STATION_SOURCE_DIR) + "/tools/vbox";
}

// Runs a program to its end; its output goes to the test's own output so a failure explains itself.
bool run(const QString& program, const QStringList& arguments, int timeoutMs, const QProcessEnvironment& env = {})
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    // Left unset, the child inherits this process's environment.
    if (!env.isEmpty())
        process.setProcessEnvironment(env);
    process.start();
    if (!process.waitForStarted(30000)) {
        std::fprintf(stderr, "cannot start %s\n", qUtf8Printable(program));
        return false;
    }
    if (!process.waitForFinished(timeoutMs)) {
        std::fprintf(
            stderr, "%s %s did not finish in time\n", qUtf8Printable(program), qUtf8Printable(arguments.join(' ')));
        process.kill();
        // Waits again so that the killed child is gone before QProcess is destroyed.
        process.waitForFinished(5000);
        return false;
    }
    // The exit code means something only after a normal exit, so a crash is ruled out first.
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool runVbox(const QStringList& arguments, int timeoutMs = 60000)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Hands over the folder vboxDir settled on, so the script gets the compiled-in fallback too
    // when the variable is unset or empty.
    env.insert("VBOX_DIR", vboxDir());
    return run(vboxScript(), arguments, timeoutMs, env);
}

std::vector<std::int16_t> readSamples(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    // An odd last byte is dropped: 5 bytes give 2 samples.
    std::vector<std::int16_t> samples(std::size_t(bytes.size()) / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Plain char may be signed; without the cast a low byte of 0xff would spread its sign over
        // the high byte. Bytes 0x34 0x12 give 0x1234.
        const auto lo = std::uint8_t(bytes[qsizetype(i) * 2]);
        const auto hi = std::uint8_t(bytes[qsizetype(i) * 2 + 1]);
        samples[i] = std::int16_t(std::uint16_t(lo | (hi << 8)));
    }
    return samples;
}

bool writeSamples(QFile& file, const std::vector<std::int16_t>& samples)
{
    QByteArray bytes(qsizetype(samples.size() * 2), Qt::Uninitialized);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto value = std::uint16_t(samples[i]);
        bytes[qsizetype(i) * 2] = char(value & 0xff);
        bytes[qsizetype(i) * 2 + 1] = char(value >> 8);
    }
    // The script opens the file by name while it is still open here, so buffered bytes must be
    // flushed out first.
    return file.write(bytes) == bytes.size() && file.flush();
}

} // namespace

bool vboxAvailable()
{
    return runVbox({ "status" }, 30000);
}

namespace {

QStringList onBox(QStringList arguments, int box)
{
    if (box != 1)
        arguments << "--box" << QString::number(box);
    return arguments;
}

} // namespace

// The time limit counts 16 samples to a millisecond: 160000 samples are 10 s, which gives 10000 +
// 180000 ms.
bool vboxPlay(const std::vector<std::int16_t>& samples, bool wait, int box)
{
    QTemporaryFile file(QDir::tempPath() + "/vbox-samples-XXXXXX.raw");
    if (!file.open() || !writeSamples(file, samples))
        return false;
    QStringList arguments { "play-raw", file.fileName() };
    if (wait)
        arguments << "--wait";
    // The script's own wait gives up after the sound's length plus a minute; allow for that.
    const int timeoutMs = int(samples.size() / 16) + 180000;
    return runVbox(onBox(arguments, box), timeoutMs);
}

bool vboxFlush(int box)
{
    return runVbox(onBox({ "flush" }, box));
}

bool vboxUnplug(int box)
{
    return runVbox(onBox({ "unplug" }, box));
}

bool vboxReplug(int box)
{
    return runVbox(onBox({ "replug" }, box));
}

bool vboxAddBox(int box)
{
    // The number is the command's own argument here, so onBox and its --box option are not used.
    return runVbox({ "add-box", QString::number(box) });
}

bool vboxRestart()
{
    return runVbox({ "start" });
}

std::vector<std::int16_t> speechSamples(const QString& text)
{
    const QString cacheDir = QDir::tempPath() + "/station-speech";
    // The key covers the text alone. After a change to the espeak-ng or sox options, cached files
    // keep the old sound until they are deleted.
    const QByteArray key = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex();
    const QString cached = cacheDir + "/" + QString::fromLatin1(key) + ".raw";
    if (QFile::exists(cached))
        return readSamples(cached);

    QTemporaryDir work;
    if (!QDir().mkpath(cacheDir) || !work.isValid())
        return {};
    QFile textFile(work.filePath("text.txt"));
    if (!textFile.open(QIODevice::WriteOnly) || textFile.write(text.toUtf8()) < 0 || !textFile.flush())
        return {};
    textFile.close();
    const QString wav = work.filePath("speech.wav");
    const QString raw = work.filePath("speech.raw");
    // The -D option turns dithering off, so that converting the same wave file again adds no
    // random noise. The remaining options yield the format readSamples expects: headerless,
    // 16-bit, little-endian.
    if (!run("espeak-ng", { "-w", wav, "-f", textFile.fileName() }, 60000)
        || !run("sox",
            { "-D", wav, "-t", "raw", "-e", "signed-integer", "-b", "16", "-c", "1", "-r", "16000", "-L", raw }, 60000))
        return {};
    // Publish atomically: tests in other processes may ask for the same text.
    const QString staging
        = cacheDir + "/." + QString::fromLatin1(key) + "." + QString::number(QCoreApplication::applicationPid());
    // QFile::copy does not overwrite, so a leftover from an earlier process with the same id would
    // block it. Staging inside the cache folder keeps the rename on one file system, where it
    // replaces the target in one step.
    QFile::remove(staging);
    if (!QFile::copy(raw, staging)
        || std::rename(QFile::encodeName(staging).constData(), QFile::encodeName(cached).constData()) != 0) {
        // A failed publication costs only the cache entry: the converted file still exists in the
        // work folder and is read from there.
        QFile::remove(staging);
        return readSamples(raw);
    }
    return readSamples(cached);
}

std::vector<std::int16_t> silenceSamples(int ms)
{
    // 250 ms give 4000 zero samples; a negative length gives none.
    return std::vector<std::int16_t>(std::size_t(ms > 0 ? ms : 0) * 16, 0);
}

} // namespace testsupport
