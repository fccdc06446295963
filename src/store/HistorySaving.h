#pragma once

#include "store/ClipboardStore.h"
#include "store/EncodedHistory.h"

#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

// One save of the history: what it needs, taken on the main thread, and what it found,
// applied on the main thread. In between it touches only the file system and `encoded`.
struct HistorySave {
    std::vector<ClipSnapshot> clips;
    QString url;
    std::optional<ClipboardStore::KnownFile> known;
    std::optional<QString> lastDigest;
    // The first write's proof of the folder, when it is still due.
    std::optional<StartupHistoryBackup::Input> proof;
    bool openedSavedStore = false;

    std::exception_ptr error;
    // Encoded bytes the save let go: encoded for it and not kept (elements encoded while
    // written included), or held before and dropped.
    std::int64_t letGoBytes = 0;
    bool proved = false;
    std::optional<QString> digest;
    std::optional<ClipboardStore::WrittenIdentity> written;
};

// The save in flight on its worker, the one waiting behind it, and the encoded clips they
// share (only ever used by one save at a time).
struct HistorySaving {
    std::function<void(std::function<void()>)> postToMain;
    std::unique_ptr<HistorySave> inFlight;
    std::thread worker;
    std::atomic<bool> done = false;
    bool pending = false;
    EncodedHistory encoded;
    // Posted completions hold it weakly, so that none reaches a store that is gone.
    std::shared_ptr<char> alive = std::make_shared<char>();
};
