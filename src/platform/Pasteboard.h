#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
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
    // The most one copy may hold, 512 MiB, all its types together, its text counted as the
    // UTF-8 it becomes: a 200 MB text beside a 100 MB picture still fits.
    static constexpr qsizetype maxBytes = qsizetype(512) << 20;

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

// What a reading asks of the owner beyond the plain reading of every type that records a copy.
struct PasteboardRequest {
    // Only these of the types offered; nothing asks for every one.
    std::optional<QStringList> types;
    // A copy its owner marks as secret is read all the same: the user acts on it himself.
    bool readSecret = false;
    // The whole reading ends by then, however the owner paces its answers.
    std::optional<std::chrono::milliseconds> deadline;

    static constexpr std::chrono::milliseconds userActionDeadline {15000};
    // A reading made for the user's own action on the pasteboard: the types named (or every
    // one), secret or not, over by the deadline.
    static PasteboardRequest forUserAction(std::optional<QStringList> types = std::nullopt)
    {
        return {std::move(types), true, userActionDeadline};
    }
};

// A reading in progress; destroying it abandons the reading (its callback never runs).
class PasteboardReading {
public:
    virtual ~PasteboardReading() = default;
};

// Starts a reading in place of the one `slot` holds, which is abandoned first: of the readings
// one part makes, the newest is the one that counts. `start` answers the new reading; one that
// ended at once leaves the slot as its callback left it.
template<typename Start>
void replaceReading(std::unique_ptr<PasteboardReading>& slot, Start&& start)
{
    slot.reset();
    if (auto reading = start())
        slot = std::move(reading);
}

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
    // Readings are independent of one another: each ends by itself or when it is destroyed.
    virtual std::unique_ptr<PasteboardReading> readAll(std::int64_t changeCount, CaptureDone done)
    {
        return read(changeCount, {}, std::move(done));
    }
    // The same reading, of what the request asks for.
    virtual std::unique_ptr<PasteboardReading> read(std::int64_t changeCount, PasteboardRequest request, CaptureDone done);

    using TypeDone = std::function<void(std::optional<QByteArray>)>;
    // One type of the owner now, read for the user's action as read() reads: `done` gets its
    // bytes, or nothing when the owner does not offer it or gave no whole copy in time.
    std::unique_ptr<PasteboardReading> readType(QString const& type, TypeDone done);

protected:
    // The whole reading done at once through types() and dataForType(), within the bound of
    // one copy.
    PasteboardCapture readNow(std::int64_t changeCount, PasteboardRequest const& request);
    PasteboardCapture readAllNow(std::int64_t changeCount) { return readNow(changeCount, {}); }
};
