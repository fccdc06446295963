#pragma once

#include "browsers/ClipPreview.h"

#include <QWidget>

#include <functional>

class ClipboardItem;
class DeferredRelease;
class QBoxLayout;
class QPlainTextEdit;

// The preview at the top of a clip drawer: a rounded, shadowed card with the clip's picture
// fitted in, its text in a selectable fixed-width block, or its title. A click that selects
// nothing is the card's press.
class ClipDrawerPreviewCard final : public QWidget {
public:
    static constexpr int cornerRadius = 16;
    static constexpr int inset = 12;
    // The card takes what the drawer offers up to 360 points; meant to be at least 180, it
    // yields down to this in a drawer too short for that, which keeps its window's height.
    static constexpr int smallestHeight = 60;
    static constexpr int maximumCardHeight = 360;
    // Room left around the card for its shadow (radius 10, 4 down).
    static constexpr int shadowMargin = 10;
    // Text is handed to the block this much at a time, as the reader nears its end.
    static constexpr qsizetype textChunk = 16 * 1024;

    ClipDrawerPreviewCard(ClipboardItem const* clip, double textMagnification, QWidget* parent = nullptr);
    ~ClipDrawerPreviewCard() override;

    std::function<void()> onPressed;

    // Puts `next` where `shown` stands in the layout (at `index` when nothing is shown yet)
    // and lets the old card go: hidden at once, destroyed once none of its handlers can run.
    static void swap(QBoxLayout& layout, ClipDrawerPreviewCard*& shown, ClipDrawerPreviewCard* next, int index, DeferredRelease& replaced);

    ClipPreview const& preview() const { return m_preview; }
    // A large picture is decoded on a worker; the card shows it when it is ready, or the
    // clip's text or title when it does not decode.
    bool isDecoding() const { return m_decoding; }
    QPlainTextEdit* textBlock() const { return m_text; }
    // How much of the text the block holds so far.
    qsizetype textShown() const { return m_shown; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QRectF cardRect() const;
    QRectF contentRect() const;
    void decodeOnWorker(std::vector<QByteArray> candidates);
    void pictureDecoded(QImage picture);
    void makeTextBlock(double textMagnification);
    void showMoreText();
    void paintShadow(QPainter& painter, QRectF const& card) const;
    void paintTitle(QPainter& painter, QRectF const& area) const;

    ClipboardItem const* m_clip;
    double m_textMagnification;
    ClipPreview m_preview;
    bool m_decoding = false;
    QPlainTextEdit* m_text = nullptr;
    qsizetype m_shown = 0;
};
