#pragma once

#include "platform/Workspace.h"

#include <set>

// A desktop of pretend applications; activation moves the front as a window manager
// would, unless the application was told to refuse.
class InMemoryWorkspace final : public Workspace {
public:
    std::optional<RunningApplication> frontmostApplication() override { return front; }
    std::vector<RunningApplication> runningApplications() override { return running; }
    bool activate(RunningApplication const& application) override;
    bool isTerminated(RunningApplication const& application) override;
    bool openURL(QUrl const& url) override
    {
        openedURLs.push_back(url);
        return opensURLs;
    }
    bool revealInFileManager(QString const& path) override
    {
        revealedPaths.push_back(path);
        return true;
    }

    // Starts an application and brings it to the front.
    RunningApplication launch(QString identifier, std::int64_t pid);
    void quit(RunningApplication const& application);

    std::optional<RunningApplication> front;
    std::vector<RunningApplication> running;
    std::set<std::uint64_t> refusesActivation;
    std::vector<RunningApplication> activations;
    std::vector<QUrl> openedURLs;
    std::vector<QString> revealedPaths;
    // False plays a desktop with no application for a link.
    bool opensURLs = true;

private:
    std::uint64_t m_nextHandle = 1;
};
