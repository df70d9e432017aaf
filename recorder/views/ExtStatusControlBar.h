#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QStatusBar>
#include <QString>

#include <functional>
#include <optional>

class CapsLockWatch;

// A status bar made of panes (identifier, style, width in pixels, text) that can carry
// controls of its own: a control attached to a pane is kept over that pane whenever the
// bar or its panes change, and is destroyed with the bar. The caps-lock indicator pane says
// "CAP" while Caps Lock is on, as a CapsLockWatch keeps it (and read again when the bar shows).
//
// Threads: GUI thread only.
class CExtStatusControlBar : public QStatusBar {
    Q_OBJECT
public:
    // Pane style bits.
    static constexpr unsigned kPaneNoBorders = 0x00000100;
    static constexpr unsigned kPanePopOut = 0x00000200;
    static constexpr unsigned kPaneDisabled = 0x04000000;
    static constexpr unsigned kPaneStretch = 0x08000000;
    // The caps-lock indicator's identifier.
    static constexpr int kIndicatorCaps = 0xE001;
    // The edge around a pane's contents, in pixels.
    static constexpr int kEdge = 2;

    struct Pane {
        int id = 0;
        unsigned style = 0;
        int width = 0;
        QString text;
    };

    explicit CExtStatusControlBar(QWidget* parent = nullptr);
    ~CExtStatusControlBar() override;

    // Replaces all panes by these identifiers; the caps indicator gets its text's width.
    void setIndicators(const QList<int>& ids);

    // False when the index is beyond the pane count or the identifier is taken; else a
    // pane with style 0, width 0 and no text at the index.
    bool InsertPane(int id, int index);
    // Ignored for an index out of range.
    void ResizePane(int index, int width);
    // False when no pane has the identifier; the bar owns the control from then on.
    bool AttachPaneControl(QWidget* control, int id);
    // Enables the control attached to the pane at the index, if any.
    void EnablePaneControl(int index, bool enable);
    // Nothing for an index out of range.
    std::optional<Pane> ReadPane(int index) const;

    int paneCount() const { return int(m_panes.size()); }
    // -1 when no pane has the identifier.
    int commandToIndex(int id) const;
    void setPaneText(int index, const QString& text);
    // What the pane's tooltip says (empty: its text, when its width cuts it).
    void setPaneToolTip(int index, const QString& tip);
    void setPaneStyle(int index, unsigned style);
    // Where the pane lies in the bar, edges included.
    QRect paneRect(int index) const;

    // What the caps-lock pane shows: "CAP" while on, nothing while off or unknown.
    QString capsLockText() const;
    // Where the state comes from; the keyboard's indicator unless a test says otherwise.
    using CapsLockSource = std::function<std::optional<bool>()>;
    void setCapsLockSource(CapsLockSource source);
    // Looks at the state now (the bar also does so when shown, and follows the keys).
    void refreshCapsLock();

protected:
    // A pane whose text its width cuts shows the whole text as its tooltip.
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct Attached {
        QPointer<QWidget> control;
        int id = 0;
        bool destroyWithBar = true;
    };

    int gripWidth() const;
    void layoutControls();
    void watchCapsLock(CapsLockWatch* watch);

    QList<Pane> m_panes;
    QHash<int, QString> m_paneTips; // by pane identifier
    QList<Attached> m_controls;
    CapsLockWatch* m_caps = nullptr;
};
