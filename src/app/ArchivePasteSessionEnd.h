#pragma once

class ClipBarCommandReleaseMonitor;
class CommandVMonitor;

// What an archive paste session takes down when it ends while the clip bar is not up:
// the Command-release watch, and with it the Command+V gesture, which would otherwise
// never hear Command go up and would open the bar on the first V of the next Command+V.
// While the bar is up both go on: the bar still waits for the release.
void endArchivePasteSession(bool clipBarVisible, ClipBarCommandReleaseMonitor& releaseMonitor, CommandVMonitor* commandVMonitor);
