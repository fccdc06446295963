/*
 * Gives each situation its own message and retells backup failures as a situation. An error that
 * is already a SavedFilesChanged, an unsupportedPath failure and foreign errors pass describedAs()
 * unchanged.
 */
#include "store/SavedFilesChanged.h"

char const* SavedFilesChanged::what() const noexcept
{
    switch (m_situation) {
    case fileChanged:
        break;
    case folderChangedSinceStart:
        return "The saved-clips folder changed since Orlune started. No saved clips were changed.";
    case unopenedSavedClips:
        return "Saved clips exist that Orlune did not open at this start. They were not changed.";
    case nameTaken:
        return "A file of that name already exists in the saved-clips folder. It was not changed.";
    }
    // fileChanged leaves the switch to end here, so a value outside the enum gets a message too.
    return "A saved-clips file (the history, an archive or the metadata) was changed or removed by another program. "
           "Orlune has left it as it is.";
}

std::exception_ptr describedAs(std::exception_ptr error, SavedFilesChanged::Situation situation)
{
    // Rethrowing reveals the type. SavedFilesChanged is itself a Failure, so its handler must come
    // first, or its situation would be overwritten.
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (SavedFilesChanged const&) {
    } catch (StartupHistoryBackup::Failure const& failure) {
        if (failure.which() == StartupHistoryBackup::Failure::changedOrIncomplete)
            return std::make_exception_ptr(concerning(SavedFilesChanged(situation), failure.file()));
    } catch (...) {
    }
    return error;
}
