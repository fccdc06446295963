#pragma once

#include "browsers/ClipDrawerTools.h"
#include "store/ArchiveNameError.h"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Alerts;
class ClipSet;
class ClipboardItem;
class ClipboardStore;
class Pasteboard;
class Sounds;

// The archive drawer's state and actions: the clip tab (slots, copy to the history,
// pasteboard types, delete, the editor) and the archive tab (choosing, creating, renaming
// and deleting archives, with the name sheets and what is saved after each).
class ArchDrawerModel {
public:
    using Clip = std::shared_ptr<ClipboardItem>;
    struct Platform {
        Sounds& sounds;
        Pasteboard& pasteboard;
        Alerts& alerts;
    };
    struct ArchiveRow {
        QUuid id;
        QString name;
        std::int64_t clipCount = 0;
    };
    enum class Sheet { none, newArchive, rename };

    ArchDrawerModel(Clip clip, ClipboardStore& store, Platform platform);

    Clip const clip;
    ClipboardStore& store;
    // Asked to delete the clip; the browser decides how.
    std::function<void(Clip const&)> onDelete;
    // Opens the clip's text in the desktop's editor; false only when the text could not be
    // written (what the desktop does with the file is not waited for).
    std::function<bool(ClipboardItem const&)> openInEditor;
    // The console; standard output unless replaced.
    std::function<void(QString const&)> printLine;

    // Clip tab. It shows the clip only while the clip belongs to the active archive: after
    // another archive is chosen or made, the tab shows no clip, as without a selection.
    Clip shownClip() const;
    QString title() const;
    std::vector<std::int64_t> freeHotkeySlots() const;
    void previewTapped();
    void openClipInEditor();
    // The history drawer's tools, on this clip; the archive reaches disk with its next save.
    void runTool(ClipDrawerTools::Tool tool);
    void deleteTapped();
    // The hotkey items act on the clip even when it is not shown: a menu opened before the
    // active archive changed beeps for each slot it offered.
    void applyFirstHotkey();
    void copyToHistory();
    // Gives the clip the slot in place; a clip that took the slot meanwhile loses it.
    void assignClipSlot(std::int64_t slot);
    QStringList pasteboardTypes() const;
    void copyTypeToPasteboard(QString const& type);

    // Archive tab
    std::vector<ArchiveRow> archives() const;
    std::optional<QUuid> selectedArchiveID() const;
    void selectArchive(std::optional<QUuid> const& id);
    bool canDeleteArchive() const;
    void deleteActiveArchive();

    // The name sheets
    Sheet sheet = Sheet::none;
    QString sheetName;
    std::shared_ptr<ClipSet> setToRename;
    void beginNewArchive();
    void beginRename();
    void closeSheet();
    // Without spaces and tabs at either end; other white space stays.
    static QString trimmedName(QString const& name);
    std::optional<ArchiveNameError> sheetError() const;
    bool canCommitSheet() const;
    void commitSheet();

private:
    void commitNewArchive();
    void commitRename();
    void saveAfterArchiveChange();
    void alertFor(std::exception_ptr error);

    Platform m_platform;
    ClipDrawerTools m_tools;
};
