#pragma once

#include "store/ClipboardStore.h"

#include <QByteArray>
#include <QString>

#include <vector>

// The clips of a history file (as ClipboardStore::readHistory reads them), the file parsed
// where it is and released as its clips are read. When `digest` is given, the digest of
// their encoding (ClipboardStore::historyContent) is made while they are read;
// `bytesDigest` is the known SHA-256 of `bytes` (or empty): when the encoding repeats the
// bytes exactly, it is that digest, and the encoding is compared rather than hashed.
ClipboardStore::Clips readHistoryDigesting(QByteArray bytes, QString const& bytesDigest, QString* digest);
