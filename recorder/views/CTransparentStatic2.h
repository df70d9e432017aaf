#pragma once

#include <QLabel>
#include <QPixmap>

// A text label drawn over a copy of its parent's background, in a colour the owner
// chooses. Every paint starts from the copy, so a shorter new text never shows the
// remains of a longer old one.
//
// Threads: GUI thread only.
class CTransparentStatic2 : public QLabel {
    Q_OBJECT
public:
    explicit CTransparentStatic2(QWidget* parent = nullptr);
    explicit CTransparentStatic2(const QString& text, QWidget* parent = nullptr);
    ~CTransparentStatic2() override;

    void SetTextColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QPixmap m_background; // the parent's pixels beneath, captured on first paint
};
