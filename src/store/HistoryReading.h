#pragma once

#include "store/ClipboardStore.h"

#include <QByteArray>
#include <QString>

#include <vector>

// The clips of a history file (as ClipboardStore::readHistory reads them) and, made while
// they are read, the digest of their encoding (ClipboardStore::historyContent).
// `bytesDigest` is the known SHA-256 of `bytes` (or empty): when the encoding repeats the
// bytes exactly, it is that digest, and the encoding is compared rather than hashed.
// `pieces`, when given, receives each clip's encoded element while the budget of the
// encoded history lasts (an empty one beyond it).
ClipboardStore::Clips readHistoryDigesting(QByteArray bytes, QString const& bytesDigest, QString& digest,
    std::vector<QByteArray>* pieces = nullptr);
