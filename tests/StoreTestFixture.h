/*
 * Gives each test a real ClipboardStore over a temporary folder, with settings held in memory and
 * a file system that can be told to fail. The fixture builds the store but does not load it: a
 * test lays out files, faults or settings, then calls open(), and calls rebuild() to play the next
 * launch over what is left on disk. Errors that stop persistence are collected in stops, which the
 * helpers turn back into error cases.
 */
#pragma once

#include "StoreTestFolder.h"
#include "support/FaultyFileSystem.h"
#include "support/InMemoryUserDefaults.h"
#include "support/NoLoginItem.h"
#include "support/ScriptedAlerts.h"

#include "model/PreferencesManager.h"
#include "platform/LoginItem.h"
#include "platform/MainBundle.h"
#include "store/ClipboardStore.h"

#include <exception>
#include <memory>

// A store over a private temporary folder, with faults on demand and scripted alerts.
class StoreTest : public ::testing::Test {
protected:
    StoreTest() { rebuild(); }

    // A fresh store over the same folder and settings, as at the next launch.
    void rebuild()
    {
        // The store was built on *prefs, so it has to go before prefs is replaced; otherwise it
        // would outlive the object it was given.
        store.reset();
        prefs = std::make_unique<PreferencesManager>(defaults, bundle, loginItem);
        prefs->saveClipsOnQuit = saveAtStart;
        store = std::make_unique<ClipboardStore>(*prefs, faulty, alerts, [this] { return folder.root(); });
        store->onPersistenceStopped = [this](std::exception_ptr error) { stops.push_back(error); };
        // Cleared last, so a stop reported while the old store was being destroyed is not counted
        // against the new one.
        stops.clear();
    }

    void open(bool keep = false) { store->loadSavedClips(std::nullopt, keep); }

    static std::shared_ptr<ClipboardItem> clip(QString const& text)
    {
        return ClipboardItem::create({{PasteboardType::string, text.toUtf8()}}, text, std::nullopt);
    }
    ClipboardStore::Clips clips(int count, QString const& prefix = "clip ")
    {
        ClipboardStore::Clips result;
        for (int i = 0; i < count; ++i)
            result.push_back(clip(prefix + QString::number(i)));
        return result;
    }
    QStringList titles(ClipboardStore::Clips const& list) const
    {
        QStringList result;
        for (auto const& c : list)
            result << c->menuTitle;
        return result;
    }
    QStringList historyTitles() const { return titles(store->history()); }

    // Lays out a saved history (and more) before the store opens it.
    void saveHistoryFile(ClipboardStore::Clips const& list) { folder.write("BrimvaleOrlune/ClipHistory.json", ClipboardStore::encodeHistory(list)); }
    void saveArchiveFile(QString const& fileName, ClipSet const& set)
    {
        folder.write("BrimvaleOrlune/ClipSets/" + fileName, ClipboardStore::encodeClipSet(set));
    }
    // Gives empty bytes for a missing file as well as for an empty one; folder.exists() tells them
    // apart.
    QByteArray saved(QString const& relative) const { return folder.read("BrimvaleOrlune/" + relative); }

    // Nothing when f returns normally. An exception of another type passes through and fails the
    // calling test.
    template<class Error, class F>
    static std::optional<typename Error::Case> errorOf(F&& f)
    {
        try {
            f();
        } catch (Error const& error) {
            return error.which();
        }
        return std::nullopt;
    }
    template<class Error>
    std::optional<typename Error::Case> stoppedWith(std::size_t index = 0) const
    {
        if (index >= stops.size())
            return std::nullopt;
        try {
            std::rethrow_exception(stops[index]);
        } catch (Error const& error) {
            return error.which();
        } catch (...) {
        }
        return std::nullopt;
    }

    // The errno of a stop caused by a refused system call; nothing for any other stop.
    static std::optional<int> errnoOf(std::exception_ptr error)
    {
        try {
            std::rethrow_exception(error);
        } catch (FileSystemError const& e) {
            return e.error();
        } catch (...) {
        }
        return std::nullopt;
    }

    // A store opened over a folder of its own, with faults of its own, as a case of a table needs.
    struct LocalStore {
        // Borrows the fixture's prefs and alerts, so it must be gone before the next rebuild(),
        // which replaces prefs. The callback is set before loading so that a stop during loading
        // is recorded.
        explicit LocalStore(StoreTest& test)
            : store(*test.prefs, faults, test.alerts, [this] { return folder.root(); })
        {
            store.onPersistenceStopped = [this](std::exception_ptr e) { stops.push_back(e); };
            store.loadSavedClips(std::nullopt, false);
        }
        StoreTestFolder folder;
        PosixFileSystem fileSystem;
        FaultyFileSystem faults {fileSystem};
        ClipboardStore store;
        std::vector<std::exception_ptr> stops;
    };

    StoreTestFolder folder;
    InMemoryUserDefaults defaults;
    MainBundle bundle {QVariantMap {}};
    NoLoginItem loginItem;
    PosixFileSystem fileSystem;
    FaultyFileSystem faulty {fileSystem};
    ScriptedAlerts alerts;
    // rebuild() copies this into the new preferences before it builds the store, so a change takes
    // effect only at the next rebuild().
    bool saveAtStart = true;
    std::unique_ptr<PreferencesManager> prefs;
    std::unique_ptr<ClipboardStore> store;
    std::vector<std::exception_ptr> stops;
};

using Failure = StartupHistoryBackup::Failure;
using ArchiveNameError = ClipboardStore::ArchiveNameError;
