/*
 * Leaves everything running while the clip bar is up; otherwise stops the watch, then resets the
 * gesture.
 */
#include "app/ArchivePasteSessionEnd.h"

#include "app/ClipBarCommandReleaseMonitor.h"
#include "app/CommandVMonitor.h"

void endArchivePasteSession(bool clipBarVisible, ClipBarCommandReleaseMonitor& releaseMonitor, CommandVMonitor* commandVMonitor)
{
    if (clipBarVisible)
        return;
    releaseMonitor.stop();
    if (commandVMonitor)
        commandVMonitor->handleCommandReleased();
}
