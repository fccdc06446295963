#pragma once

#include <array>

#include <QHash>
#include <QImage>
#include <QUuid>
#include <QWidget>

class ClipBarViewModel;
class QPainter;

// Draws the clip bar from its view-model (background, title, flip button, tiles) and
// turns it in 3-D while it flips; forwards the pointer and clicks.
class ClipBarView final : public QWidget {
    Q_OBJECT
public:
    ClipBarView(ClipBarViewModel& model, QWidget* parent = nullptr);

    // Without a compositor nothing behind the bar shows through: it is drawn opaque.
    void setCompositing(bool compositing) { m_compositing = compositing; }
    // The bar as it looks now, into any painter of the view's size (also offscreen).
    void paintBar(QPainter& painter, double devicePixelRatio);
    // Whether the last frame filtered a tile on the fly: the frames that follow scale it
    // smoothly, one tile a frame, and a bar at rest needs none once all are.
    bool owesSmoothScales() const { return m_tilesFiltered > 0; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void leaveEvent(QEvent*) override;
    bool event(QEvent*) override;

private:
    void paintFace(QPainter& painter, double devicePixelRatio);
    void paintTiles(QPainter& painter, double devicePixelRatio);

    // Draws the snapshot at the tile's size in whole device pixels; false when it was
    // filtered on the fly rather than copied from a picture of that size.
    bool drawSnapshot(QPainter& painter, QImage const& snapshot, QUuid const& id, QPointF origin, int pixels);
    // Everything but the tiles, which changes only with the look, the size or the title.
    QImage const& background(double devicePixelRatio);

    struct Scaled {
        qint64 source = 0;
        // The picture at the last two sizes it kept, the latest first: a tile the pointer
        // passed comes back to its resting size already scaled.
        std::array<QImage, 2> images;
        // The size the tile had last frame.
        int asked = 0;
        // The picture at half its side: smaller tiles scale from it, at a quarter of the work.
        QImage half;
        quint64 frame = 0;
    };
    struct Background {
        QImage image;
        QString key;
    };
    ClipBarViewModel& m_model;
    bool m_compositing = false;
    QHash<QUuid, Scaled> m_scaled;
    quint64 m_frame = 0;
    // Tiles scaled smoothly this frame; the rest of a moving row is filtered on the fly.
    int m_smoothScalesLeft = 0;
    bool m_rowMoved = false;
    int m_tilesFiltered = 0;
    Background m_background;
};
