#pragma once

#include <QString>

#include <optional>

// Makes the folder, and every missing folder above it, the owner's alone (0700) whatever
// the umask; an existing folder of ours loses group and other access, and folders above
// it that already exist are left as they are. Answers why it failed, or nothing.
std::optional<QString> preparePrivateFolder(QString const& path);

// Owner read and write only (0600), whatever the umask, on an open file.
bool makeOwnerOnly(int fileDescriptor);
