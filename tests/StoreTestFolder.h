#pragma once

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <ftw.h>
#include <map>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

// A private temporary folder in which a test lays out saved-clips fixtures.
class StoreTestFolder {
public:
    StoreTestFolder()
    {
        EXPECT_TRUE(m_dir.isValid());
        m_dir.setAutoRemove(false);
    }
    // Also removes what QDir cannot name (names that are not UTF-8) and never follows links.
    ~StoreTestFolder()
    {
        ::nftw(m_dir.path().toStdString().c_str(), [](char const* p, struct stat const*, int, FTW*) { return ::remove(p); },
            16, FTW_DEPTH | FTW_PHYS);
    }

    QString root() const { return m_dir.path(); }
    QString path(QString const& relative) const { return root() + QLatin1Char('/') + relative; }
    std::string bytesPath(QString const& relative) const { return path(relative).toStdString(); }

    void write(QString const& relative, QByteArray const& bytes) const
    {
        auto full = path(relative);
        QDir().mkpath(full.left(full.lastIndexOf(QLatin1Char('/'))));
        QFile file(full);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    QByteArray read(QString const& relative) const
    {
        QFile file(path(relative));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    bool exists(QString const& relative) const { return QFileInfo::exists(path(relative)) || isLink(relative); }
    bool isLink(QString const& relative) const
    {
        struct stat st {};
        return ::lstat(bytesPath(relative).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    }
    void makeFolder(QString const& relative) const { QDir().mkpath(path(relative)); }
    void remove(QString const& relative) const { QFile::remove(path(relative)); }
    void symlink(QString const& target, QString const& relative) const
    {
        ASSERT_EQ(::symlink(target.toStdString().c_str(), bytesPath(relative).c_str()), 0);
    }
    void fifo(QString const& relative) const { ASSERT_EQ(::mkfifo(bytesPath(relative).c_str(), 0600), 0); }
    void socket(QString const& relative) const
    {
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        auto p = bytesPath(relative);
        ASSERT_LT(p.size(), sizeof(address.sun_path));
        std::copy(p.begin(), p.end(), address.sun_path);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        ::close(fd);
    }
    // Names that are not UTF-8 can only be made through the raw call.
    void writeRawName(QString const& folder, std::string const& name) const
    {
        auto full = bytesPath(folder) + "/" + name;
        FILE* f = std::fopen(full.c_str(), "w");
        ASSERT_TRUE(f);
        std::fclose(f);
    }
    std::uint64_t inode(QString const& relative) const
    {
        struct stat st {};
        return ::lstat(bytesPath(relative).c_str(), &st) == 0 ? st.st_ino : 0;
    }
    unsigned mode(QString const& relative) const
    {
        struct stat st {};
        return ::lstat(bytesPath(relative).c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
    }
    // Every item below a folder by its path from there, with its bytes (folders and other
    // items by their kind), links not followed: to prove nothing on disk changed.
    static std::map<QString, QByteArray> snapshot(QString const& root)
    {
        std::map<QString, QByteArray> items;
        QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            auto path = it.next();
            QFileInfo info(path);
            auto& item = items[path.mid(root.size())];
            if (info.isSymLink() || !info.isFile()) {
                item = info.isSymLink() ? "<link>" : info.isDir() ? "<folder>" : "<other>";
                continue;
            }
            QFile file(path);
            item = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
        }
        return items;
    }
    QStringList names(QString const& relative) const
    {
        return QDir(path(relative)).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }

private:
    QTemporaryDir m_dir;
};

// Runs the work in a child process, whose answer is its exit status; true when it ran to its
// end and answered 0, false when it was killed with SIGKILL (anything else fails the test).
inline bool finishedInChild(std::function<int()> const& work)
{
    pid_t child = ::fork();
    EXPECT_GE(child, 0);
    if (child == 0)
        ::_exit(work());
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    if (WIFEXITED(status)) {
        EXPECT_EQ(WEXITSTATUS(status), 0);
        return true;
    }
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    return false;
}
