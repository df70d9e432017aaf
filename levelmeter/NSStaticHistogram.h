#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <array>
#include <vector>

// A scrolling history of values drawn as 2-pixel bars a 3-pixel step apart, the newest
// at one edge. The ring has one slot per pixel of the primary screen's width, fixed at
// construction, so adding a value allocates nothing. Every setting that changes the
// layout, and every value, repaints the control at once.
// Thread rules: GUI thread only.
class CNSStaticHistogram : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxLabels = 10;

    explicit CNSStaticHistogram(QWidget* parent = nullptr);
    ~CNSStaticHistogram() override;

    void SetLabelWidth(int pixels);
    void SetLabelCount(int count); // 0 to 10
    void SetNewestAtLeft(bool newestAtLeft);
    void SetFullScale(double value); // the value drawn at full height; 0 draws no bars
    void SetBarColor(const QColor& color); // shows at the next paint
    void SetLabelText(int index, const QString& text); // index 0 to 9; shows at the next paint
    void AddValue(double value);
    // A dotted line at the height this value reaches, drawn in the gaps between the bars so
    // no bar is hidden; 0 or less draws none. Repaints at once.
    void SetMarkLevel(double value);
    void SetMarkColor(const QColor& color); // shows at the next paint
    double markLevel() const { return m_markLevel; }
    // The pixel row of the mark in the control, or -1 without one.
    int markRow() const;

    int capacity() const { return m_capacity; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void layoutChanged();
    int barHeight(double value, int usableHeight) const;

    std::array<QString, kMaxLabels> m_labels;
    QColor m_barColor;
    QColor m_emptyColor;
    bool m_valid = false;
    int m_labelCount = 0;
    int m_labelWidth = 0;
    int m_newestIndex = 0;
    double m_fullScale = 100.0;
    std::vector<double> m_history;
    int m_capacity = 0;
    bool m_labelsOnLeft = true;
    bool m_eraseNeeded = false;
    bool m_newestAtLeft = true;
    double m_markLevel = 0.0;
    QColor m_markColor { 204, 0, 0 };
};
