#pragma once

#include "browsers/SearchClipDetailDrawerModel.h"
#include "browsers/ui/BrowserSymbols.h"

#include <QWidget>

#include <functional>
#include <memory>

class DrawerController;
class Pasteboard;
class QHBoxLayout;
class QMenu;
class SlotMenu;

// The search drawer's content for one result: its preview (a click opens its text in the
// editor), then the slot menu, the delete button and the stored-types menu. Deletes and
// moves go back to the window through the drawer's callbacks.
class SearchDrawerContent final : public QWidget {
public:
    struct Services {
        ClipboardStore& store;
        Scheduler& scheduler;
        // The general pasteboard a stored type is copied to; none, no types are offered.
        Pasteboard* pasteboard = nullptr;
        // False when the text could not be opened.
        std::function<bool(ClipboardItem const&)> openInEditor;
    };
    using Factory = std::function<QWidget*(std::shared_ptr<ClipboardItem> const&, DrawerController&)>;
    static Factory factory(Services services);

    SearchDrawerContent(std::shared_ptr<ClipboardItem> const& clip, DrawerController& drawer, Services services);

    SearchClipDetailDrawerModel& model() { return m_model; }
    SlotMenu& hotkeyMenu() const { return *m_hotkeyMenu; }
    QMenu& typesMenu() const { return *m_typesMenu; }

private:
    QWidget* makePreview();
    QWidget* makeActionBar();
    QMenu* menuButton(BrowserSymbols::Symbol symbol, char const* helpKey, int maximumWidth, QHBoxLayout* row, std::function<void()> fill);
    void fillHotkeyMenu();
    void fillTypesMenu();
    void openInEditor();

    Services m_services;
    SearchClipDetailDrawerModel m_model;
    SlotMenu* m_hotkeyMenu = nullptr;
    QMenu* m_typesMenu = nullptr;
};
