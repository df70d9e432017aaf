#pragma once

#include <QLabel>
#include <QString>

// A one-line label that never asks for more room than it is given: a text too long for its
// width ends in "…", and then the whole text is its tooltip. Its size hint is what it is
// given (a fixed width, or the layout's), so a longer text never moves what is beside it.
//
// Threads: GUI thread only.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    void setFullText(const QString& text);
    QString fullText() const { return m_fullText; }
    // Whether the text shown is cut.
    bool isElided() const;

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showFitted();

    QString m_fullText;
};
