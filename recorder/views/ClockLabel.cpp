/*
 * Paints a single line of text from glyph indexes and advances cached per character, and hands the
 * paint to QLabel whenever the label or its text does not suit that path. A paint runs
 * drawsItself, then layOut, which fills m_indexes and m_positions, then keepLead, which reads
 * those two vectors and so must come after it. The font, the glyph cache and the lead image live
 * on between paints, and changeEvent drops whichever of them a change makes stale.
 */
#include "recorder/views/ClockLabel.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPaintEngine>
#include <QPainter>
#include <QStyleOption>
#include <QTextDocument>

#include <algorithm>

ClockLabel::ClockLabel(QWidget* parent)
    : QLabel(parent)
{
    // Opaque: a repaint of this label alone needs nothing painted beneath it.
    setAutoFillBackground(true);
}

void ClockLabel::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        // An invalid m_font makes layOut fetch the font and its metrics again. The glyph indexes
        // mean something in one font alone, so they go with it.
        m_font = QRawFont();
        m_glyphs.clear();
    }
    // A new palette changes colours but no glyph, so it costs the lead image and leaves the glyph
    // cache in place.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange
        || event->type() == QEvent::PaletteChange)
        m_lead = QImage();
    QLabel::changeEvent(event);
}

bool ClockLabel::drawsItself() const
{
    const bool plain = textFormat() == Qt::PlainText || (textFormat() == Qt::AutoText && !Qt::mightBeRichText(text()));
    // A negative indent is QLabel's default, and without a frame it works out as no indent, so the
    // text starts at the left edge as paintEvent assumes.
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
    // Clearing keeps the vectors' capacity, so a line of the same length needs no new allocation.
    m_indexes.clear();
    m_positions.clear();
    qreal x = 0;
    for (const QChar c : text) {
        auto found = m_glyphs.constFind(c.unicode());
        if (found == m_glyphs.constEnd()) {
            const QList<std::uint32_t> index = m_font.glyphIndexesForString(QString(c));
            // Glyph 0 is the font's missing glyph. Returning here leaves the vectors partly
            // filled, but paintEvent then falls back to QLabel and does not read them.
            if (index.size() != 1 || index.first() == 0)
                return false;
            const QList<QPointF> advance = m_font.advancesForGlyphIndexes(index);
            found = m_glyphs.insert(c.unicode(), { index.first(), advance.isEmpty() ? 0 : advance.first().x() });
        }
        m_indexes.push_back(found->index);
        // Each glyph sits at the sum of the advances before it: advances of 7, 7 and 4 give the
        // places 0, 7 and 14.
        m_positions.emplace_back(x, 0);
        x += found->advance;
    }
    return true;
}

bool ClockLabel::keepLead(const QPaintDevice* target, const QPointF& baseline, int lead)
{
    // Only where the label's pixels are an image's (a window's backing store, a grab) and its
    // background a plain opaque colour, so a copy of the image is what painting would give.
    if (!target || target->devType() != QInternal::Image)
        return false;
    // The cast holds because devType has just said that the target is an image.
    const QImage& image = *static_cast<const QImage*>(target);
    const QBrush background = palette().brush(backgroundRole());
    if (background.style() != Qt::SolidPattern || background.color().alpha() != 255)
        return false;
    QStyleOption option;
    option.initFrom(this);
    const QBrush pen = option.palette.brush(foregroundRole());
    if (pen.style() != Qt::SolidPattern)
        return false;
    const qreal ratio = image.devicePixelRatio();
    const QSize pixels = size() * ratio;
    // The image is reused while all it was drawn from is unchanged. The count is compared before
    // std::equal, which reads that many entries of m_indexes. Positions need no comparison: the
    // same glyphs in the same font have the same advances.
    const bool same = !m_lead.isNull() && m_lead.format() == image.format() && m_lead.size() == pixels
        && m_lead.devicePixelRatio() == ratio && m_leadBaseline == baseline
        && m_leadBackground == background.color().rgba() && m_leadPen == pen.color().rgba()
        && m_leadIndexes.size() == std::size_t(lead)
        && std::equal(m_leadIndexes.begin(), m_leadIndexes.end(), m_indexes.begin());
    if (same)
        return true;
    m_lead = QImage(pixels, image.format());
    if (m_lead.isNull())
        return false;
    m_lead.setDevicePixelRatio(ratio);
    m_lead.fill(background.color());
    QGlyphRun run;
    run.setRawFont(m_font);
    run.setRawData(m_indexes.data(), m_positions.data(), lead);
    QPainter painter(&m_lead);
    painter.setPen(QPen(pen, 1));
    painter.drawGlyphRun(baseline, run);
    painter.end();
    // What the image shows is noted once it is drawn. Had its creation failed, m_lead would be
    // null and the next paint would try again.
    m_leadIndexes.assign(m_indexes.begin(), m_indexes.begin() + lead);
    m_leadBaseline = baseline;
    m_leadBackground = background.color().rgba();
    m_leadPen = pen.color().rgba();
    return true;
}

void ClockLabel::paintEvent(QPaintEvent* event)
{
    if (!drawsItself() || !layOut(text())) {
        QLabel::paintEvent(event);
        return;
    }
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    painter.setPen(QPen(option.palette.brush(foregroundRole()), 1));
    // Where a label puts one line of left-aligned, vertically centred text: its baseline.
    const QRectF area = contentsRect();
    const qreal top = area.top() + (area.height() - m_lineHeight) / 2;
    // With an area 20 high, a line height of 14 and an ascent of 11, the line starts at 3 and the
    // baseline lies at 14.
    const QPointF baseline(area.left(), top + m_ascent);
    const int count = int(m_indexes.size());
    int from = 0;
    // A copy stands for what is beneath the label and the lead's glyphs only while the painter
    // places it pixel on pixel.
    const int lead = count - kChangingGlyphs;
    // For "12:34:56" the lead is the six glyphs of "12:34:" and "56" is drawn at each paint. A
    // text of two characters or fewer has no lead.
    if (lead > 0 && painter.deviceTransform().type() <= QTransform::TxTranslate
        && keepLead(painter.paintEngine() ? painter.paintEngine()->paintDevice() : nullptr, baseline, lead)) {
        painter.drawImage(QPointF(0, 0), m_lead);
        from = lead;
    }
    QGlyphRun run;
    run.setRawFont(m_font);
    // The run refers to the vectors without copying them, so they must not change before it is
    // drawn. The last glyphs keep their places counted from the start of the line, so the baseline
    // is the same with or without the lead image.
    run.setRawData(m_indexes.data() + from, m_positions.data() + from, count - from);
    painter.drawGlyphRun(baseline, run);
}
