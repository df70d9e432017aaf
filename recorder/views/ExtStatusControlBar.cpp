/*
 * Lays out and paints a row of panes, and keeps the attached controls placed over them. Panes are
 * stored by position, while controls and tooltips refer to them by identifier, so commandToIndex
 * links the two each time and an inserted pane does not upset them. paneRect works out every
 * position afresh from the widths and styles; painting, tooltips and control placement all rely on
 * it. Whatever changes a width, a style or the set of panes therefore calls layoutControls and
 * then repaints.
 */
#include "recorder/views/ExtStatusControlBar.h"

#include "recorder/views/CapsLockWatch.h"

#include <QGuiApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>
#include <qdrawutil.h>

#include <algorithm>

namespace {

constexpr int kGap = 2; // between neighbouring panes

QString capsText()
{
    return QStringLiteral("CAP");
}

} // namespace

CExtStatusControlBar::CExtStatusControlBar(QWidget* parent)
    : QStatusBar(parent)
{
    // Fly-by help and other passing messages show in the first pane.
    connect(this, &QStatusBar::messageChanged, this, [this] { update(); });
    // The watch has to exist from the start, because capsLockText and refreshCapsLock use m_caps
    // without a null test.
    watchCapsLock(new CapsLockWatch(this));
}

// Replaces the watch and takes the new one over. Deleting the old one also ends its connection to
// the bar.
void CExtStatusControlBar::watchCapsLock(CapsLockWatch* watch)
{
    delete m_caps;
    m_caps = watch;
    connect(m_caps, &CapsLockWatch::changed, this, [this] {
        // Looked up at each change, since the indicator may have moved or gone since the
        // connection was made.
        const int index = commandToIndex(kIndicatorCaps);
        if (index >= 0)
            update(paneRect(index));
    });
    update();
}

QString CExtStatusControlBar::capsLockText() const
{
    return m_caps->isOn() ? capsText() : QString();
}

void CExtStatusControlBar::setCapsLockSource(CapsLockSource source)
{
    watchCapsLock(new CapsLockWatch(std::move(source), QGuiApplication::platformName() == QLatin1String("xcb"), this));
}

void CExtStatusControlBar::refreshCapsLock()
{
    m_caps->refresh();
}

void CExtStatusControlBar::showEvent(QShowEvent* event)
{
    QStatusBar::showEvent(event);
    // Shown again from the tray: the key may have been pressed anywhere meanwhile.
    refreshCapsLock();
}

CExtStatusControlBar::~CExtStatusControlBar()
{
    for (Attached& attached : m_controls) {
        // The QPointer has become null if the control was destroyed elsewhere.
        if (!attached.control)
            continue;
        attached.control->hide();
        // Deleting a child takes it off its parent's list, so the base destructor does not delete
        // it a second time.
        if (attached.destroyWithBar)
            delete attached.control.data();
    }
}

void CExtStatusControlBar::setIndicators(const QList<int>& ids)
{
    // Texts, styles and widths go with the old panes. Attached controls and tooltips stay, and
    // apply again to any new pane with the same identifier.
    m_panes.clear();
    for (int id : ids) {
        Pane pane;
        pane.id = id;
        if (id == kIndicatorCaps)
            pane.width = fontMetrics().horizontalAdvance(capsText());
        m_panes.append(pane);
    }
    layoutControls();
    update();
}

bool CExtStatusControlBar::InsertPane(int id, int index)
{
    // An index equal to the pane count is allowed and appends. Identifiers have to be unique
    // because commandToIndex returns the first match.
    if (index < 0 || index > m_panes.size() || commandToIndex(id) >= 0)
        return false;
    Pane pane;
    pane.id = id;
    m_panes.insert(index, pane);
    // Sets each control's enabled state from its pane's style, replacing what EnablePaneControl
    // may have set.
    for (const Attached& attached : m_controls) {
        const int at = commandToIndex(attached.id);
        if (attached.control && at >= 0)
            attached.control->setEnabled(!(m_panes[at].style & kPaneDisabled));
    }
    layoutControls();
    update();
    return true;
}

void CExtStatusControlBar::ResizePane(int index, int width)
{
    if (index < 0 || index >= m_panes.size())
        return;
    // The width is that of the contents; paneRect adds the edges.
    m_panes[index].width = std::max(width, 0);
    layoutControls();
    update();
}

bool CExtStatusControlBar::AttachPaneControl(QWidget* control, int id)
{
    if (!control || commandToIndex(id) < 0)
        return false;
    // A control attached before is moved to the new identifier instead of being listed twice,
    // which would place it twice and delete it twice.
    auto known = std::find_if(m_controls.begin(), m_controls.end(),
        [control](const Attached& attached) { return attached.control == control; });
    if (known != m_controls.end())
        known->id = id;
    else
        m_controls.append(Attached { control, id, true });
    // Changing the parent hides a widget; layoutControls shows it again.
    if (control->parentWidget() != this)
        control->setParent(this);
    layoutControls();
    return true;
}

void CExtStatusControlBar::EnablePaneControl(int index, bool enable)
{
    if (index < 0 || index >= m_panes.size())
        return;
    for (const Attached& attached : m_controls) {
        if (attached.control && attached.id == m_panes[index].id)
            attached.control->setEnabled(enable);
    }
}

std::optional<CExtStatusControlBar::Pane> CExtStatusControlBar::ReadPane(int index) const
{
    if (index < 0 || index >= m_panes.size())
        return std::nullopt;
    return m_panes[index];
}

int CExtStatusControlBar::commandToIndex(int id) const
{
    for (int i = 0; i < m_panes.size(); ++i) {
        if (m_panes[i].id == id)
            return i;
    }
    return -1;
}

void CExtStatusControlBar::setPaneText(int index, const QString& text)
{
    if (index < 0 || index >= m_panes.size() || m_panes[index].text == text)
        return;
    m_panes[index].text = text;
    update(paneRect(index));
}

void CExtStatusControlBar::setPaneStyle(int index, unsigned style)
{
    if (index < 0 || index >= m_panes.size())
        return;
    m_panes[index].style = style;
    // The stretch bit changes the width of other panes too, so the whole bar is laid out and
    // painted again.
    layoutControls();
    update();
}

int CExtStatusControlBar::gripWidth() const
{
    return isSizeGripEnabled() ? style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this) : 0;
}

// Adds up the panes to the left of the index. In a bar 400 wide without a grip, fixed panes of 50
// and 30 and then a stretching one take 54 + 34 + 2 gaps of 2 = 92. The second pane starts at 56,
// and the last starts at 92 and ends before 398.
QRect CExtStatusControlBar::paneRect(int index) const
{
    if (index < 0 || index >= m_panes.size())
        return {};
    const int right = width() - gripWidth();
    // Stretching panes share what the fixed ones leave.
    int fixed = 0;
    int stretching = 0;
    for (const Pane& pane : m_panes) {
        if (pane.style & kPaneStretch)
            ++stretching;
        else
            fixed += pane.width + 2 * kEdge;
    }
    fixed += kGap * int(m_panes.size() - 1);
    // Held at 0 when the fixed panes alone are wider than the bar.
    const int share = stretching ? std::max(right - fixed, 0) / stretching : 0;

    int left = 0;
    for (int i = 0; i < index; ++i)
        left += ((m_panes[i].style & kPaneStretch) ? share : m_panes[i].width + 2 * kEdge) + kGap;
    const Pane& pane = m_panes[index];
    int paneRight = left + ((pane.style & kPaneStretch) ? share : pane.width + 2 * kEdge);
    if (index == m_panes.size() - 1) {
        // The last pane: a stretching one reaches the bar's edge (short of the grip).
        paneRight = (pane.style & kPaneStretch) ? width() - (kEdge + gripWidth()) : left + 3 * kEdge + pane.width;
    }
    // QRect's corner points are inclusive, hence the 1 taken off.
    return QRect(QPoint(left, 0), QPoint(paneRight - 1, height() - 1));
}

void CExtStatusControlBar::layoutControls()
{
    for (const Attached& attached : m_controls) {
        const int index = commandToIndex(attached.id);
        if (!attached.control || index < 0)
            continue;
        QRect rect = paneRect(index);
        // In a bar 24 high a control gets 22 pixels over a borderless pane and 20 over one with
        // borders.
        if (m_panes[index].style & kPaneNoBorders)
            rect.adjust(kEdge, 1, -kEdge, -1);
        else
            rect.adjust(kEdge, kEdge, -kEdge, -kEdge);
        attached.control->setGeometry(rect);
        attached.control->show();
        attached.control->update();
    }
}

// Draws everything itself without calling QStatusBar's painting, so a passing message has to be
// put into the first pane here.
void CExtStatusControlBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    for (int i = 0; i < m_panes.size(); ++i) {
        const Pane& pane = m_panes[i];
        const QRect rect = paneRect(i);
        // The panel is sunken unless the pane has the pop-out style.
        if (!(pane.style & kPaneNoBorders))
            qDrawShadePanel(&painter, rect, palette(), !(pane.style & kPanePopOut), 1);
        // A disabled pane keeps its border but shows no text.
        if (pane.style & kPaneDisabled)
            continue;
        QString text = pane.text;
        // The message goes before the pane's own text, even if the first pane is the caps
        // indicator.
        if (i == 0 && !currentMessage().isEmpty())
            text = currentMessage();
        else if (pane.id == kIndicatorCaps)
            text = capsLockText();
        const QRect inside = rect.adjusted(kEdge, 0, -kEdge, 0);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(inside, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
            fontMetrics().elidedText(text, Qt::ElideRight, inside.width()));
    }
}

void CExtStatusControlBar::setPaneToolTip(int index, const QString& tip)
{
    if (index < 0 || index >= m_panes.size())
        return;
    // Kept by identifier, so the tip stays with its pane when another is inserted before it.
    m_paneTips.insert(m_panes[index].id, tip);
}

bool CExtStatusControlBar::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        // A pane's text cut short by its width: the whole text where the pointer rests.
        const auto* help = static_cast<QHelpEvent*>(event);
        for (int i = 0; i < m_panes.size(); ++i) {
            // The same inner area to which paintEvent cuts the text, so the width test below
            // agrees with what is seen.
            const QRect inside = paneRect(i).adjusted(kEdge, 0, -kEdge, 0);
            if (!inside.contains(help->pos()))
                continue;
            const QString& text = m_panes[i].text;
            const QString tip = m_paneTips.value(m_panes[i].id);
            if (!tip.isEmpty()) {
                QToolTip::showText(help->globalPos(), tip, this, inside);
                return true;
            }
            if (!text.isEmpty() && fontMetrics().horizontalAdvance(text) > inside.width()) {
                QToolTip::showText(help->globalPos(), text.trimmed(), this, inside);
                return true;
            }
            break;
        }
        // Nothing to say here: a tip still showing from another pane is taken away.
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    return QStatusBar::event(event);
}

void CExtStatusControlBar::resizeEvent(QResizeEvent* event)
{
    QStatusBar::resizeEvent(event);
    // A new bar width changes the share of the stretching panes, and the controls have to follow.
    layoutControls();
}
