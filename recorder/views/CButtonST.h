#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QImage>
#include <QPixmap>

#include <array>
#include <optional>

// An icon button drawn by itself: flat, optionally borderless, optionally showing its
// parent's background through itself, with a second ("out") icon shown while the
// pointer is away. As a check box its checked state picks the icon instead.
//
// Threads: GUI thread only.
class CButtonST : public QAbstractButton {
    Q_OBJECT
public:
    // What is shown while the pointer is away (and the button is not pressed).
    enum class OutIcon { None, Darker };
    // The six colours of the three drawing states; unset ones follow the palette.
    enum class ColorRole { BackIn, TextIn, BackOut, TextOut, BackFocus, TextFocus };

    explicit CButtonST(QWidget* parent = nullptr);
    ~CButtonST() override;

    // None: the in icon in every state. Darker: the out icon is derived from the in icon.
    // A null in icon (or one that cannot be darkened) leaves the button without images.
    void SetIcons(const QImage& in, OutIcon out);
    void SetIcons(const QImage& in, const QImage& out);
    void SetDrawBorder(bool draw);
    void SetTransparentBackground(bool on = true);
    void SetTipText(const QString& text, bool activate = true);
    void SetCheckBox(bool on);
    void SetColor(ColorRole role, const QColor& color);

    // Every non-black pixel's red, green and blue become c - c * 0.25, truncated;
    // black pixels and the alpha channel stay as they are.
    static QImage DarkerIcon(const QImage& in);

    bool isHovered() const { return m_hovered; }
    bool hasOutIcon() const { return !m_outIcon.isNull(); }
    // The image a paint would draw now (before the disabled or pressed treatment).
    const QImage& currentIcon() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool isPressedLook() const;
    QColor color(ColorRole role) const;
    void setHovered(bool hovered);
    void drawBackground(QPainter& p, const QRect& area);
    void drawBorder(QPainter& p, const QRect& area, bool pressed);
    QRect drawIcon(QPainter& p, const QRect& area, bool pressed);
    void drawText(QPainter& p, const QRect& area, int textLeft, bool pressed);

    QImage m_inIcon;
    QImage m_outIcon;
    QPixmap m_background; // the parent's pixels beneath, captured on first paint
    std::array<std::optional<QColor>, 6> m_colors;
    QString m_tipText;
    bool m_drawBorder = true;
    bool m_transparent = false;
    bool m_hovered = false;
};
