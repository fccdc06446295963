/*
 * Reads a pasteboard in one go for those that can answer without waiting. Both read and readType
 * end in readNow unless a subclass overrides read, and the callback then runs before they return.
 * readNow gathers the bytes type by type and drops them all if the copy grows too large or the
 * owner changes meanwhile.
 */
#include "platform/Pasteboard.h"

#include <cstdio>

std::unique_ptr<PasteboardReading> Pasteboard::read(std::int64_t changeCount, PasteboardRequest request, CaptureDone done)
{
    done(readNow(changeCount, request));
    return nullptr;
}

std::unique_ptr<PasteboardReading> Pasteboard::readType(QString const& type, TypeDone done)
{
    return read(changeCount(), PasteboardRequest::forUserAction(QStringList {type}), [type, done = std::move(done)](PasteboardCapture capture) {
        std::optional<QByteArray> bytes;
        // A complete outcome can still come without entries, so both are tested. Were the type
        // listed twice, the later bytes would win.
        if (capture.outcome == PasteboardCapture::Outcome::complete && capture.entries)
            for (auto& [offered, data] : *capture.entries)
                if (offered == type)
                    bytes = std::move(data);
        done(std::move(bytes));
    });
}

PasteboardCapture Pasteboard::readNow(std::int64_t changeCount, PasteboardRequest const& request)
{
    PasteboardCapture capture;
    capture.changeCount = changeCount;
    auto const offered = types();
    // The outcome stays complete here; only the missing entries show that no list was given.
    if (!offered)
        return capture;
    // The marker is read first, so that a secret copy's contents are never read at all.
    if (!request.readSecret && offered->contains(PasteboardType::passwordManagerHint)
        && dataForType(PasteboardType::passwordManagerHint).value_or(QByteArray()).trimmed() == "secret") {
        capture.outcome = PasteboardCapture::Outcome::secret;
        return capture;
    }
    capture.entries.emplace();
    qsizetype kept = 0;
    for (auto const& type : *offered) {
        if (request.types && !request.types->contains(type))
            continue;
        auto bytes = dataForType(type);
        if (!bytes)
            continue;
        // Counted before storing: 300 MiB and then 212 MiB just fit, and one byte more ends the
        // reading.
        kept += bytes->size();
        if (kept > PasteboardCapture::maxBytes) {
            std::printf("Orlune: the copy on the pasteboard holds more than %lld MiB; skipping it.\n",
                static_cast<long long>(PasteboardCapture::maxBytes >> 20));
            std::fflush(stdout);
            capture.outcome = PasteboardCapture::Outcome::tooLarge;
            capture.entries.reset();
            return capture;
        }
        capture.entries->emplace_back(type, std::move(*bytes));
    }
    // Checked last, since a new owner midway would mix the bytes of two copies.
    if (this->changeCount() != changeCount) {
        capture.outcome = PasteboardCapture::Outcome::ownerChanged;
        capture.entries.reset();
    }
    return capture;
}
