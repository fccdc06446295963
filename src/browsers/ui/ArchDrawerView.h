#pragma once

#include "browsers/ArchDrawerModel.h"
#include "browsers/DeferredRelease.h"
#include "browsers/ui/NextTurnCall.h"
#include "platform/Published.h"

#include <QWidget>

#include <memory>

class ClipDrawerPreviewCard;
class DrawerController;
class DrawerTitleBox;
class QDialog;
class SlotMenu;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;
class QToolButton;
class QVBoxLayout;

// The archive drawer's content: a Preview tab with the clip's title, its preview (a click
// opens it in the editor) and the tools, hotkey, delete and types controls; an Archive tab
// listing the archives with their clip counts and the plus, minus and rename buttons. The
// name sheets are window-modal dialogs whose error line follows the typing.
class ArchDrawerView final : public QWidget {
public:
    ArchDrawerView(std::unique_ptr<ArchDrawerModel> model, DrawerController& drawer, QWidget* parent = nullptr);
    ~ArchDrawerView() override;

    ArchDrawerModel& model() const { return *m_model; }
    QTabWidget& tabs() const { return *m_tabs; }
    DrawerTitleBox& titleBox() const { return *m_title; }
    ClipDrawerPreviewCard* previewCard() const { return m_card; }
    QToolButton& toolsButton() const { return *m_tools; }
    QListWidget& archiveList() const { return *m_archives; }
    QToolButton& hotkeyButton() const { return *m_hotkey; }
    SlotMenu& hotkeyMenu() const { return *m_hotkeyMenu; }
    QToolButton& typesButton() const { return *m_types; }
    QPushButton& plusButton() const { return *m_plus; }
    QPushButton& minusButton() const { return *m_minus; }
    QPushButton& renameButton() const { return *m_rename; }
    // The open sheet, if any.
    QDialog* sheet() const { return m_sheet; }
    QLineEdit* sheetField() const { return m_sheetField; }
    QLabel* sheetError() const { return m_sheetError; }
    QPushButton* sheetCommit() const { return m_sheetCommit; }

    // Draws the store's state again (the store announced a change).
    void render();

private:
    QWidget* makeClipTab();
    QWidget* makeArchiveTab();
    void replacePreview();
    void fillHotkeyMenu();
    void fillTypesMenu();
    void openSheet();
    void renderSheet();

    std::unique_ptr<ArchDrawerModel> m_model;
    DrawerController& m_drawer;
    QTabWidget* m_tabs = nullptr;
    QVBoxLayout* m_clipLayout = nullptr;
    DrawerTitleBox* m_title = nullptr;
    ClipDrawerPreviewCard* m_card = nullptr;
    ClipboardItem const* m_shownClip = nullptr;
    std::int64_t m_shownHash = 0;
    DeferredRelease m_replacedCards;
    QToolButton* m_tools = nullptr;
    QToolButton* m_hotkey = nullptr;
    SlotMenu* m_hotkeyMenu = nullptr;
    QToolButton* m_types = nullptr;
    QListWidget* m_archives = nullptr;
    QPushButton* m_plus = nullptr;
    QPushButton* m_minus = nullptr;
    QPushButton* m_rename = nullptr;
    QDialog* m_sheet = nullptr;
    QLineEdit* m_sheetField = nullptr;
    QLabel* m_sheetError = nullptr;
    QPushButton* m_sheetCommit = nullptr;
    // The store announces a change before making it: draw on the next turn.
    NextTurnCall m_render {this, [this] { render(); }};
    bool m_rendering = false;
    std::vector<Cancellable> m_storeChanges;
};
