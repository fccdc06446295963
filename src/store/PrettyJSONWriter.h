#pragma once

#include <QByteArray>

#include <rapidjson/rapidjson.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

// Indented JSON (two spaces, "key": value) for the writer interface the clip and the
// archive write themselves to. Raw values (the Base64 of clip data, often megabytes) go
// out in pieces of their own instead of byte by byte.
class PrettyJSONWriter {
public:
    using Sink = std::function<void(char const*, std::size_t)>;

    // Hands the JSON to the sink in pieces of about a mebibyte; finish() sends the last.
    explicit PrettyJSONWriter(Sink sink, qsizetype reserve = chunkSize + 64 * 1024) : m_sink(std::move(sink)) { m_out.reserve(reserve); }

    bool StartObject() { return open('{', false); }
    bool EndObject(rapidjson::SizeType = 0) { return close('}'); }
    bool StartArray() { return open('[', true); }
    bool EndArray(rapidjson::SizeType = 0) { return close(']'); }
    bool Key(char const* text) { return Key(text, rapidjson::SizeType(std::strlen(text))); }
    bool Key(char const* text, rapidjson::SizeType length, bool = false);
    bool String(char const* text, rapidjson::SizeType length, bool = false);
    bool Int64(std::int64_t value);
    bool Bool(bool value);
    bool RawValue(char const* json, std::size_t length, rapidjson::Type);
    // One raw value handed over in pieces, so that a big one is never held whole here:
    // beginRaw(), the pieces in order, endRaw().
    void beginRaw() { beforeValue(); }
    void rawPiece(char const* json, std::size_t length);
    // Kept as it is, without a copy, when writing an element into pieces.
    void rawPiece(QByteArray const& json);
    void endRaw() { m_complete = m_levels.empty(); }
    bool IsComplete() const { return m_complete && m_levels.empty(); }

    void finish() { flush(); }

    // One element of a top-level array as it stands there, from its line break and indent
    // on, handed to `sink` as it is written.
    template<class Write>
    static void element(Sink sink, Write const& write)
    {
        writeElement(std::move(sink), nullptr, write);
    }
    // The same, held in pieces: big raw values (Base64 of clip data) are shared, not copied.
    template<class Write>
    static std::vector<QByteArray> element(Write const& write)
    {
        std::vector<QByteArray> pieces;
        writeElement([&](char const* data, std::size_t size) { pieces.emplace_back(data, qsizetype(size)); }, &pieces, write);
        return pieces;
    }

private:
    template<class Write>
    static void writeElement(Sink sink, std::vector<QByteArray>* shared, Write const& write)
    {
        // Most clips are short: the buffer grows only for the ones that are not.
        PrettyJSONWriter writer(std::move(sink), 4096);
        writer.m_shared = shared;
        writer.m_levels.push_back({true, 0});
        write(writer);
        writer.finish();
    }

    struct Level {
        bool isArray;
        int count;
    };

    void beforeValue();
    void quoted(char const* text, std::size_t length);
    bool open(char bracket, bool isArray);
    bool close(char bracket);
    void newlineAndIndent(std::size_t depth);
    void put(char const* data, std::size_t length);
    void put(char c) { put(&c, 1); }
    void flush();

    static constexpr qsizetype chunkSize = 1024 * 1024;

    Sink m_sink;
    QByteArray m_out;
    std::vector<Level> m_levels;
    bool m_afterKey = false;
    bool m_complete = false;
    std::vector<QByteArray>* m_shared = nullptr;
};
