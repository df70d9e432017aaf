#include "levelmeter/SonaluxDlg.h"

#include "levelmeter/NSStaticHistogram.h"
#include "levelmeter/SampleLevel.h"
#include "levelmeter/WakePipe.h"
#include "platform/DeviceLookup.h"
#include "platform/MessageBoxService.h"
#include "platform/SingleInstance.h"
#include "platform/widgets/DialogUnits.h"
#include "recorder/common/VoxLevel.h"

#include <QAction>
#include <QComboBox>
#include <QDebug>
#include <QDialogButtonBox>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <new>
#include <optional>

namespace {

constexpr double kFullScale = 2800.0;
const QColor kBarColor(102, 140, 255);
const QColor kMarkColor(204, 0, 0);

// The dialog's size in dialog units; its controls span 21..303 by 19..164.
constexpr int kDialogWidthDlu = 320;
constexpr int kDialogHeightDlu = 175;

using platform::DialogUnits;

// The level face: its cell (ascent + descent) is 96 pixels, as the platform's font
// height means it; a pixel size in Qt is the smaller em height.
QFont levelFont()
{
    constexpr int kCellHeight = 96;
    QFont font(QStringLiteral("Arial"));
    font.setStyleHint(QFont::SansSerif);
    font.setWeight(QFont::Normal);
    font.setPixelSize(kCellHeight);
    const QFontMetrics metrics(font);
    const int cell = metrics.ascent() + metrics.descent();
    if (cell > 0 && cell != kCellHeight)
        font.setPixelSize(std::max(1, kCellHeight * kCellHeight / cell));
    return font;
}

} // namespace

CSonaluxDlg::CSonaluxDlg(platform::WaveInput& waveInput, QWidget* parent)
    : QDialog(parent)
    , m_waveInput(waveInput)
{
    // 8 points at 96 dpi, the size the dialog units were laid out for.
    QFont dialogFont = font();
    dialogFont.setPixelSize(11);
    setFont(dialogFont);
    const DialogUnits units(dialogFont);

    setWindowTitle(QStringLiteral("Sound Intensity Meter"));
    resize(units.x(kDialogWidthDlu), units.y(kDialogHeightDlu));

    m_wakeServer = new platform::SingleInstanceServer(sonaluxPipeName(), this);
    connect(m_wakeServer, &platform::SingleInstanceServer::messageReceived, this, &CSonaluxDlg::bringToFront);
    connect(m_wakeServer, &platform::SingleInstanceServer::readFailed, this,
        [] { platform::showMessageBox(QStringLiteral("服务器：读取数据失败!")); });
    // While that box is up later failures show none; they are still worth a trace.
    connect(m_wakeServer, &platform::SingleInstanceServer::readFailedAgain, this,
        [] { qWarning().noquote() << QStringLiteral("服务器：读取数据失败 again while its box is shown"); });
    // Failing to listen only means later starts are not redirected here.
    m_wakeServer->listen();

    // Window managers offer no system menu to extend; the dialog's own menu stands in.
    auto* about = new QAction(QStringLiteral("&About Sonalux..."), this);
    connect(about, &QAction::triggered, this, &CSonaluxDlg::showAbout);
    addAction(about);
    setContextMenuPolicy(Qt::ActionsContextMenu);
    Q_INIT_RESOURCE(sonalux);
    setWindowIcon(QIcon(QStringLiteral(":/sonalux/sonalux.xpm")));

    // Fixed positions, as in the template: resizing moves nothing.
    m_start = new QPushButton(QStringLiteral("Start"), this);
    m_start->setObjectName(QStringLiteral("start"));
    m_start->setGeometry(units.rect(21, 19, 76, 23));
    m_stop = new QPushButton(QStringLiteral("Stop"), this);
    m_stop->setObjectName(QStringLiteral("stop"));
    m_stop->setGeometry(units.rect(21, 53, 76, 23));
    m_level = new QLabel(QStringLiteral("0"), this);
    m_level->setObjectName(QStringLiteral("level"));
    m_level->setGeometry(units.rect(130, 20, 170, 50));
    m_level->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* rate = new QLabel(QStringLiteral("Average Sample Rate: 10 Hz"), this);
    rate->setObjectName(QStringLiteral("rate"));
    rate->setGeometry(units.rect(210, 156, 93, 8));
    m_histogram = new CNSStaticHistogram(this);
    m_histogram->setObjectName(QStringLiteral("histogram"));
    m_histogram->setGeometry(units.rect(25, 80, 274, 69));
    m_voxLabel = new QLabel(this);
    m_voxLabel->setObjectName(QStringLiteral("voxLevel"));
    m_voxLabel->setGeometry(units.rect(130, 70, 170, 9));
    QPalette markPalette = m_voxLabel->palette();
    markPalette.setColor(QPalette::WindowText, kMarkColor);
    m_voxLabel->setPalette(markPalette);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("status"));
    m_status->setGeometry(units.rect(21, 151, 185, 16));
    m_status->setWordWrap(true);
    // Above the buttons, shown only with several boxes.
    m_boxLabel = new QLabel(QStringLiteral("Box:"), this);
    m_boxLabel->setObjectName(QStringLiteral("boxLabel"));
    m_boxLabel->setGeometry(units.rect(21, 5, 18, 10));
    m_boxList = new QComboBox(this);
    m_boxList->setObjectName(QStringLiteral("boxList"));
    m_boxList->setGeometry(units.rect(40, 3, 100, 13));
    m_boxLabel->setBuddy(m_boxList);
    m_boxLabel->hide();
    m_boxList->hide();
    connect(m_boxList, &QComboBox::currentIndexChanged, this, &CSonaluxDlg::onBoxChosen);

    m_watchdog = new QTimer(this);
    connect(m_watchdog, &QTimer::timeout, this, &CSonaluxDlg::checkBuffersArrive);

    connect(m_start, &QPushButton::clicked, this, &CSonaluxDlg::startMeasuring);
    connect(m_stop, &QPushButton::clicked, this, &CSonaluxDlg::stopMeasuring);
    // Enter closes the dialog: no button is pressed by it.
    for (QPushButton* button : { m_start, m_stop }) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    m_stop->setEnabled(false);

    m_level->setFont(levelFont());

    m_histogram->SetLabelWidth(0);
    m_histogram->SetLabelCount(0);
    m_histogram->SetNewestAtLeft(false);
    m_histogram->SetFullScale(kFullScale);
    m_histogram->SetBarColor(kBarColor);
    m_histogram->SetMarkColor(kMarkColor);
    setVoxLevelFile(QStringLiteral("lang.ini"));
    refreshBoxes();
}

void CSonaluxDlg::setBoxes(const QString& first, const QHash<QString, QString>& names)
{
    m_firstBox = first;
    m_boxNames = names;
    // The box asked for is chosen afresh, whatever was chosen before.
    m_fillingBoxes = true;
    m_boxList->clear();
    m_fillingBoxes = false;
    refreshBoxes();
}

QString CSonaluxDlg::chosenBox() const
{
    return m_boxList->currentData().toString();
}

QList<platform::RecorderBox> CSonaluxDlg::refreshBoxes()
{
    const QList<platform::RecorderBox> boxes = platform::findRecorderBoxes(m_waveInput);
    const QString keep = m_boxList->count() > 0 ? chosenBox() : m_firstBox;
    m_fillingBoxes = true;
    m_boxList->clear();
    int chosen = 0;
    for (qsizetype i = 0; i < boxes.size(); ++i) {
        const QString& identity = boxes[i].identity;
        const QString name = m_boxNames.value(identity);
        m_boxList->addItem(name.isEmpty() ? QStringLiteral("Recorder box %1").arg(i + 1) : name, identity);
        m_boxList->setItemData(int(i), identity, Qt::ToolTipRole);
        if (identity == keep)
            chosen = int(i);
    }
    m_boxList->setCurrentIndex(boxes.isEmpty() ? -1 : chosen);
    m_fillingBoxes = false;
    // One box (or none) looks as the meter always did.
    const bool several = boxes.size() > 1;
    m_boxLabel->setVisible(several);
    m_boxList->setVisible(several);
    return boxes;
}

void CSonaluxDlg::onBoxChosen()
{
    if (m_fillingBoxes || !m_device)
        return;
    // Another box while measuring: measure that one from now on.
    stopMeasuring();
    startMeasuring();
}

QString CSonaluxDlg::statusText() const
{
    return m_status->text();
}

void CSonaluxDlg::showStatus(const QString& text)
{
    m_status->setText(text);
}

void CSonaluxDlg::setVoxLevelFile(const QString& path)
{
    // The station's own reading, so the mark is where the station starts recording.
    const VoxLevelReading reading = readVoxLevel(path);
    m_voxLevel = reading.level;
    m_histogram->SetMarkLevel(m_voxLevel);
    m_voxLabel->setText(QStringLiteral("Recording starts at %1").arg(m_voxLevel));
    m_voxLabel->setToolTip(reading.problem);
}

void CSonaluxDlg::setSilenceLimit(std::chrono::milliseconds limit)
{
    m_silenceLimit = std::max(limit, std::chrono::milliseconds(1));
    m_watchdog->setInterval(int(std::max<std::int64_t>(m_silenceLimit.count() / 4, 1)));
}

void CSonaluxDlg::checkBuffersArrive()
{
    if (!m_device) {
        m_watchdog->stop();
        return;
    }
    if (m_sinceLevel.elapsed() <= m_silenceLimit.count())
        return;
    // A box that is pulled out ends its stream without a word: buffers just stop coming.
    stopMeasuring();
    showStatus(QStringLiteral("The recorder box stopped sending sound (unplugged?). Press Start when it is back."));
}

CSonaluxDlg::~CSonaluxDlg()
{
    // No callback may reach a dialog that is gone.
    releaseDevice();
}

platform::WaveFormat CSonaluxDlg::captureFormat()
{
    platform::WaveFormat format;
    format.formatTag = 1;
    format.channels = 1;
    format.samplesPerSec = 22050;
    format.bitsPerSample = 16;
    format.blockAlign = 2;
    format.avgBytesPerSec = 44100;
    format.extraSize = 0;
    return format;
}

void CSonaluxDlg::startMeasuring()
{
    if (m_device)
        return;

    // The boxes as they are now: the one chosen, else the first.
    const QList<platform::RecorderBox> boxes = refreshBoxes();
    if (boxes.isEmpty()) {
        showStatus(QStringLiteral("No recorder box (\"USB Audio Device\") is connected."));
        return;
    }
    int index = boxes.first().index;
    for (const platform::RecorderBox& box : boxes) {
        if (box.identity == chosenBox())
            index = box.index;
    }

    const platform::WaveFormat format = captureFormat();
    // Only a refusal of the format stops here; any other answer is left to the opening.
    if (m_waveInput.queryFormat(index, format) == platform::WaveResult::BadFormat) {
        showStatus(QStringLiteral("The recorder box does not offer 22050 Hz 16-bit mono sound."));
        return;
    }

    std::unique_ptr<platform::WaveInDevice> device;
    const platform::WaveResult opened = m_waveInput.open(index, format, &CSonaluxDlg::waveInProc, this, &device);
    if (opened != platform::WaveResult::Ok || !device) {
        showStatus(QStringLiteral("The recorder box cannot be opened: %1").arg(platform::waveResultText(opened)));
        return;
    }
    {
        std::lock_guard lock(m_requeueMutex);
        m_stopping = false;
        m_device = std::move(device);
    }

    for (int i = 0; i < kBufferCount; ++i) {
        m_blocks[i].reset(new (std::nothrow) char[kBufferBytes]());
        platform::WaveBuffer& buffer = m_buffers[i];
        buffer = platform::WaveBuffer {};
        if (!m_blocks[i]) {
            releaseDevice();
            return;
        }
        buffer.data = m_blocks[i].get();
        buffer.length = kBufferBytes;
        buffer.user = static_cast<std::uintptr_t>(i);
        if (m_device->prepare(&buffer) != platform::WaveResult::Ok
            || m_device->addBuffer(&buffer) != platform::WaveResult::Ok) {
            releaseDevice();
            showStatus(QStringLiteral("The recorder box could not be started."));
            return;
        }
    }
    if (m_device->start() != platform::WaveResult::Ok) {
        releaseDevice();
        showStatus(QStringLiteral("The recorder box could not be started."));
        return;
    }

    showStatus(QString());
    m_sinceLevel.start();
    setSilenceLimit(m_silenceLimit);
    m_watchdog->start();
    m_start->setEnabled(false);
    m_stop->setEnabled(true);
}

void CSonaluxDlg::stopMeasuring()
{
    if (!m_device)
        return;
    m_watchdog->stop();
    releaseDevice();
    m_start->setEnabled(true);
    m_stop->setEnabled(false);
}

void CSonaluxDlg::releaseDevice()
{
    if (!m_device)
        return;
    {
        // Once set, no returning buffer is queued again; a callback already inside
        // addBuffer finishes before the device is stopped.
        std::lock_guard lock(m_requeueMutex);
        m_stopping = true;
    }
    m_device->stop();
    m_device->reset();
    for (auto& buffer : m_buffers) {
        if (buffer.data)
            m_device->unprepare(&buffer);
    }
    // close() waits for a callback still running, so the blocks are unused after it.
    m_device->close();
    {
        std::lock_guard lock(m_requeueMutex);
        m_device.reset();
    }
    for (int i = 0; i < kBufferCount; ++i) {
        m_buffers[i] = platform::WaveBuffer {};
        m_blocks[i].reset();
    }
}

void CSonaluxDlg::waveInProc(void* instance, platform::WaveBuffer* buffer)
{
    auto* self = static_cast<CSonaluxDlg*>(instance);
    try {
        if (!buffer || !buffer->done)
            return;
        if (buffer->bytesRecorded / 2 >= 1) {
            const int level = meanAbsoluteLevel(buffer->data, buffer->bytesRecorded);
            QMetaObject::invokeMethod(
                self, [self, level] { self->showLevel(level); }, Qt::QueuedConnection);
        }
        std::lock_guard lock(self->m_requeueMutex);
        if (!self->m_stopping && self->m_device)
            self->m_device->addBuffer(buffer);
    } catch (...) {
        // Nothing may escape into the audio layer; a lost value or buffer is all it costs.
    }
}

void CSonaluxDlg::showLevel(int level)
{
    m_sinceLevel.start();
    m_level->setText(QString::asprintf("%d", level));
    m_histogram->AddValue(static_cast<double>(level));
}

void CSonaluxDlg::done(int result)
{
    stopMeasuring();
    QDialog::done(result);
}

void CSonaluxDlg::keyPressEvent(QKeyEvent* event)
{
    // Enter closes the dialog as Escape does, wherever the focus is; a button is pressed
    // with Space or the mouse.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CSonaluxDlg::bringToFront()
{
    // A minimised window stays minimised; it only comes to the front.
    raise();
    activateWindow();
}

void CSonaluxDlg::showAbout()
{
    QDialog about(this);
    about.setWindowTitle(QStringLiteral("About Sonalux"));
    auto* layout = new QGridLayout(&about);
    auto* icon = new QLabel(&about);
    icon->setPixmap(windowIcon().pixmap(32, 32));
    layout->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
    layout->addWidget(new QLabel(QStringLiteral("Sonalux"), &about), 0, 1);
    layout->addWidget(new QLabel(QStringLiteral("Sound Intensity Meter"), &about), 1, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &about);
    connect(buttons, &QDialogButtonBox::accepted, &about, &QDialog::accept);
    layout->addWidget(buttons, 2, 0, 1, 2);
    about.exec();
}
