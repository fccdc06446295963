#pragma once

#include "store/StartupHistoryBackup.h"

#include <exception>

// The saved files no longer are what this launch read or wrote, found while saving or
// reloading, where no backup was compared: each situation says what happened in its own
// words instead of the backup's.
class SavedFilesChanged final : public StartupHistoryBackup::Failure {
public:
    enum Situation {
        // The history, an archive or the metadata was changed or removed by another program.
        fileChanged,
        // The folder is no longer as it was inventoried when Orlune started.
        folderChangedSinceStart,
        // Saved files exist that this launch did not open (saving was off at start).
        unopenedSavedClips,
        // A new file's name is already taken, in some letter case.
        nameTaken,
    };

    explicit SavedFilesChanged(Situation situation)
        : Failure(changedOrIncomplete)
        , m_situation(situation)
    {
    }
    Situation situation() const { return m_situation; }
    char const* what() const noexcept override;

private:
    Situation m_situation;
};

// The error unchanged, unless it is a changedOrIncomplete that still speaks of a backup:
// that one is told as the situation (naming the same file).
std::exception_ptr describedAs(std::exception_ptr error, SavedFilesChanged::Situation situation);
