#pragma once

#include <QHash>
#include <QImage>
#include <QLabel>
#include <QPointF>
#include <QRawFont>

#include <cstdint>
#include <vector>

// A label for a text that changes every second (a clock), cheap to repaint: it fills its own
// background, so the panel behind it is not painted again, and draws its one line from glyphs
// and advances looked up once per character instead of laying the text out anew each time.
// Only the last two characters change from one second to the next: the rest of the line is
// kept drawn on the label's background in an image, copied each time, and drawn anew when it
// changes (once a minute). A label set up otherwise (a frame, a margin, rich text, another
// alignment, a background that is no plain colour) or a character the font lacks is painted
// as any label.
// Threads: GUI thread only.
class ClockLabel : public QLabel {
    Q_OBJECT
public:
    explicit ClockLabel(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Glyph {
        std::uint32_t index = 0;
        qreal advance = 0;
    };
    bool drawsItself() const;
    // The text's glyphs and their places along the line into m_indexes and m_positions; false
    // when the font has no glyph for one of its characters.
    bool layOut(const QString& text);
    // The line's glyphs but the last few on the background, as the label paints them onto
    // target; false when it cannot be kept for that target (then everything is drawn).
    bool keepLead(const QPaintDevice* target, const QPointF& baseline, int lead);

    // How many of the line's last glyphs are drawn at each paint.
    static constexpr int kChangingGlyphs = 2;

    QRawFont m_font; // invalid until first needed after a change of font
    qreal m_ascent = 0;
    qreal m_lineHeight = 0;
    QHash<char16_t, Glyph> m_glyphs;
    std::vector<std::uint32_t> m_indexes;
    std::vector<QPointF> m_positions;
    // The lead drawn last: its image, and what it shows.
    QImage m_lead;
    std::vector<std::uint32_t> m_leadIndexes;
    QPointF m_leadBaseline;
    QRgb m_leadBackground = 0;
    QRgb m_leadPen = 0;
};
