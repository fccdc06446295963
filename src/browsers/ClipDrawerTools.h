#pragma once

#include "browsers/ClipToolItem.h"

#include <QString>

#include <functional>
#include <memory>
#include <span>

class ClipboardItem;
class ClipboardStore;

// The tools menu of a clip drawer: 23 tools in five sections, each acting on the drawer's
// clip through the store's clip services. They change the clip in place and save nothing.
class ClipDrawerTools {
public:
    using Tool = ClipToolItem;
    using Item = ClipToolEntry;
    using Section = ClipToolSection;

    // In menu order; the menu puts its inert services item before them.
    static std::span<Section const> sections() { return clipToolSections(); }

    ClipDrawerTools(ClipboardStore& store, std::function<void()> openInEditor);

    // Nothing without a clip, except saving, which then saves the selection in front; nothing
    // either when the tool has no text to work on (an image-only clip stays as it is).
    void run(Tool tool, std::shared_ptr<ClipboardItem> const& clip);

    // The clip's text quoted for a reply, wrapped at 80 columns.
    static QString emailQuoted(QString text);
    static QString htmlUnorderedList(QString text);

private:
    void runOnText(Tool tool, std::shared_ptr<ClipboardItem> const& clip);
    void runDateTool(Tool tool, ClipboardItem& clip);

    ClipboardStore& m_store;
    std::function<void()> m_openInEditor;
};
