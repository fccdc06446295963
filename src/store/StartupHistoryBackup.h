#pragma once

#include "platform/FileSystem.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// The saved-clips folder is read only through a hashed inventory of it.
namespace StartupHistoryBackup {

// One regular file: its path relative to the folder, as listed, joined by "/".
struct Entry {
    QString path;
    std::int64_t bytes = 0;
    QString sha256;

    bool operator==(Entry const& other) const;
};

struct Inventory {
    std::vector<Entry> entries;
    std::vector<QString> directories;

    bool operator==(Inventory const& other) const;
};

class Failure : public std::exception {
public:
    enum Case { unsupportedPath, changedOrIncomplete };

    explicit Failure(Case which) : m_case(which) {}
    Case which() const { return m_case; }
    QString errorDescription() const;
    char const* what() const noexcept override;
    bool operator==(Failure const& other) const { return m_case == other.m_case; }

private:
    Case m_case;
};

// The receipt of a verified backup of an inventory; made by the start-up backup.
struct Receipt;

struct Input {
    QString source;
    std::optional<Inventory> inventory;
    std::shared_ptr<Receipt const> receipt;

    // The bytes of a listed file, only when they are exactly the inventoried ones;
    // nothing when the inventory lists no such file.
    std::optional<QByteArray> verifiedData(QString const& relativePath, FileSystem& fileSystem) const;
    // Throws unless the folder is still exactly as inventoried.
    void verifySourceUnchanged(FileSystem& fileSystem) const;
};

// Nothing when the folder does not exist.
std::optional<Inventory> inventory(QString const& folder, FileSystem& fileSystem);

} // namespace StartupHistoryBackup

// Nothing, without an error, when no item exists at the path.
std::optional<FileAttributes> attributesIfExists(QString const& path, FileSystem& fileSystem);

// Paths of the saved clips are text; the system gets their UTF-8 bytes.
std::string fileSystemPath(QString const& path);

// The size and SHA-256 of a regular file, read in pieces; anything else at the path fails.
std::pair<std::int64_t, QString> hashedFile(QString const& path, FileSystem& fileSystem, StartupHistoryBackup::Failure::Case whenNotRegular);

// The whole of a regular file; anything else at the path fails with changedOrIncomplete.
QByteArray readWholeFile(QString const& path, FileSystem& fileSystem);
