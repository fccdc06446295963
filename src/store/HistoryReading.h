#pragma once

#include "store/ClipboardStore.h"

#include <QByteArray>
#include <QString>

// The clips of a history file (as ClipboardStore::readHistory reads them) and, made while
// they are read, the digest of their encoding (ClipboardStore::historyContent).
ClipboardStore::Clips readHistoryDigesting(QByteArray bytes, QString& digest);
