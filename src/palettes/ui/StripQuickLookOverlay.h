#pragma once

#include <QWidget>

class AnimatedClipBrowserView;
class QLabel;
class QPlainTextEdit;
class QToolButton;

// The strip's quick look: a dimmed backdrop with a card showing the clip's picture or its
// whole text (selectable, scrolling) and its title. A click on the backdrop closes it.
class StripQuickLookOverlay final : public QWidget {
    Q_OBJECT
public:
    StripQuickLookOverlay(AnimatedClipBrowserView& view, QWidget* parent);

    // Follows the view: shown while it asks for quick look, filled with its clip.
    void refresh();
    QWidget* card() const { return m_card; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void fill();
    void placeCard();

    AnimatedClipBrowserView& m_view;
    QWidget* m_card = nullptr;
    QToolButton* m_close = nullptr;
    QLabel* m_picture = nullptr;
    QPlainTextEdit* m_text = nullptr;
    QLabel* m_title = nullptr;
    void const* m_filledWith = nullptr;
};
