#include "recorder/views/NSListBox.h"

#include <QPalette>

CNSListBox::CNSListBox(QWidget* parent)
    : QListWidget(parent)
{
    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::white);
    setPalette(colours);
    viewport()->setAutoFillBackground(true);
}
