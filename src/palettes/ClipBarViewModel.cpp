/*
 * Turns the store's clip lists, the preferences and the pointer into tile squares for the clip
 * bar, and decides what a click does. A store change drops the cached list and posts one sync;
 * syncEngine then hands the list to the keyboard bridge and the pointer to the layout engine,
 * whose frames tiles() converts for drawing and clicks. The engine counts y from the bottom and
 * the view from the top, so updateHover and tiles() each turn it over. A flip runs from flipBar
 * through finishFlip to replaceEngine, which starts the new face with a fresh engine.
 * prepareEngine has to run before store changes post any sync.
 */
#include "palettes/ClipBarViewModel.h"

#include "model/ClipSet.h"
#include "model/ColorLuminance.h"
#include "model/PreferencesManager.h"
#include "platform/Scheduler.h"
#include "platform/StringCatalog.h"
#include "platform/UserDefaults.h"
#include "store/ClipboardStore.h"

#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double flipButtonSide = 35;
constexpr double flipButtonInset = 6;

// The ease-in-out curve, the cubic Bézier through (0.42, 0) and (0.58, 1).
double easeInOut(double t)
{
    auto bezier = [](double a, double b, double s) { return 3 * a * s * (1 - s) * (1 - s) + 3 * b * s * s * (1 - s) + s * s * s; };
    // Newton's method looks for the curve parameter s whose x equals t, starting at s = t, and the
    // y at that s is the eased value. For t = 0.5 the x at s = 0.5 is already 0.5, so the loop
    // stops at once and the result is 0.5.
    double s = t;
    for (int i = 0; i < 8; ++i) {
        double x = bezier(0.42, 0.58, s) - t;
        double dx = 3 * 0.42 * (1 - s) * (1 - s) + 6 * (0.58 - 0.42) * s * (1 - s) + 3 * (1 - 0.58) * s * s;
        // A nearly flat slope would make the division below throw s far off, so the current s is
        // kept.
        if (std::abs(x) < 1e-7 || dx < 1e-9)
            break;
        s = std::clamp(s - x / dx, 0.0, 1.0);
    }
    return bezier(0.0, 1.0, s);
}

// std::clamp passes NaN through, so the readers below replace non-finite values before they clamp.
double finiteOr(double value, double fallback) { return std::isfinite(value) ? value : fallback; }

QColor colorFromDefaults(UserDefaults const& defaults, char const* prefix)
{
    auto component = [&](char c) {
        auto v = defaults.doubleForKey(QString::fromLatin1(prefix) + QLatin1Char(c));
        return float(std::clamp(finiteOr(v, 0), 0.0, 1.0));
    };
    return QColor::fromRgbF(component('R'), component('G'), component('B'), 1.0f);
}

}

ClipBarViewModel::ClipBarViewModel(ClipboardStore& store, PreferencesManager& prefs, Scheduler& scheduler,
    OrluneClipBarMode mode, QString title, ClipBarKeyboardBridge& keyboardBridge)
    : m_store(store)
    , m_prefs(prefs)
    , m_scheduler(scheduler)
    , m_title(std::move(title))
    , m_keyboardBridge(keyboardBridge)
    , m_displayMode(mode)
    , m_flipFrom(mode == OrluneClipBarMode::archive ? 180 : 0)
    , m_flipTarget(m_flipFrom)
    , m_flipContentScaleX(mode == OrluneClipBarMode::archive ? -1 : 1)
    , m_engine(std::make_shared<OrluneClipBarEngine>())
{
    // The engine follows the store while the bar is hidden too, so that the first show
    // after a copy focuses the new clip, not the one that was newest before.
    m_cancellables.push_back(m_store.objectWillChange.sink([this] {
        // The list is dropped at once, even when no sync is posted, so the next orderedClips call
        // reads the store again.
        invalidateClips();
        // A burst of changes shares one posted sync. Before prepareEngine there is nothing to
        // bring up to date, as it reads the list itself.
        if (m_syncPosted || !m_prepared)
            return;
        m_syncPosted = true;
        // The posted call can outlive this object; the expired weak pointer stops it before it
        // touches a member.
        m_scheduler.post([this, alive = std::weak_ptr<bool>(m_alive)] {
            if (alive.expired())
                return;
            m_syncPosted = false;
            syncEngine();
        });
    }));
}

ClipBarViewModel::~ClipBarViewModel() = default;

bool ClipBarViewModel::isFlipping() const
{
    // The pending flag covers a switch timer that fires late, and the clock covers the half of the
    // turn after the list has switched.
    return m_flipPending || (m_flipAnimated && m_scheduler.now() - m_flipStart < flipDuration);
}

double ClipBarViewModel::flipRotation() const
{
    if (!m_flipAnimated)
        return m_flipTarget;
    double t = (m_scheduler.now() - m_flipStart) / flipDuration;
    // Written as a negation so that NaN also ends at the target angle.
    if (!(t < 1))
        return m_flipTarget;
    // From 0 to 180, a quarter of a second into the half-second turn gives t = 0.5 and so 90
    // degrees, the row seen edge-on.
    t = std::max(t, 0.0);
    return m_flipFrom + (m_flipTarget - m_flipFrom) * easeInOut(t);
}

std::shared_ptr<ClipSet> ClipBarViewModel::activeClipSet() const { return m_store.activeClipSet(); }

bool ClipBarViewModel::archiveClipOrder(ClipboardItem const& a, ClipboardItem const& b)
{
    // Clips with a key of 0 or more come first in key order; a negative key counts as the largest
    // number and goes last. Equal keys are settled by age, the older first.
    auto key = [](ClipboardItem const& c) { return c.hotkeyID >= 0 ? c.hotkeyID : std::numeric_limits<std::int64_t>::max(); };
    if (key(a) != key(b))
        return key(a) < key(b);
    return a.createdAt < b.createdAt;
}

ClipBarViewModel::Clips ClipBarViewModel::computeOrderedClips() const
{
    Clips clips;
    if (m_displayMode == OrluneClipBarMode::archive) {
        if (auto set = activeClipSet()) {
            clips = set->clips();
            std::stable_sort(clips.begin(), clips.end(), [](auto const& a, auto const& b) { return archiveClipOrder(*a, *b); });
        }
    } else {
        clips = m_store.history();
    }
    // The engine puts the highest index at the left end, so the reversal brings the first clip of
    // the list to the leftmost tile.
    std::reverse(clips.begin(), clips.end());
    return clips;
}

// The reference points into the cache, so its contents change when a later call rebuilds the list.
// The badges are rebuilt in the same step, which keeps them in line with the clips that tiles()
// draws.
ClipBarViewModel::Clips const& ClipBarViewModel::orderedClips()
{
    if (!m_clipsValid) {
        m_clips = computeOrderedClips();
        m_archiveBadges.clear();
        if (m_displayMode == OrluneClipBarMode::archive)
            if (auto set = activeClipSet())
                m_archiveBadges = archiveBadgeNumbers(set->clips());
        m_clipsValid = true;
    }
    return m_clips;
}

QString ClipBarViewModel::barTitle() const
{
    if (m_displayMode == OrluneClipBarMode::archive) {
        auto name = m_store.activeClipSetName();
        if (!name.isEmpty())
            return name;
        if (!m_title.isEmpty())
            return m_title;
        return localizedString(QStringLiteral("clipBar.archiveTitle"));
    }
    if (!m_title.isEmpty())
        return m_title;
    return localizedString(QStringLiteral("clipBar.historyTitle"));
}

QString ClipBarViewModel::flipButtonHelp() const
{
    return m_displayMode == OrluneClipBarMode::history ? localizedString(QStringLiteral("clipBar.showArchive"))
                                                       : localizedString(QStringLiteral("clipBar.showHistory"));
}

std::optional<int> ClipBarViewModel::archiveBadgeNumber(ClipboardItem const& clip) const
{
    // The whole archive is numbered for one clip, because a clip without a slot gets a number that
    // depends on the others. The result is empty without an active set or when the clip is not in
    // it.
    auto set = activeClipSet();
    if (!set)
        return std::nullopt;
    auto badges = archiveBadgeNumbers(set->clips());
    if (auto it = badges.constFind(clip.id()); it != badges.cend())
        return *it;
    return std::nullopt;
}

QHash<QUuid, int> ClipBarViewModel::archiveBadgeNumbers(Clips const& archiveClips)
{
    // A slot's number is its key's place in the row of slots; a clip without a slot shows
    // its place in the archive, or the next number after it that no other tile shows, so
    // that no two tiles of the face ever show one number.
    QHash<QUuid, int> badges;
    // Keys 0, none, none, 2 give 1 and 3 to the slots first. The second clip then takes its place,
    // 2; the third would take 3, finds it taken and moves on to 4.
    QSet<int> taken;
    // The upper bound keeps key + 1 within an int; a larger key is treated like no slot.
    for (auto const& clip : archiveClips)
        if (clip->hotkeyID >= 0 && clip->hotkeyID < std::numeric_limits<int>::max()) {
            badges.insert(clip->id(), int(clip->hotkeyID + 1));
            taken.insert(int(clip->hotkeyID + 1));
        }
    int previous = 0;
    for (int i = 0; i < int(archiveClips.size()); ++i) {
        auto const& clip = archiveClips[i];
        if (badges.contains(clip->id()))
            continue;
        // Going past the previous number as well as the place keeps the numbers rising after a
        // skip, so two clips without slots cannot meet on one number.
        int number = std::max(i + 1, previous + 1);
        while (taken.contains(number))
            ++number;
        badges.insert(clip->id(), number);
        previous = number;
    }
    return badges;
}

double ClipBarViewModel::magnifiedSideFor(double clipSize, double clipMagnification)
{
    if (clipMagnification > 10)
        return clipMagnification;
    // A factor never gives less than 180 points: 80 at 1.5 would be 120 and becomes 180, while 80
    // at 3 stays 240.
    return std::max(180.0, clipSize * clipMagnification);
}

double ClipBarViewModel::clipSizeSetting(double stored) { return std::clamp(finiteOr(stored, 80), 20.0, 400.0); }

double ClipBarViewModel::clipMagnificationSetting(double stored)
{
    double value = finiteOr(stored, 1.5);
    // The two meanings have separate limits: a side in points is capped at 1000, a factor is kept
    // from going negative.
    return value > 10 ? std::min(value, 1000.0) : std::max(value, 0.0);
}

ClipBarViewModel::Look ClipBarViewModel::look() const
{
    Look l;
    l.clipSize = clipSizeSetting(m_prefs.clipSize());
    l.clipMagnification = clipMagnificationSetting(m_prefs.clipMagnification());
    l.alpha = std::clamp(finiteOr(m_prefs.clipBarAlpha(), 1), 0.01, 1.0);
    l.textMagnification = std::clamp(finiteOr(m_prefs.textMagnification(), 1), 0.1, 10.0);
    l.barColor = colorFromDefaults(m_prefs.defaults(), "ClipBarColor");
    l.focusColor = colorFromDefaults(m_prefs.defaults(), "FocusColor");
    return l;
}

QColor ClipBarViewModel::titleColor() const
{
    return perceivedLuminance(look().barColor) > 0.58 ? QColor(Qt::black) : QColor(Qt::white);
}

void ClipBarViewModel::configureEngine(int count)
{
    // Without a width nothing is laid out and neither size nor count is recorded, so syncEngine
    // still sees a difference once setSize has brought a real width.
    if (!(m_size.width() > 0))
        return;
    auto l = look();
    auto& e = *m_engine;
    e.barWidth = m_size.width();
    e.barHeight = m_size.height();
    e.baseSize = l.clipSize;
    e.maxSize = magnifiedSideFor(l.clipSize, l.clipMagnification);
    e.controlBarSize = 25;
    // The sizes above must be set first, since the layout is computed from them here. Naming no
    // top clip makes a row of more than seven open on its last index, the leftmost tile.
    e.configureClipLayout(count, std::nullopt, m_size.width());
    m_initState.size = m_size;
    m_initState.count = count;
}

void ClipBarViewModel::syncEngine()
{
    auto const& clips = orderedClips();
    // Compared before it is copied: a long archive is not copied again on every frame.
    if (m_keyboardBridge.orderedClips != clips)
        m_keyboardBridge.orderedClips = clips;
    auto l = look();
    // A reconfiguration resets the engine's pointer tracking, so differences within these
    // tolerances are ignored. A list whose clips change but whose count does not keeps its layout.
    bool reconfigure = std::abs(l.clipSize - m_initState.clipSize) > 0.1
        || std::abs(l.clipMagnification - m_initState.clipMagnification) > 0.01
        || std::abs(m_size.width() - m_initState.size.width()) > 0.5
        || std::abs(m_size.height() - m_initState.size.height()) > 0.5 || int(clips.size()) != m_initState.count;
    if (reconfigure) {
        configureEngine(int(clips.size()));
        m_initState.clipSize = l.clipSize;
        m_initState.clipMagnification = l.clipMagnification;
    }
    // This runs on each sync, also without a pointer, as that is how the row learns to return to
    // rest. It follows the reconfiguration so that the pointer is tested against the new frames.
    m_engine->trackPointer(m_mousePosition);
}

void ClipBarViewModel::prepareEngine()
{
    auto l = look();
    // Recorded here because configureEngine stores just size and count; otherwise the next
    // syncEngine could lay the row out a second time.
    m_initState.clipSize = l.clipSize;
    m_initState.clipMagnification = l.clipMagnification;
    configureEngine(int(orderedClips().size()));
    m_keyboardBridge.engine = m_engine;
    m_prepared = true;
}

void ClipBarViewModel::replaceEngine()
{
    m_engine = std::make_shared<OrluneClipBarEngine>();
    // No list has -1 clips, so if configureEngine gives up for want of a width, the next
    // syncEngine configures the new engine.
    m_initState.count = -1;
    m_mousePosition.reset();
    invalidateClips();
    configureEngine(int(orderedClips().size()));
    // The bridge needs the new engine and list before it is asked to focus, or it would act on the
    // face just left.
    m_keyboardBridge.engine = m_engine;
    m_keyboardBridge.orderedClips = orderedClips();
    m_keyboardBridge.focusNewestClip();
}

void ClipBarViewModel::focusLeftmostTileNow()
{
    invalidateClips();
    if (!m_prepared)
        prepareEngine();
    syncEngine();
    m_keyboardBridge.engine = m_engine;
    // The focus comes last because a reconfiguration in syncEngine puts an active keyboard focus
    // back on its former index.
    m_keyboardBridge.focusNewestClip();
}

void ClipBarViewModel::updateHover(std::optional<QPointF> location)
{
    if (!location) {
        m_mousePosition.reset();
        return;
    }
    // Past 90 degrees the row is mirrored, so in a bar 1000 wide the row's x of 300 becomes 700.
    // The stored point reaches the engine with the next syncEngine.
    double x = flipRotation() > 90 ? m_size.width() - location->x() : location->x();
    m_mousePosition = OrluneClipBarEngine::Point {x, m_size.height() - location->y()};
}

// On the back face this mirrors x once and updateHover mirrors it again, so the engine receives
// the x seen on screen: 300 becomes 700 and then 300.
void ClipBarViewModel::updateHoverAt(std::optional<QPointF> viewPoint)
{
    // The turned row's own coordinates are mirrored on the back face.
    if (viewPoint && flipRotation() > 90)
        viewPoint->setX(m_size.width() - viewPoint->x());
    updateHover(viewPoint);
}

void ClipBarViewModel::flipBar()
{
    // A second flip before the first has switched the list would aim at the same face
    // and leave the keyboard without an engine.
    if (m_flipPending)
        return;
    bool toArchive = m_displayMode == OrluneClipBarMode::history;
    double target = toArchive ? 180 : 0;
    if (m_prefs.flipAnimation()) {
        // Taken before the target and start time change, so a flip begun during the second half of
        // a turn continues from the angle shown.
        m_flipFrom = flipRotation();
        m_flipTarget = target;
        m_flipStart = m_scheduler.now();
        m_flipAnimated = true;
        m_flipPending = true;
        // The delay is half the turn's duration, so a turn from a full face switches its list
        // while the row stands edge-on.
        m_scheduler.postAfter(flipSwitchDelay, [this, toArchive, alive = std::weak_ptr<bool>(m_alive)] {
            if (!alive.expired())
                finishFlip(toArchive);
        });
    } else {
        m_flipAnimated = false;
        m_flipFrom = m_flipTarget = target;
        finishFlip(toArchive);
    }
}

void ClipBarViewModel::finishFlip(bool toArchive)
{
    m_flipPending = false;
    auto mode = toArchive ? OrluneClipBarMode::archive : OrluneClipBarMode::history;
    bool changed = mode != m_displayMode;
    m_displayMode = mode;
    m_flipContentScaleX = toArchive ? -1 : 1;
    m_mousePosition.reset();
    // The callback already sees the new mode, but engine() still returns the old engine until
    // replaceEngine runs below.
    if (onFlip)
        onFlip();
    if (changed)
        replaceEngine();
}

std::vector<ClipBarViewModel::Tile> ClipBarViewModel::tiles()
{
    auto const& clips = orderedClips();
    auto const& frames = m_engine->frames;
    double fallback = look().clipSize;
    bool archive = m_displayMode == OrluneClipBarMode::archive;
    std::vector<Tile> result;
    result.reserve(clips.size());
    for (int i = 0; i < int(clips.size()); ++i) {
        // The list can be longer than the engine's frames, for example before the bar has a width;
        // such tiles get the plain clip size at the left end.
        bool laidOut = i < int(frames.size());
        double fw = laidOut ? frames[i].width : fallback;
        double ox = laidOut ? frames[i].originX : 0;
        double oy = laidOut ? frames[i].originY : 0;
        // The padding comes off both sides of the frame, and the square stays at least 1 point
        // wide. In a bar 200 high, a frame of 80 at (25, 60) gives a side of 70 around the centre
        // (65, 100), so the rectangle starts at (30, 65).
        double side = std::max(fw - 2 * clipVisualPadding, 1.0);
        QPointF centre(ox + fw * 0.5, m_size.height() - oy - fw * 0.5);
        Tile tile;
        tile.index = i;
        tile.clip = clips[i];
        tile.rect = QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side);
        tile.focused = m_engine->topClipIndex == i;
        if (archive)
            if (auto it = m_archiveBadges.constFind(clips[i]->id()); it != m_archiveBadges.cend())
                tile.badge = *it;
        result.push_back(std::move(tile));
    }
    return result;
}

QRectF ClipBarViewModel::flipButtonRect() const
{
    return QRectF(flipButtonInset, m_size.height() - flipButtonInset - flipButtonSide, flipButtonSide, flipButtonSide);
}

void ClipBarViewModel::click(QPointF viewPoint)
{
    // Clicks are dropped for the whole turn, because the tiles on screen are rotated away from the
    // rectangles tested here.
    if (isFlipping())
        return;
    // Tested before the tiles, so the button wins where a tile lies under it.
    if (flipButtonRect().contains(viewPoint)) {
        flipBar();
        return;
    }
    // Later tiles are drawn over earlier ones, so they take the click first.
    auto all = tiles();
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        if (it->rect.contains(viewPoint)) {
            if (onPaste)
                onPaste(it->clip);
            return;
        }
    }
}
