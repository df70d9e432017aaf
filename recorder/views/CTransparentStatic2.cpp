/*
 * Draws label text over a cached copy of the parent's background, taken at the first paint and
 * dropped on each move or resize, so that the next paint takes a new one.
 */
#include "recorder/views/CTransparentStatic2.h"

#include "recorder/views/ParentBackground.h"

#include <QPainter>

CTransparentStatic2::CTransparentStatic2(QWidget* parent)
    : CTransparentStatic2(QString(), parent)
{
}

CTransparentStatic2::CTransparentStatic2(const QString& text, QWidget* parent)
    : QLabel(text, parent)
{
    setAutoFillBackground(false);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CTransparentStatic2::~CTransparentStatic2() = default;

void CTransparentStatic2::SetTextColor(const QColor& color)
{
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, color);
    setPalette(pal);
}

void CTransparentStatic2::paintEvent(QPaintEvent* event)
{
    if (m_background.isNull())
        m_background = views::captureParentBackground(*this);
    {
        // The block ends this painter before QLabel opens its own; a widget can have only one
        // active painter at a time.
        QPainter p(this);
        p.drawPixmap(0, 0, m_background);
    }
    QLabel::paintEvent(event);
}

void CTransparentStatic2::moveEvent(QMoveEvent* event)
{
    // The copy belongs to the old place.
    m_background = QPixmap();
    QLabel::moveEvent(event);
}

void CTransparentStatic2::resizeEvent(QResizeEvent* event)
{
    m_background = QPixmap();
    QLabel::resizeEvent(event);
}
