#pragma once

#include <QImage>
#include <QUuid>

#include <cstdint>
#include <map>
#include <optional>
#include <tuple>

class ClipboardItem;

// How a snapshot is drawn: the text size factor and the appearance's colours.
struct ClipSnapshotStyle {
    double textMagnification = 1.0;
};

// Draws the clip as a square card of `size` points at `devicePixelRatio`: its thumbnail,
// its text or a placeholder, with a pin badge when it is locked.
QImage renderClipSnapshot(ClipboardItem const& clip, double size, double devicePixelRatio = 1.0, ClipSnapshotStyle style = {});
// The text size of a snapshot: 12 % of its side, scaled, never below 8 points.
double clipSnapshotFontSize(double size, double textMagnification);

// Every view's clip pictures, drawn once per clip, size and pixel ratio. Sizes are kept
// side by side, so two views asking for different sizes never empty each other; only
// the pictures used last are kept once the owner trims it.
class ClipSnapshotCache {
public:
    static ClipSnapshotCache& shared();

    QImage snapshot(ClipboardItem const& clip, double size, double devicePixelRatio = 1.0, ClipSnapshotStyle style = {});
    // Every size of one clip, so that its next request draws it anew.
    void removeEntry(QUuid const& id);
    // The appearance changed: every picture is drawn again on its next request.
    void removeAll();
    // Keeps the `count` pictures of that size used most recently (of every size without
    // one), so that one view's trim never drops another view's pictures.
    void trimTo(std::size_t count, std::optional<double> size = std::nullopt);

    std::size_t count() const { return m_entries.size(); }
    std::int64_t byteCount() const;

private:
    using Key = std::tuple<QUuid, double, double>;
    struct Entry {
        QImage image;
        std::uint64_t lastUse = 0;
    };
    std::map<Key, Entry> m_entries;
    std::uint64_t m_uses = 0;
};
