#pragma once

#include <QString>

#include <memory>

// An exclusive lock on a file that keeps a second instance of the program from opening
// the saved clips; released when the lock (or the process) goes away.
class OtherInstanceLock {
public:
    struct Result {
        std::unique_ptr<OtherInstanceLock> lock;
        // Another process holds the lock.
        bool heldByAnother = false;
        // Why the lock could not be tried at all; empty otherwise.
        QString error;
    };

    // Never blocks. The file is made (owner only) when missing and is never removed, so two
    // processes always lock the same file.
    static Result acquire(QString const& path);
    // The lock file of the program with that identifier in the user's runtime folder; empty
    // without a runtime folder.
    static QString standardPath(QString const& runtimeFolder, QString const& identifier);

    ~OtherInstanceLock();
    OtherInstanceLock(OtherInstanceLock const&) = delete;
    OtherInstanceLock& operator=(OtherInstanceLock const&) = delete;

private:
    explicit OtherInstanceLock(int fd) : m_fd(fd) {}
    int m_fd;
};
