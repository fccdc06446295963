#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// The pasteboard type identifiers the logic names. On X11 a type is the MIME name of a
// selection target, kept exactly as the owner named it.
namespace PasteboardType {
inline QString const string = QStringLiteral("text/plain;charset=utf-8");
inline QString const rtf = QStringLiteral("text/rtf");
inline QString const html = QStringLiteral("text/html");
inline QString const png = QStringLiteral("image/png");
inline QString const tiff = QStringLiteral("image/tiff");
// There is no flat RTFD on X11; the name is kept so that clips from elsewhere still read.
inline QString const rtfd = QStringLiteral("com.apple.flat-rtfd");
// Added by password managers; the value "secret" marks a copy that must not be kept.
inline QString const passwordManagerHint = QStringLiteral("x-kde-passwordManagerHint");
}

// Everything one owner offered, read in one go.
struct PasteboardCapture {
    enum class Outcome {
        complete,
        // The pasteboard changed hands before the reading ended: nothing of it is kept.
        ownerChanged,
        // The owner made no progress for too long.
        stalled,
        // The owner marked its copy as secret; nothing else was read.
        secret,
        // The copy grew past the most one copy may hold; what was read is let go.
        tooLarge,
    };
    Outcome outcome = Outcome::complete;
    // The change count the reading was started for.
    std::int64_t changeCount = 0;
    // The types that had data, in the owner's order; nothing when the owner listed no types.
    std::optional<std::vector<std::pair<QString, QByteArray>>> entries;
};

// A reading in progress; destroying it abandons the reading (its callback never runs).
class PasteboardReading {
public:
    virtual ~PasteboardReading() = default;
};

// One pasteboard (the general clipboard or the drag pasteboard).
class Pasteboard {
public:
    virtual ~Pasteboard() = default;

    // The types offered now, in the owner's order; nothing when the owner gave no list. A
    // pasteboard may look at only the first types of a very long list.
    virtual std::optional<QStringList> types() = 0;
    // The complete bytes of one type; nothing when the owner gave none, or more than one copy
    // may hold.
    virtual std::optional<QByteArray> dataForType(QString const& type) = 0;
    // Moves on every change of owner, ours included (ours synchronously, inside the write).
    virtual std::int64_t changeCount() const = 0;

    // Empties the pasteboard and takes ownership; answers the new change count.
    virtual std::int64_t clearContents() = 0;
    // Announces the types that follow; answers the new change count.
    virtual std::int64_t declareTypes(QStringList const& types) = 0;
    virtual bool setData(QByteArray const& data, QString const& type) = 0;
    virtual bool setString(QString const& string, QString const& type) = 0;

    // The change count our own latest write gave; 0 before any (and for a pasteboard that
    // is never watched for copies).
    virtual std::int64_t ownChangeCount() const { return 0; }

    // Calls `handler` on a later turn of the loop whenever another program takes the
    // pasteboard, until it is replaced (an empty handler stops the calls). False when this
    // pasteboard cannot tell: its change count must then be looked at.
    virtual bool notifyChanges(std::function<void()> handler)
    {
        (void)handler;
        return false;
    }

    using CaptureDone = std::function<void(PasteboardCapture)>;
    // Reads every type of the owner that holds the pasteboard at `changeCount`. A pasteboard
    // that can read without waiting calls `done` before returning and answers nothing; one that
    // waits on the owner answers the reading and calls `done` from a later turn of the loop.
    virtual std::unique_ptr<PasteboardReading> readAll(std::int64_t changeCount, CaptureDone done);

protected:
    // The whole reading done at once through types() and dataForType().
    PasteboardCapture readAllNow(std::int64_t changeCount);
};
