#include "platform/Pasteboard.h"

std::unique_ptr<PasteboardReading> Pasteboard::readAll(std::int64_t changeCount, CaptureDone done)
{
    done(readAllNow(changeCount));
    return nullptr;
}

PasteboardCapture Pasteboard::readAllNow(std::int64_t changeCount)
{
    PasteboardCapture capture;
    capture.changeCount = changeCount;
    auto const offered = types();
    if (!offered)
        return capture;
    // The marker is read first, so that a secret copy's contents are never read at all.
    if (offered->contains(PasteboardType::passwordManagerHint)
        && dataForType(PasteboardType::passwordManagerHint).value_or(QByteArray()).trimmed() == "secret") {
        capture.outcome = PasteboardCapture::Outcome::secret;
        return capture;
    }
    capture.entries.emplace();
    for (auto const& type : *offered)
        if (auto bytes = dataForType(type))
            capture.entries->emplace_back(type, std::move(*bytes));
    if (this->changeCount() != changeCount) {
        capture.outcome = PasteboardCapture::Outcome::ownerChanged;
        capture.entries.reset();
    }
    return capture;
}
