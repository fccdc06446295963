/*
 * Keeps a list of running applications and the one in front. Launching adds to both, quitting
 * takes out of both, and activation changes the front only if the application still runs and is
 * not set to refuse.
 */
#include "InMemoryWorkspace.h"

#include <algorithm>

bool InMemoryWorkspace::activate(RunningApplication const& application)
{
    activations.push_back(application);
    if (isTerminated(application) || refusesActivation.contains(application.handle))
        return false;
    front = application;
    return true;
}

bool InMemoryWorkspace::isTerminated(RunningApplication const& application)
{
    return std::ranges::none_of(running, [&](auto const& a) { return a.handle == application.handle; });
}

RunningApplication InMemoryWorkspace::launch(QString identifier, std::int64_t pid)
{
    RunningApplication app;
    if (!identifier.isEmpty())
        app.bundleIdentifier = identifier;
    app.processIdentifier = pid;
    app.localizedName = identifier;
    // Handles count up and are not reused, so two launches with the same identifier and pid stay
    // distinct.
    app.handle = m_nextHandle++;
    running.push_back(app);
    front = app;
    return app;
}

void InMemoryWorkspace::quit(RunningApplication const& application)
{
    std::erase_if(running, [&](auto const& a) { return a.handle == application.handle; });
    if (front && front->handle == application.handle)
        front.reset();
}
