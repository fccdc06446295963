#pragma once

#include "platform/FileSystem.h"
#include "store/ClipboardStore.h"
#include "store/EncodedHistory.h"
#include "store/StartupHistoryBackup.h"

#include <sys/resource.h>

#include <algorithm>
#include <string>

// What saving one copy must cost, measured on the saved history in CPU seconds of this
// process (the mean of a few runs). The format's floor: the unchanged bytes of the last file
// copied inside the kernel, the new clip's bytes written, fsync, rename (over the last run's
// file, so that an old file of that size is let go, as a save lets the old history go). The
// journal's, for information: the new clip's bytes appended and one fsync.
struct SaveFloors {
    double formatCPU = 0;
    double journalCPU = 0;

    static double cpuSeconds()
    {
        rusage usage {};
        ::getrusage(RUSAGE_SELF, &usage);
        auto s = [](timeval t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
        return s(usage.ru_utime) + s(usage.ru_stime);
    }

    // The mean, as the saves measured against it are.
    template<class F>
    static double meanCPU(int runs, F&& f)
    {
        auto cpu = cpuSeconds();
        for (int i = 0; i < runs; ++i)
            f();
        return (cpuSeconds() - cpu) / runs;
    }

    // One run of the format's floor over the history file as it is now: its CPU seconds.
    static double formatRun(FileSystem& fileSystem, QString const& historyFile, std::string const& scratch,
        EncodedHistory::Piece const& piece)
    {
        auto cpu = cpuSeconds();
        auto source = fileSystem.openForReading(fileSystemPath(historyFile));
        auto size = source->attributes().size;
        auto file = fileSystem.createFile(scratch + ".new", 0600);
        file->write("[", 1);
        for (auto const& part : piece)
            file->write(part.constData(), std::size_t(part.size()));
        file->write(",", 1);
        for (std::int64_t at = 1; at < size;) {
            auto n = fileSystem.copyRange(*source, at, *file, std::size_t(std::min<std::int64_t>(size - at, 1 << 30)));
            if (n == 0)
                break;
            at += std::int64_t(n);
        }
        file->sync();
        file->close();
        fileSystem.replace(scratch + ".new", scratch);
        return cpuSeconds() - cpu;
    }

    static SaveFloors measure(FileSystem& fileSystem, QString const& historyFile, std::string const& scratch,
        ClipboardItem const& newClip)
    {
        SaveFloors floors;
        auto piece = EncodedHistory::encode(newClip);
        // The first run has no old file to let go.
        formatRun(fileSystem, historyFile, scratch, piece);
        floors.formatCPU = meanCPU(5, [&] { formatRun(fileSystem, historyFile, scratch, piece); });
        fileSystem.removeFile(scratch);
        auto journal = fileSystem.createFile(scratch + ".journal", 0600);
        floors.journalCPU = meanCPU(20, [&] {
            for (auto const& part : piece)
                journal->write(part.constData(), std::size_t(part.size()));
            journal->sync();
        });
        journal->close();
        fileSystem.removeFile(scratch + ".journal");
        return floors;
    }
};
