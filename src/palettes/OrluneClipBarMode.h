#pragma once

// The two lists the clip bar can show: the history on its front, the active archive on its back.
enum class OrluneClipBarMode { history, archive };
