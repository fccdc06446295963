#pragma once

#include "store/Sha256.h"

#include <QString>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

class ReadableFile;

// SHA-256 of a long stream whose producer is itself busy (an encoder, or a reader of what it
// reads): once the stream passes some mebibytes, the rest is hashed on a thread of its own,
// in order, while the producer goes on. Short streams are hashed on the caller's thread alone.
class StreamDigest {
public:
    StreamDigest() = default;
    ~StreamDigest();
    StreamDigest(StreamDigest const&) = delete;
    StreamDigest& operator=(StreamDigest const&) = delete;

    void update(char const* data, std::size_t size);
    // Hashes the rest of the file, read into pieces of its own that go to the hashing thread
    // as they are, while `observe` looks at each one here; the bytes read. On a fresh digest only.
    std::int64_t readFrom(ReadableFile& file, std::function<void(char const*, std::size_t)> const& observe);
    QString hexDigest();

private:
    // Grows without zeroing what a read will fill anyway.
    template<class T>
    struct Uninitialized : std::allocator<T> {
        template<class U>
        struct rebind {
            using other = Uninitialized<U>;
        };
        template<class U>
        void construct(U* p) { ::new (static_cast<void*>(p)) U; }
        template<class U, class... Args>
        void construct(U* p, Args&&... args) { ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...); }
    };
    using Piece = std::vector<char, Uninitialized<char>>;

    void handOver();
    Piece sparePiece();
    void hashPieces();
    void stopHashing();

    static constexpr std::size_t bytesHashedHere = 16 * 1024 * 1024;
    static constexpr std::size_t pieceSize = 4 * 1024 * 1024;
    static constexpr std::size_t piecesInFlight = 4;

    Sha256 m_hash;
    std::size_t m_hashedHere = 0;
    Piece m_filling;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Piece> m_full;
    std::vector<Piece> m_spare;
    bool m_finished = false;
    std::exception_ptr m_error;
    std::thread m_hasher;
};
