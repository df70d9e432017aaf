/*
 * Builds the playback bar's child widgets, wires their signals to the bar's slots and places them
 * from one table of template positions in dialog units. Creation and placement meet only through
 * object names: buildControls gives each child the name its table entry carries, and
 * layoutControls looks the child up by that name. Sizes follow the font, so the size hints and the
 * layout convert the same unit constants at the time they are called. A bar narrower than the
 * table shortens the slider and then the memo field.
 */
#include "recorder/views/CFormPlayback.h"

#include "platform/widgets/DialogUnits.h"
#include "recorder/common/LangTable.h"
#include "recorder/views/CButtonST.h"
#include "recorder/views/CMySliderControl.h"
#include "recorder/views/CTransparentStatic2.h"
#include "recorder/views/PlaybackArt.h"

#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

// The bar's controls, made and placed after its dialog template.

namespace {

// The template's 663 units, the start time's label after the identifier and the mark of
// whether the recording is unchanged at the end.
constexpr int kStartTimeDlu = 76;
constexpr int kIntegrityDlu = 52;
// 663 + 76 + 52 = 791 units. Both size hints and the shortfall in layoutControls start from this
// sum, so a control added to the table needs its width added here too.
constexpr int kWidthDlu = 663 + kStartTimeDlu + kIntegrityDlu;
constexpr int kHeightDlu = 28;
const QColor kLabelText(0xFF, 0xFF, 0xFF);

using platform::DialogUnits;

// Where the template puts each control, in dialog units.
struct TemplateControl {
    // The object name to look up; not always a number, see "startTime" and "integrityMark".
    const char* number;
    int left;
    int top;
    int width;
    int height;
};

// The two controls that can shrink have names of their own, because minimumSizeHint and
// layoutControls need their edges and widths apart from the table.
constexpr TemplateControl kSlider { "1050", 72, 7, 190, 14 };
constexpr TemplateControl kMemo { "1078", 520 + kStartTimeDlu, 7, 76, 14 };
constexpr int kNarrowestSliderDlu = 50;
constexpr int kNarrowestMemoDlu = 40;

// What stands right of the start time adds kStartTimeDlu to its left edge: the position label sits
// at 364 + 76 = 440. Shifts are decided by the left edge and not by the order of the entries.
constexpr TemplateControl kTemplate[] = {
    { "1033", 4, 4, 20, 20 },
    { "1049", 26, 4, 20, 20 },
    { "1034", 48, 4, 20, 20 },
    kSlider,
    { "1082", 266, 9, 60, 10 },
    { "1083", 330, 9, 32, 10 },
    { "startTime", 364, 9, kStartTimeDlu - 2, 10 },
    { "1051", 364 + kStartTimeDlu, 9, 30, 10 },
    { "1080", 395 + kStartTimeDlu, 9, 5, 10 },
    { "1081", 401 + kStartTimeDlu, 9, 30, 10 },
    { "1077", 436 + kStartTimeDlu, 6, 50, 16 },
    { "1091", 488 + kStartTimeDlu, 9, 30, 10 },
    kMemo,
    { "1079", 598 + kStartTimeDlu, 7, 30, 14 },
    { "1129", 630 + kStartTimeDlu, 5, 16, 18 },
    { "1130", 646 + kStartTimeDlu, 5, 16, 18 },
    { "integrityMark", 664 + kStartTimeDlu, 8, kIntegrityDlu - 2, 12 },
};

// Returns the pointer with its own type, so a control can be made, named and assigned in one
// expression.
template <typename T> T* named(T* control, const char* number)
{
    control->setObjectName(QString::fromLatin1(number));
    return control;
}

CTransparentStatic2* makeLabel(
    QWidget* parent, const char* number, const QString& text, Qt::Alignment horizontal = Qt::AlignLeft)
{
    auto* label = named(new CTransparentStatic2(text, parent), number);
    label->setAlignment(horizontal | Qt::AlignVCenter);
    label->SetTextColor(kLabelText);
    return label;
}

CButtonST* makeIconButton(
    QWidget* parent, const char* number, views::PlaybackIcon icon, CButtonST::OutIcon out, const QString& tip)
{
    auto* button = named(new CButtonST(parent), number);
    button->SetIcons(views::playbackIcon(icon), out);
    button->SetDrawBorder(false);
    button->SetTransparentBackground();
    button->SetTipText(tip);
    // Reached with Tab, pressed with Space; a click leaves the focus where it was.
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

} // namespace

QSize CFormPlayback::sizeHint() const
{
    const DialogUnits units(font());
    return { units.x(kWidthDlu), units.y(kHeightDlu) };
}

// Both shrinkable controls at their narrowest: 791 - (190 - 50) - (76 - 40) = 615 units. The
// height of 0 lets a layout make the row lower than the template, which layoutControls answers by
// scaling.
QSize CFormPlayback::minimumSizeHint() const
{
    const DialogUnits units(font());
    const int narrowest = kWidthDlu - (kSlider.width - kNarrowestSliderDlu) - (kMemo.width - kNarrowestMemoDlu);
    return { units.x(narrowest), 0 };
}

// Each run makes a new set of children and connections, so it is meant to run once per bar. The
// bar is the parent of them all and deletes them.
void CFormPlayback::buildControls()
{
    using views::PlaybackIcon;
    using Out = CButtonST::OutIcon;

    m_play = makeIconButton(this, "1033", PlaybackIcon::Play, Out::Darker, QStringLiteral("Play"));
    m_pause = makeIconButton(this, "1049", PlaybackIcon::Pause, Out::Darker, QStringLiteral("Pause"));
    m_stop = makeIconButton(this, "1034", PlaybackIcon::Stop, Out::Darker, QStringLiteral("Stop"));

    m_slider = named(new CMySliderControl(this), "1050");
    // With an empty range the thumb has nowhere to go, and the slider paints no marked spans.
    m_slider->setRange(0, 0);
    m_slider->setEnabled(false);

    m_listTitle = makeLabel(this, "1082", {}, Qt::AlignRight);
    m_recordId = makeLabel(this, "1083", {});
    m_startTime = makeLabel(this, "startTime", {});
    // Position is right-aligned and length left-aligned, so both keep close to the slash between
    // them.
    m_position = makeLabel(this, "1051", QStringLiteral("00:00"), Qt::AlignRight);
    makeLabel(this, "1080", QStringLiteral("/"), Qt::AlignHCenter);
    m_length = makeLabel(this, "1081", QStringLiteral("00:00"));

    m_mark = named(new CButtonST(this), "1077");
    m_mark->SetCheckBox(true);
    m_mark->SetIcons(views::playbackIcon(PlaybackIcon::Marked), views::playbackIcon(PlaybackIcon::Unmarked));
    m_mark->SetDrawBorder(false);
    m_mark->SetTransparentBackground();
    for (auto role : { CButtonST::ColorRole::TextIn, CButtonST::ColorRole::TextOut, CButtonST::ColorRole::TextFocus })
        m_mark->SetColor(role, kLabelText);
    m_mark->setText(GetLangText(QStringLiteral("PLAY_MARK")));
    m_mark->setEnabled(false);
    m_mark->setFocusPolicy(Qt::TabFocus);

    makeLabel(this, "1091", GetLangText(QStringLiteral("PLAY_MEMO")));
    m_memo = named(new QLineEdit(this), "1078");
    m_storeMemo = named(new QPushButton(GetLangText(QStringLiteral("PLAY_MEMO_BTN")), this), "1079");
    m_storeMemo->setEnabled(false);

    // No member is needed for these two: the connections below and the lookup by name in
    // layoutControls are their only uses here.
    auto* saveAs
        = makeIconButton(this, "1129", PlaybackIcon::SaveAs, Out::None, GetLangText(QStringLiteral("PLAY_SAVEAS")));
    auto* openFolder = makeIconButton(
        this, "1130", PlaybackIcon::OpenFolder, Out::None, GetLangText(QStringLiteral("PLAY_OPENFOLDER")));
    m_integrity = named(new QLabel(this), "integrityMark");
    m_integrity->setAlignment(Qt::AlignCenter);

    connect(m_play, &CButtonST::clicked, this, &CFormPlayback::PlaySelected);
    connect(m_pause, &CButtonST::clicked, this, &CFormPlayback::PausePlayback);
    connect(m_stop, &CButtonST::clicked, this, &CFormPlayback::StopPlayback);
    // A seek happens once, when the choice ends; while the thumb moves only the position text
    // follows.
    connect(m_slider, &CMySliderControl::thumbReleased, this, &CFormPlayback::SeekPlayback);
    connect(m_slider, &CMySliderControl::thumbMoved, this, &CFormPlayback::showPositionText);
    connect(m_mark, &CButtonST::clicked, this, &CFormPlayback::onMarkClicked);
    connect(m_storeMemo, &QPushButton::clicked, this, &CFormPlayback::SaveMemo);
    connect(m_memo, &QLineEdit::returnPressed, this, &CFormPlayback::SaveMemo);
    connect(saveAs, &CButtonST::clicked, this, &CFormPlayback::SaveRecordingAs);
    connect(openFolder, &CButtonST::clicked, this, &CFormPlayback::OpenRecordingFolder);
    // Must come after all the controls are made and named, since a name not found is passed over
    // silently.
    layoutControls();
}

void CFormPlayback::layoutControls()
{
    const DialogUnits u(font());
    // Narrower than the template: the slider gives up width first, then the memo, and
    // everything to their right moves left by as much, so every control stays in view.
    int shortfall = std::max(0, u.x(kWidthDlu) - width());
    // If a unit were 2 pixels wide, the full bar would take 1582. At 1282 it is 300 short: the
    // slider gives its limit of 380 - 100 = 280 and the memo the other 20. What exceeds both
    // limits is not made up for.
    const int sliderCut = std::min(shortfall, u.x(kSlider.width) - u.x(kNarrowestSliderDlu));
    shortfall -= sliderCut;
    const int memoCut = std::clamp(shortfall, 0, u.x(kMemo.width) - u.x(kNarrowestMemoDlu));
    // A height of 0 counts as full scale, so a bar without a height yet does not flatten its
    // controls.
    const double yScale = height() > 0 ? std::min(1.0, double(height()) / u.y(kHeightDlu)) : 1.0;

    for (const TemplateControl& control : kTemplate) {
        QWidget* widget = findChild<QWidget*>(QString::fromLatin1(control.number), Qt::FindDirectChildrenOnly);
        if (!widget)
            continue;
        QRect where = u.rect(control.left, control.top, control.width, control.height);
        // setTop moves only the top edge and so changes the height, which is why the height is set
        // after it, from the template's value. At a scale of 0.75 a top of 8 becomes 6 and a
        // height of 40 becomes 30.
        if (yScale < 1.0) {
            // A row lower than the template: the controls shrink to it instead of being cut.
            where.setTop(int(where.top() * yScale));
            where.setHeight(std::max(1, int(u.y(control.height) * yScale)));
        }
        // Holds from 72 + 190 = 262 units on, the memo included; the next test holds from 596 + 76
        // = 672, so the controls there move by both cuts.
        if (control.left >= kSlider.left + kSlider.width)
            where.translate(-sliderCut, 0);
        if (control.left >= kMemo.left + kMemo.width)
            where.translate(-memoCut, 0);
        if (qstrcmp(control.number, kSlider.number) == 0)
            where.setWidth(where.width() - sliderCut);
        if (qstrcmp(control.number, kMemo.number) == 0)
            where.setWidth(where.width() - memoCut);
        // An unmoved control gets no move or resize event, so the slider and the labels keep their
        // background copies.
        if (widget->geometry() != where)
            widget->setGeometry(where);
    }
}
