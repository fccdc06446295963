#include "store/StreamDigest.h"

#include "platform/FileSystem.h"

#include <cstdint>

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>

StreamDigest::~StreamDigest()
{
    stopHashing();
}

std::int64_t StreamDigest::readFrom(ReadableFile& file, std::function<void(char const*, std::size_t)> const& observe)
{
    std::int64_t count = 0;
    for (;;) {
        auto piece = sparePiece();
        piece.resize(pieceSize);
        auto n = file.read(piece.data(), pieceSize);
        if (n == 0)
            return count;
        piece.resize(n);
        count += std::int64_t(n);
        char const* data = piece.data();
        if (m_hashedHere < bytesHashedHere) {
            m_hash.update(data, n);
            m_hashedHere += n;
            observe(data, n);
            continue;
        }
        // The hashing thread only reads the piece, and it comes back as a spare only after
        // it is hashed; here it is not taken again before `observe` is done with it.
        m_filling = std::move(piece);
        handOver();
        observe(data, n);
    }
}

StreamDigest::Piece StreamDigest::sparePiece()
{
    std::unique_lock lock(m_mutex);
    if (m_spare.empty())
        return Piece();
    auto piece = std::move(m_spare.back());
    m_spare.pop_back();
    return piece;
}

void StreamDigest::update(char const* data, std::size_t size)
{
    // A thread and its buffers cost more than they save on a short stream.
    if (m_hashedHere < bytesHashedHere) {
        auto n = std::min(size, bytesHashedHere - m_hashedHere);
        m_hash.update(data, n);
        m_hashedHere += n;
        data += n;
        size -= n;
    }
    while (size > 0) {
        if (m_filling.capacity() == 0) {
            std::unique_lock lock(m_mutex);
            if (!m_spare.empty()) {
                m_filling = std::move(m_spare.back());
                m_spare.pop_back();
            }
        }
        if (m_filling.capacity() < pieceSize) {
            m_filling.reserve(pieceSize);
            adviseLargeBuffer(m_filling.data(), pieceSize);
        }
        auto room = pieceSize - m_filling.size();
        auto n = std::min(room, size);
        m_filling.insert(m_filling.end(), data, data + n);
        data += n;
        size -= n;
        if (m_filling.size() == pieceSize)
            handOver();
    }
}

// A full piece goes to the hashing thread, started with the first one; the producer waits
// only when every piece is in flight.
void StreamDigest::handOver()
{
    std::unique_lock lock(m_mutex);
    if (!m_hasher.joinable() && !m_error) {
        try {
            m_hasher = std::thread([this] { hashPieces(); });
        } catch (std::system_error const&) {
            // No thread to be had: hash here, piece by piece.
        } catch (std::bad_alloc const&) {
        }
    }
    if (!m_hasher.joinable()) {
        lock.unlock();
        m_hash.update(m_filling.data(), m_filling.size());
        m_filling.clear();
        return;
    }
    m_full.push_back(std::move(m_filling));
    m_filling = Piece();
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return m_full.size() < piecesInFlight || m_error; });
    if (m_error)
        std::rethrow_exception(m_error);
}

void StreamDigest::hashPieces()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return !m_full.empty() || m_finished; });
        if (m_full.empty())
            return;
        auto piece = std::move(m_full.front());
        m_full.pop_front();
        lock.unlock();
        try {
            m_hash.update(piece.data(), piece.size());
        } catch (...) {
            lock.lock();
            m_error = std::current_exception();
            m_changed.notify_all();
            return;
        }
        piece.clear();
        lock.lock();
        // Nothing may escape this thread: a piece that cannot be kept for later is let go.
        try {
            m_spare.push_back(std::move(piece));
        } catch (std::bad_alloc const&) {
        }
        m_changed.notify_all();
    }
}

void StreamDigest::stopHashing()
{
    if (!m_hasher.joinable())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_finished = true;
    }
    m_changed.notify_all();
    m_hasher.join();
}

QString StreamDigest::hexDigest()
{
    stopHashing();
    if (m_error)
        std::rethrow_exception(m_error);
    m_hash.update(m_filling.data(), m_filling.size());
    m_filling.clear();
    return m_hash.hexDigest();
}
