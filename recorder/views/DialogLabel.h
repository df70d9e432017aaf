#pragma once

#include <QLabel>
#include <QRect>
#include <QString>

// A named static text at a fixed place in a dialog laid out in dialog units (tests find
// it by name). GUI thread.
inline QLabel* addDialogLabel(
    QWidget* parent, const char* name, const QString& text, const QRect& rect, Qt::Alignment alignment)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setAlignment(alignment);
    label->setGeometry(rect);
    return label;
}
