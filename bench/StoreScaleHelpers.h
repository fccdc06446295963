/*
 * Builds in-memory clips for a store of a chosen size and reads the clocks such runs are timed
 * with. Contents come from the global random generator, so they change from run to run. Both
 * clocks give running totals in seconds, so only the difference of two readings means anything.
 */
#pragma once

#include "model/ClipboardItem.h"
#include "platform/Pasteboard.h"

#include <QByteArray>
#include <QRandomGenerator>

#include <chrono>
#include <memory>
#include <vector>
#include <sys/resource.h>

// What the big-store benchmarks share: their clips and their clocks.
namespace StoreScaleHelpers {

inline QByteArray randomBytes(int bytes)
{
    QByteArray data(bytes, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(data.data()), bytes / 4);
    return data;
}

inline std::shared_ptr<ClipboardItem> textClip(int index)
{
    auto text = QByteArray("copied text ") + QByteArray::number(index) + " " + randomBytes(120).toBase64();
    // Base64 keeps the text ASCII, so cutting the title at 60 bytes never splits a character.
    return ClipboardItem::create({{PasteboardType::string, text}}, QString::fromUtf8(text.left(60)), std::nullopt);
}

// Texts with pictures spread evenly among them (locked, so that no trim takes them).
inline std::vector<std::shared_ptr<ClipboardItem>> textsAndPictures(int texts, int pictures, int pictureBytes)
{
    std::vector<std::shared_ptr<ClipboardItem>> clips;
    int placed = 0;
    for (int i = 0; i < texts + pictures; ++i) {
        // 10 texts and 3 pictures give a step of 10 / 3 + 1 = 4: pictures land at 0, 4 and 8, and
        // the count stops a fourth at 12.
        bool picture = pictures > 0 && (texts == 0 || (i % (texts / pictures + 1) == 0 && placed < pictures));
        if (!picture) {
            clips.push_back(textClip(i));
            continue;
        }
        ++placed;
        auto clip = ClipboardItem::create({{PasteboardType::png, randomBytes(pictureBytes)}}, QString(), std::nullopt);
        clip->isLocked = true;
        clips.push_back(clip);
    }
    return clips;
}

// User plus system time over all threads of the process, so it can outrun wall time.
inline double cpuSeconds()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    auto s = [](timeval t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return s(usage.ru_utime) + s(usage.ru_stime);
}

inline double wallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}
