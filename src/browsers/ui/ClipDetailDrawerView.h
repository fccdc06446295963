#pragma once

#include "browsers/ClipDetailDrawerModel.h"
#include "browsers/DeferredRelease.h"
#include "browsers/ui/NextTurnCall.h"
#include "platform/Published.h"

#include <QWidget>

#include <memory>
#include <vector>

class ClipDrawerPreviewCard;
class DrawerController;
class DrawerTitleBox;
class QMenu;
class SlotMenu;
class QToolButton;
class QVBoxLayout;

// The history drawer's content for one clip: its title, its preview (pressed, it opens
// the editor) and the action bar of the tools, hotkey and types menus and the delete
// button. It draws its model and follows the store's announcements.
class ClipDetailDrawerView final : public QWidget {
public:
    using Factory = std::function<QWidget*(std::shared_ptr<ClipboardItem> const&, DrawerController&)>;
    // A view per clip, with the drawer's delete and move callbacks and the editor given.
    static Factory factory(ClipboardStore& store, ClipDetailDrawerModel::Platform platform,
        std::function<bool(ClipboardItem const&)> openInEditor);

    explicit ClipDetailDrawerView(std::unique_ptr<ClipDetailDrawerModel> model, QWidget* parent = nullptr);
    ~ClipDetailDrawerView() override;

    ClipDetailDrawerModel& model() const { return *m_model; }
    ClipDrawerPreviewCard* previewCard() const { return m_card; }
    QMenu& toolsMenu() const { return *m_toolsMenu; }
    SlotMenu& hotkeyMenu() const { return *m_hotkeyMenu; }
    QMenu& typesMenu() const { return *m_typesMenu; }
    QToolButton* button(int index) const { return m_buttons.at(std::size_t(index)); }

    // The inert services item, then the clip tools in their sections; `run` gets the tool chosen.
    static void addClipTools(QMenu& menu, QObject* context, std::function<void(ClipDrawerTools::Tool)> const& run);

private:
    QWidget* makeTitleBox();
    QWidget* makeActionBar();
    QMenu* addMenuButton(int symbol, char const* helpKey, int maximumWidth, QWidget* bar);
    void fillToolsMenu();
    void fillHotkeyMenu();
    void fillTypesMenu();
    void render();
    void replacePreview();

    std::unique_ptr<ClipDetailDrawerModel> m_model;
    QVBoxLayout* m_layout = nullptr;
    DrawerTitleBox* m_title = nullptr;
    ClipDrawerPreviewCard* m_card = nullptr;
    QMenu* m_toolsMenu = nullptr;
    SlotMenu* m_hotkeyMenu = nullptr;
    QMenu* m_typesMenu = nullptr;
    std::vector<QToolButton*> m_buttons;
    std::int64_t m_shownHash = 0;
    DeferredRelease m_replacedCards;
    // The store announces a change before making it: draw on the next turn.
    NextTurnCall m_render {this, [this] { render(); }};
    Cancellable m_storeChanges;
};
