#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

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
}

// One pasteboard (the general clipboard or the drag pasteboard).
class Pasteboard {
public:
    virtual ~Pasteboard() = default;

    // The types offered now, in the owner's order; nothing when the owner gave no list.
    virtual std::optional<QStringList> types() = 0;
    // The complete bytes of one type; nothing when the owner gave none.
    virtual std::optional<QByteArray> dataForType(QString const& type) = 0;
    // Moves on every change of owner, ours included (ours synchronously, inside the write).
    virtual std::int64_t changeCount() const = 0;

    // Empties the pasteboard and takes ownership; answers the new change count.
    virtual std::int64_t clearContents() = 0;
    // Announces the types that follow; answers the new change count.
    virtual std::int64_t declareTypes(QStringList const& types) = 0;
    virtual bool setData(QByteArray const& data, QString const& type) = 0;
    virtual bool setString(QString const& string, QString const& type) = 0;
};
