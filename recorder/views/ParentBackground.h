#pragma once

#include <QPixmap>

class QWidget;

namespace views {

// The parent's own background (its fill and its paint, not its other children) beneath
// the child, as a pixmap of the child's size. Controls that show the parent through
// themselves keep this copy and paint it first, so a new text or thumb position always
// starts from a clean background.
// Threads: GUI thread only.
QPixmap captureParentBackground(const QWidget& child);

} // namespace views
