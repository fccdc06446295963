#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <optional>
#include <vector>

// How selection targets become pasteboard types: the text aliases fold into the one text
// type, protocol targets are never types, and a PNG hides the owner's other image conversions.
namespace X11SelectionTargets {

// The most targets of one list that are looked at; the rest are ignored. Real owners offer
// well under a hundred, and one answer can name millions.
inline constexpr std::size_t maxTargets = 1000;

bool isMetaTarget(QByteArray const& name);
bool isTextAlias(QByteArray const& name);

struct Folded {
    QStringList types;
    // The text aliases offered, best first.
    std::vector<QByteArray> textSources;
};
Folded fold(std::vector<QByteArray> const& targets);

// The bytes of a text alias as UTF-8, by the encoding the owner answered with; nothing when
// they cannot be read faithfully. None of the encodings carries state from one byte to the
// next, so the pieces of an incremental answer convert one by one.
std::optional<QByteArray> textAsUtf8(QByteArray const& encoding, QByteArray const& data);
// The size textAsUtf8() gives, known before anything is made.
qsizetype sizeAsUtf8(QByteArray const& encoding, QByteArrayView data);

// The aliases we offer when we hold text, so that every client can read it.
std::vector<QByteArray> const& servedTextAliases();

}
