#pragma once

#include <QSplitter>

// A splitter whose bars stay where the program puts them: they cannot be dragged and
// show no sizing cursor. Sizes are set with setSizes().
//
// Threads: GUI thread only.
class CSplitterWndEx : public QSplitter {
    Q_OBJECT
public:
    explicit CSplitterWndEx(Qt::Orientation orientation, QWidget* parent = nullptr);

    bool isLocked() const { return m_locked; }

protected:
    QSplitterHandle* createHandle() override;

private:
    const bool m_locked = true;
};
