#pragma once

#include "store/ClipboardStore.h"
#include "store/EncodedHistory.h"

#include <QByteArray>

#include <optional>
#include <vector>

// A history file read whole: its clips (as ClipboardStore::readHistory reads them) and, for
// each, where the file holds exactly the encoder's bytes for it, when it does.
struct ReadHistory {
    ClipboardStore::Clips clips;
    std::vector<std::optional<EncodedHistory::Placement>> placements;
};

// The file is parsed where it is and released as its clips are read.
ReadHistory readHistoryFile(QByteArray bytes);
