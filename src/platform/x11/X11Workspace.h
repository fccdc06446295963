#pragma once

#include "platform/ApplicationIdentifier.h"
#include "platform/Workspace.h"

#include <xcb/xcb.h>

#include <QByteArray>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class X11InputConnection;

// Applications as the window manager shows them (EWMH): the active window, its
// application's identifier and process.
class X11Workspace final : public Workspace {
public:
    explicit X11Workspace(std::shared_ptr<X11InputConnection> connection, DesktopEntryIndex index = DesktopEntryIndex::fromEnvironment());
    ~X11Workspace() override;

    std::optional<RunningApplication> frontmostApplication() override;
    std::vector<RunningApplication> runningApplications() override;
    bool activate(RunningApplication const& application) override;
    bool isTerminated(RunningApplication const& application) override;
    bool openURL(QUrl const& url) override;
    bool revealInFileManager(QString const& path) override;

    std::optional<RunningApplication> applicationForWindow(xcb_window_t window);

    // Called the moment another client takes the clipboard, so that the application in
    // front then can be asked while it still is. False when the server cannot tell.
    bool watchClipboardOwner(std::function<void()> handler);
    // Called whenever a client takes the named selection (an empty handler stops the calls).
    // False when the server cannot tell.
    bool watchSelectionOwner(QByteArray const& selection, std::function<void()> handler);

    // How long activation waits for the focus to arrive.
    int activationTimeoutMs = 300;

private:
    std::optional<xcb_window_t> activeWindow();
    xcb_window_t clientWindowOf(xcb_window_t window);

    std::shared_ptr<X11InputConnection> m_connection;
    DesktopEntryIndex m_index;
    std::map<xcb_atom_t, std::function<void()>> m_selectionHandlers;
    int m_listener = 0;
    std::uint8_t m_xfixesFirstEvent = 0;
};
