#include "recorder/views/ClockLabel.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QStyleOption>
#include <QTextDocument>

ClockLabel::ClockLabel(QWidget* parent)
    : QLabel(parent)
{
    // Opaque: a repaint of this label alone needs nothing painted beneath it.
    setAutoFillBackground(true);
}

void ClockLabel::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        m_font = QRawFont();
        m_glyphs.clear();
    }
    QLabel::changeEvent(event);
}

bool ClockLabel::drawsItself() const
{
    const bool plain = textFormat() == Qt::PlainText || (textFormat() == Qt::AutoText && !Qt::mightBeRichText(text()));
    return plain && !text().isEmpty() && frameWidth() == 0 && margin() == 0 && indent() <= 0 && !wordWrap()
        && alignment() == (Qt::AlignLeft | Qt::AlignVCenter) && pixmap().isNull();
}

bool ClockLabel::layOut(const QString& text)
{
    if (!m_font.isValid()) {
        m_font = QRawFont::fromFont(font());
        const QFontMetricsF metrics(font());
        m_ascent = metrics.ascent();
        m_lineHeight = metrics.height();
    }
    if (!m_font.isValid())
        return false;
    m_indexes.clear();
    m_positions.clear();
    qreal x = 0;
    for (const QChar c : text) {
        auto found = m_glyphs.constFind(c.unicode());
        if (found == m_glyphs.constEnd()) {
            const QList<std::uint32_t> index = m_font.glyphIndexesForString(QString(c));
            if (index.size() != 1 || index.first() == 0)
                return false;
            const QList<QPointF> advance = m_font.advancesForGlyphIndexes(index);
            found = m_glyphs.insert(c.unicode(), { index.first(), advance.isEmpty() ? 0 : advance.first().x() });
        }
        m_indexes.push_back(found->index);
        m_positions.emplace_back(x, 0);
        x += found->advance;
    }
    return true;
}

void ClockLabel::paintEvent(QPaintEvent* event)
{
    if (!drawsItself() || !layOut(text())) {
        QLabel::paintEvent(event);
        return;
    }
    QGlyphRun run;
    run.setRawFont(m_font);
    run.setRawData(m_indexes.data(), m_positions.data(), int(m_indexes.size()));
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    painter.setPen(QPen(option.palette.brush(foregroundRole()), 1));
    // Where a label puts one line of left-aligned, vertically centred text: its baseline.
    const QRectF area = contentsRect();
    const qreal top = area.top() + (area.height() - m_lineHeight) / 2;
    painter.drawGlyphRun(QPointF(area.left(), top + m_ascent), run);
}
