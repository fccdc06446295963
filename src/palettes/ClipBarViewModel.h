#pragma once

#include "model/ClipboardItem.h"
#include "palettes/ClipBarKeyboardBridge.h"
#include "palettes/OrluneClipBarEngine.h"
#include "palettes/OrluneClipBarMode.h"
#include "platform/Published.h"

#include <QColor>
#include <QHash>
#include <QUuid>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ClipSet;
class ClipboardStore;
class PreferencesManager;
class Scheduler;

// The clip bar's state and decisions: which list it shows, the layout engine it feeds
// with the pointer every frame, the 3-D flip between history and archive, and what a
// click does. The painted view only draws it.
class ClipBarViewModel {
public:
    using Clips = std::vector<std::shared_ptr<ClipboardItem>>;

    static constexpr double barHeight = 200;
    static constexpr double clipVisualPadding = 5;
    static constexpr double snapshotSide = 180;
    static constexpr double flipDuration = 0.5;
    static constexpr double flipSwitchDelay = 0.25;

    // One tile as the view draws it: its square in view points (origin top-left).
    struct Tile {
        int index = 0;
        std::shared_ptr<ClipboardItem> clip;
        QRectF rect;
        bool focused = false;
        std::optional<int> badge;
    };

    // The settings the bar reads, brought into ranges it can draw: a clip size of 0 or
    // less, or a colour or opacity out of range, must not reach the layout or the paint.
    struct Look {
        double clipSize = 80;
        double clipMagnification = 1.5;
        double alpha = 1;
        double textMagnification = 1;
        QColor barColor;
        QColor focusColor;
    };

    ClipBarViewModel(ClipboardStore& store, PreferencesManager& prefs, Scheduler& scheduler, OrluneClipBarMode mode,
        QString title, ClipBarKeyboardBridge& keyboardBridge);
    ~ClipBarViewModel();
    ClipBarViewModel(ClipBarViewModel const&) = delete;
    ClipBarViewModel& operator=(ClipBarViewModel const&) = delete;

    std::function<void(std::shared_ptr<ClipboardItem> const&)> onPaste;
    std::function<void()> onFlip;

    // The bar's size in view points (the panel's width, 200 high).
    void setSize(QSizeF size) { m_size = size; }
    QSizeF size() const { return m_size; }

    OrluneClipBarMode displayMode() const { return m_displayMode; }
    // Degrees around the vertical axis at the scheduler's now: 0 shows the history, 180 the archive.
    double flipRotation() const;
    double flipContentScaleX() const { return m_flipContentScaleX; }
    bool isFlipping() const;
    std::shared_ptr<OrluneClipBarEngine> const& engine() const { return m_engine; }
    std::optional<OrluneClipBarEngine::Point> mousePosition() const { return m_mousePosition; }

    Clips const& orderedClips();
    static bool archiveClipOrder(ClipboardItem const& a, ClipboardItem const& b);
    QString barTitle() const;
    std::optional<int> archiveBadgeNumber(ClipboardItem const& clip) const;
    // The badge of every clip of an archive, by clip id; no two clips share a number.
    static QHash<QUuid, int> archiveBadgeNumbers(Clips const& archiveClips);
    static double magnifiedSideFor(double clipSize, double clipMagnification);
    // How the palettes read the stored sizes: stray values fall back or are clamped; a
    // magnification above 10 is a side in points, kept as such.
    static double clipSizeSetting(double stored);
    static double clipMagnificationSetting(double stored);
    Look look() const;
    QColor titleColor() const;
    QString flipButtonHelp() const;

    void syncEngine();
    void configureEngine(int count);
    // The first show: configures the engine and hands it to the keyboard bridge.
    void prepareEngine();
    void replaceEngine();
    // The pointer in the tile row's own coordinates (top-left origin, mirrored on the back
    // face by the turn); none when it left the bar.
    void updateHover(std::optional<QPointF> location);
    // The same from a point as it lies on screen in the view.
    void updateHoverAt(std::optional<QPointF> viewPoint);
    void flipBar();
    void finishFlip(bool toArchive);
    // Brings the engine up to date now and focuses the leftmost tile of the face shown.
    void focusLeftmostTileNow();

    // One display frame.
    void tick() { syncEngine(); }
    std::vector<Tile> tiles();
    QRectF flipButtonRect() const;
    // A click at a point of the view: a tile pastes its clip, the button flips the bar.
    void click(QPointF viewPoint);

private:
    struct EngineInitState {
        QSizeF size {0, 0};
        int count = -1;
        double clipSize = 80;
        double clipMagnification = 90;
    };

    void invalidateClips() { m_clipsValid = false; }
    Clips computeOrderedClips() const;
    std::shared_ptr<ClipSet> activeClipSet() const;

    ClipboardStore& m_store;
    PreferencesManager& m_prefs;
    Scheduler& m_scheduler;
    QString m_title;
    ClipBarKeyboardBridge& m_keyboardBridge;
    OrluneClipBarMode m_displayMode;
    double m_flipFrom = 0;
    double m_flipTarget = 0;
    double m_flipStart = 0;
    bool m_flipAnimated = false;
    bool m_flipPending = false;
    double m_flipContentScaleX = 1;
    std::shared_ptr<OrluneClipBarEngine> m_engine;
    std::optional<OrluneClipBarEngine::Point> m_mousePosition;
    EngineInitState m_initState;
    QSizeF m_size {0, barHeight};
    bool m_prepared = false;
    Clips m_clips;
    // The archive face's badges, so that a frame needs no search of the archive.
    QHash<QUuid, int> m_archiveBadges;
    bool m_clipsValid = false;
    bool m_syncPosted = false;
    std::vector<Cancellable> m_cancellables;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
