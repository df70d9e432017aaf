/*
 * Draws a button entirely by hand and follows the pointer itself. The setters and event handlers
 * store state, drop the captured background where it no longer fits, and ask for a repaint;
 * paintEvent then works out the look from hover, press, check and focus. It paints background,
 * border, icon and text in that order, and the text takes its left edge from the rectangle the
 * icon was drawn in.
 */
#include "recorder/views/CButtonST.h"

#include "recorder/views/ParentBackground.h"

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <qdrawutil.h>

namespace {

constexpr int kMargin = 3;
constexpr int kPressOffset = 1;

} // namespace

CButtonST::CButtonST(QWidget* parent)
    : QAbstractButton(parent)
{
    // Without tracking, moves arrive only while a mouse button is held, and mouseMoveEvent could
    // not light the button up again after a lost focus had cleared the hover.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover, false); // hover is tracked here, not by the style
}

CButtonST::~CButtonST() = default;

// The unpremultiplied ARGB32 format lets the colours be scaled without regard to alpha. 200
// becomes 150, and 255 becomes 191 (191.25 truncated). The input is not touched, since scanLine
// detaches the copy.
QImage CButtonST::DarkerIcon(const QImage& in)
{
    if (in.isNull())
        return {};
    QImage out = in.convertToFormat(QImage::Format_ARGB32);
    if (out.isNull())
        return {};
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb pixel = line[x];
            const int r = qRed(pixel);
            const int g = qGreen(pixel);
            const int b = qBlue(pixel);
            if (r == 0 && g == 0 && b == 0)
                continue;
            const auto darker = [](int c) { return static_cast<int>(c - c * 0.25); };
            line[x] = qRgba(darker(r), darker(g), darker(b), qAlpha(pixel));
        }
    }
    return out;
}

void CButtonST::SetIcons(const QImage& in, OutIcon out)
{
    // With OutIcon::None the second image is null, and currentIcon then falls back to the in icon
    // in every state.
    SetIcons(in, out == OutIcon::Darker ? DarkerIcon(in) : QImage());
    // A darker icon that could not be made clears both, as a failed icon does.
    if (out == OutIcon::Darker && m_outIcon.isNull())
        m_inIcon = QImage();
}

// A null in icon drops the out icon too, so an out icon never stands alone. The size hint depends
// on the in icon, hence updateGeometry besides the repaint.
void CButtonST::SetIcons(const QImage& in, const QImage& out)
{
    m_inIcon = in.isNull() ? QImage() : in.convertToFormat(QImage::Format_ARGB32);
    m_outIcon = in.isNull() || out.isNull() ? QImage() : out.convertToFormat(QImage::Format_ARGB32);
    updateGeometry();
    update();
}

void CButtonST::SetDrawBorder(bool draw)
{
    m_drawBorder = draw;
    update();
}

void CButtonST::SetTransparentBackground(bool on)
{
    m_transparent = on;
    // A copy taken earlier may be out of date; the next paint captures a new one if the mode is
    // on.
    m_background = QPixmap();
    // Every pixel is painted from the copy, so nothing beneath needs repainting.
    setAttribute(Qt::WA_OpaquePaintEvent, on);
    update();
}

// With activate false the tool tip is taken away, but the text is still stored.
void CButtonST::SetTipText(const QString& text, bool activate)
{
    m_tipText = text;
    setToolTip(activate ? text : QString());
}

void CButtonST::SetCheckBox(bool on)
{
    setCheckable(on);
    update();
}

void CButtonST::SetColor(ColorRole role, const QColor& color)
{
    m_colors[static_cast<std::size_t>(role)] = color;
    update();
}

// The role's value is the index into m_colors, so a further role needs a larger array as well as a
// case here. The text roles leave the switch for the shared return at the end.
QColor CButtonST::color(ColorRole role) const
{
    if (const auto& set = m_colors[static_cast<std::size_t>(role)])
        return *set;
    switch (role) {
    case ColorRole::BackIn:
    case ColorRole::BackOut:
    case ColorRole::BackFocus:
        return palette().color(QPalette::Button);
    case ColorRole::TextIn:
    case ColorRole::TextOut:
    case ColorRole::TextFocus:
        break;
    }
    return palette().color(QPalette::ButtonText);
}

// A check box keeps the pressed look for as long as it is checked, not just while the mouse holds
// it down.
bool CButtonST::isPressedLook() const
{
    return isDown() || (isCheckable() && isChecked());
}

// A plain button shows the out icon while it is neither hovered nor pressed. A check box ignores
// the pointer: out icon when it does not look pressed, in icon when it does. The reference is to a
// member, so the next SetIcons changes what it refers to.
const QImage& CButtonST::currentIcon() const
{
    const bool pressed = isPressedLook();
    const bool away = isCheckable() ? !pressed : !(m_hovered || pressed);
    return !m_outIcon.isNull() && away ? m_outIcon : m_inIcon;
}

// A 16x16 icon alone gives 23x23: a margin of 3 on both sides and 1 pixel for the pressed shift.
// With a text of 40x13 the width is 16 + 3 + 40 + 7 = 66. The mnemonic flag matches drawText, so a
// marking ampersand takes no room.
QSize CButtonST::sizeHint() const
{
    QSize size = m_inIcon.isNull() ? QSize(0, 0) : m_inIcon.size();
    if (!text().isEmpty()) {
        const QSize textSize = fontMetrics().size(Qt::TextShowMnemonic, text());
        size.rwidth() += (size.width() > 0 ? kMargin : 0) + textSize.width();
        size.setHeight(std::max(size.height(), textSize.height()));
    }
    return size + QSize(2 * kMargin + kPressOffset, 2 * kMargin + kPressOffset);
}

void CButtonST::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const bool pressed = isPressedLook();
    const QRect area = rect();
    drawBackground(p, area);
    drawBorder(p, area, pressed);
    const QRect iconRect = drawIcon(p, area, pressed);
    // QRect::right() is the last pixel inside, hence the + 1: an icon at 3 that is 16 wide ends at
    // 18 and the text area starts at 22. A pressed icon's rectangle is already shifted, so the
    // text area starts 1 pixel further right as well.
    const int textLeft = iconRect.isNull() ? area.left() : iconRect.right() + 1 + kMargin;
    drawText(p, area, textLeft, pressed);
    // Flat buttons too: one reached with Tab must show that it has the keyboard.
    if (hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = rect().adjusted(3, 3, -3, -3);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &p, this);
    }
}

void CButtonST::drawBackground(QPainter& p, const QRect& area)
{
    if (m_transparent) {
        // Captured once and kept until a move, a resize or SetTransparentBackground drops it. The
        // Back colours are not used in this mode.
        if (m_background.isNull())
            m_background = views::captureParentBackground(*this);
        p.drawPixmap(0, 0, m_background);
        return;
    }
    // Pointer or press comes before focus; drawText picks its colour in the same order, so text
    // and background belong to the same state.
    const ColorRole role = m_hovered || isPressedLook() ? ColorRole::BackIn
        : hasFocus()                                    ? ColorRole::BackFocus
                                                        : ColorRole::BackOut;
    p.fillRect(area, color(role));
}

void CButtonST::drawBorder(QPainter& p, const QRect& area, bool pressed)
{
    // Flat: a border only where one is drawn at all, sunk while pressed, raised under the pointer.
    if (!m_drawBorder)
        return;
    if (pressed)
        qDrawShadeRect(&p, area, palette(), true);
    else if (m_hovered)
        qDrawShadeRect(&p, area, palette(), false);
}

QRect CButtonST::drawIcon(QPainter& p, const QRect& area, bool pressed)
{
    const QImage& image = currentIcon();
    if (image.isNull())
        return {};
    QPixmap pixmap = QPixmap::fromImage(image);
    if (!isEnabled()) {
        QStyleOption option;
        option.initFrom(this);
        pixmap = style()->generatedIconPixmap(QIcon::Disabled, pixmap, &option);
    }
    QRect target(QPoint(), image.size());
    // Centred when alone; beside a text it stands at the left margin, and a 16-pixel icon in a
    // height of 23 starts 3 pixels down.
    if (text().isEmpty())
        target.moveCenter(area.center());
    else
        target.moveTopLeft(QPoint(area.left() + kMargin, area.top() + (area.height() - image.height()) / 2));
    // A check box does not shift: it would otherwise stay displaced for as long as it is checked.
    if (pressed && !isCheckable())
        target.translate(kPressOffset, kPressOffset);
    p.drawPixmap(target.topLeft(), pixmap);
    return target;
}

void CButtonST::drawText(QPainter& p, const QRect& area, int textLeft, bool pressed)
{
    if (text().isEmpty())
        return;
    QRect textRect(QPoint(textLeft, area.top()), area.bottomRight());
    const int flags = Qt::AlignCenter | Qt::TextWordWrap | Qt::TextShowMnemonic;
    // Disabled text looks engraved: a light copy one pixel down and right, then the dark text over
    // it. The other order would put the light copy on top.
    if (!isEnabled()) {
        p.setPen(palette().color(QPalette::Light));
        p.drawText(textRect.translated(1, 1), flags, text());
        p.setPen(palette().color(QPalette::Dark));
        p.drawText(textRect, flags, text());
        return;
    }
    const ColorRole role = m_hovered || pressed ? ColorRole::TextIn
        : hasFocus()                            ? ColorRole::TextFocus
                                                : ColorRole::TextOut;
    p.setPen(color(role));
    p.drawText(textRect, flags, text());
}

// The early return matters because mouseMoveEvent calls this for every move; only a real change
// costs a repaint.
void CButtonST::setHovered(bool hovered)
{
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    update();
}

void CButtonST::enterEvent(QEnterEvent* event)
{
    // A drag that started elsewhere does not light the button up.
    if (!(QApplication::mouseButtons() & Qt::LeftButton) || m_hovered)
        setHovered(true);
    QAbstractButton::enterEvent(event);
}

void CButtonST::leaveEvent(QEvent* event)
{
    setHovered(false);
    QAbstractButton::leaveEvent(event);
}

// Lights the button up when the pointer is already inside and no enter event will come, as after a
// lost focus. With the left button held, a dark button stays dark. Moves outside arrive too while
// the mouse is grabbed, hence the check against rect().
void CButtonST::mouseMoveEvent(QMouseEvent* event)
{
    if (rect().contains(event->position().toPoint()) && (!(event->buttons() & Qt::LeftButton) || m_hovered))
        setHovered(true);
    QAbstractButton::mouseMoveEvent(event);
}

void CButtonST::focusOutEvent(QFocusEvent* event)
{
    setHovered(false);
    QAbstractButton::focusOutEvent(event);
}

// Hover ends as soon as the window stops being active or the button is disabled, without waiting
// for the pointer to leave.
void CButtonST::changeEvent(QEvent* event)
{
    if ((event->type() == QEvent::ActivationChange && !isActiveWindow())
        || (event->type() == QEvent::EnabledChange && !isEnabled()))
        setHovered(false);
    QAbstractButton::changeEvent(event);
}

void CButtonST::moveEvent(QMoveEvent* event)
{
    // The copy belongs to the old place.
    m_background = QPixmap();
    QAbstractButton::moveEvent(event);
}

void CButtonST::resizeEvent(QResizeEvent* event)
{
    // The copy has the old size; the next paint makes a new one.
    m_background = QPixmap();
    QAbstractButton::resizeEvent(event);
}
