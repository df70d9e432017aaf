#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QRect>
#include <QWidget>

namespace platform {

// Dialog layouts are given in dialog units: a quarter of the dialog font's average
// letter width across, an eighth of its height down.
class DialogUnits {
public:
    explicit DialogUnits(const QFont& font)
    {
        const QFontMetricsF metrics(font);
        m_x = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 52.0;
        m_y = metrics.height();
    }

    int x(int units) const { return qRound(units * m_x / 4.0); }
    int y(int units) const { return qRound(units * m_y / 8.0); }
    QRect rect(int left, int top, int width, int height) const { return QRect(x(left), y(top), x(width), y(height)); }

    // 8 points at 96 dpi, the size the layouts were made for; sets it on the dialog
    // and returns the units it gives.
    static DialogUnits applyDialogFont(QWidget& dialog)
    {
        QFont font = dialog.font();
        font.setPixelSize(11);
        dialog.setFont(font);
        return DialogUnits(font);
    }

private:
    double m_x = 6.0;
    double m_y = 13.0;
};

} // namespace platform
