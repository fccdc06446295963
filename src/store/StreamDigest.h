#pragma once

#include "store/Sha256.h"

#include <QString>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

// SHA-256 of a long stream whose producer is itself busy (an encoder): once the stream
// passes some mebibytes, the rest is hashed on a thread of its own, in order, while the
// producer goes on. Short streams are hashed on the caller's thread alone.
class StreamDigest {
public:
    StreamDigest() = default;
    ~StreamDigest();
    StreamDigest(StreamDigest const&) = delete;
    StreamDigest& operator=(StreamDigest const&) = delete;

    void update(char const* data, std::size_t size);
    QString hexDigest();

private:
    using Piece = std::vector<char>;

    void handOver();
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
