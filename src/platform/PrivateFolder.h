#pragma once

#include <QString>

#include <optional>

// Makes the folder, and every missing folder above it, the owner's alone (0700) whatever
// the umask; an existing folder of ours loses group and other access, and folders above
// it that already exist are left as they are. Answers why it failed, or nothing.
std::optional<QString> preparePrivateFolder(QString const& path);

// An existing folder of ours (this user's, not a link) that others may enter or write
// into loses their access; anything else at the path, or nothing, is left alone. Answers
// why it failed, or nothing.
std::optional<QString> tightenOwnFolder(QString const& path);

// Owner read and write only (0600), whatever the umask, on an open file.
bool makeOwnerOnly(int fileDescriptor);

// The user's runtime folder, for files that last one session (the single-instance lock,
// texts handed to the editor): the platform's runtime location when it gives one; else one
// fixed folder per user in /tmp, "orlune-runtime-" and the user id, made 0700 and used only
// while it is this user's folder, 0700 and not a link. Empty, with why in `error`, when
// neither can be used.
QString standardRuntimeFolder(QString* error = nullptr);
// The same with the runtime location and the fallback's parent given.
QString runtimeFolder(QString const& runtimeLocation, QString const& fallbackParent, QString* error = nullptr);

// `name` in the runtime folder; empty when there is no runtime folder, so that nothing is
// ever made at the file-system root or relative to the working folder.
QString pathInRuntimeFolder(QString const& runtimeFolder, QString const& name);
