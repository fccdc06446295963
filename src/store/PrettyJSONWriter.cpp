/*
 * Turns JSON events into text indented by two spaces a level, gathered in m_out and handed to
 * m_sink in chunks. Values pass through beforeValue, which writes the comma and line break their
 * place needs; m_levels holds the open containers, and m_afterKey marks a name still waiting for
 * its value. Text shorter than a chunk stays in m_out until flush is called.
 */
#include "store/PrettyJSONWriter.h"

#include <cstdio>
#include <cstring>

void PrettyJSONWriter::newlineAndIndent(std::size_t depth)
{
    put('\n');
    for (std::size_t i = 0; i < depth; ++i)
        put("  ", 2);
}

void PrettyJSONWriter::beforeValue()
{
    // Key has already written the separator and counted the member, so its value follows on the
    // same line.
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (m_levels.empty())
        return;
    auto& level = m_levels.back();
    if (level.count++ > 0)
        put(',');
    newlineAndIndent(m_levels.size());
}

bool PrettyJSONWriter::open(char bracket, bool isArray)
{
    beforeValue();
    put(bracket);
    m_levels.push_back({isArray, 0});
    return true;
}

bool PrettyJSONWriter::close(char bracket)
{
    if (m_levels.empty() || m_afterKey)
        return false;
    auto level = m_levels.back();
    m_levels.pop_back();
    // An empty container closes on the line where it opened, as [] or {}.
    if (level.count > 0)
        newlineAndIndent(m_levels.size());
    put(bracket);
    m_complete = m_levels.empty();
    return true;
}

bool PrettyJSONWriter::Key(char const* text, rapidjson::SizeType length, bool)
{
    // A name is refused outside an object, inside an array, or straight after another name.
    if (m_levels.empty() || m_levels.back().isArray || m_afterKey)
        return false;
    beforeValue();
    quoted(text, length);
    put(": ", 2);
    m_afterKey = true;
    return true;
}

bool PrettyJSONWriter::String(char const* text, rapidjson::SizeType length, bool)
{
    beforeValue();
    quoted(text, length);
    m_complete = m_levels.empty();
    return true;
}

bool PrettyJSONWriter::Int64(std::int64_t value)
{
    beforeValue();
    auto digits = QByteArray::number(qlonglong(value));
    put(digits.constData(), std::size_t(digits.size()));
    m_complete = m_levels.empty();
    return true;
}

bool PrettyJSONWriter::Bool(bool value)
{
    beforeValue();
    value ? put("true", 4) : put("false", 5);
    m_complete = m_levels.empty();
    return true;
}

bool PrettyJSONWriter::RawValue(char const* json, std::size_t length, rapidjson::Type)
{
    beginRaw();
    rawPiece(json, length);
    endRaw();
    return true;
}

void PrettyJSONWriter::rawPiece(char const* json, std::size_t length)
{
    if (qsizetype(length) < chunkSize) {
        put(json, length);
        return;
    }
    // Earlier text must leave first to keep the output in order; the large piece then skips the
    // copy into m_out.
    flush();
    m_sink(json, length);
}

void PrettyJSONWriter::rawPiece(QByteArray const& json)
{
    if (!m_shared || json.size() < chunkSize) {
        rawPiece(json.constData(), std::size_t(json.size()));
        return;
    }
    flush();
    // The array is appended as a QByteArray, which shares its bytes instead of copying them.
    m_shared->push_back(json);
}

// Escapes what JSON requires (quote, backslash, control characters); UTF-8 passes as it is.
void PrettyJSONWriter::quoted(char const* text, std::size_t length)
{
    put('"');
    // Start of the bytes not yet written. For a"b, the quote at 1 writes a and then its escape,
    // sets run to 2, and the last put writes b.
    std::size_t run = 0;
    for (std::size_t i = 0; i < length; ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        put(text + run, i - run);
        run = i + 1;
        switch (c) {
        case '"': put("\\\"", 2); break;
        case '\\': put("\\\\", 2); break;
        case '\b': put("\\b", 2); break;
        case '\f': put("\\f", 2); break;
        case '\n': put("\\n", 2); break;
        case '\r': put("\\r", 2); break;
        case '\t': put("\\t", 2); break;
        default: {
            char escape[7];
            std::snprintf(escape, sizeof escape, "\\u%04X", unsigned(c));
            put(escape, 6);
        }
        }
    }
    put(text + run, length - run);
    put('"');
}

void PrettyJSONWriter::put(char const* data, std::size_t length)
{
    m_out.append(data, qsizetype(length));
    if (m_out.size() >= chunkSize)
        flush();
}

void PrettyJSONWriter::flush()
{
    if (m_out.isEmpty())
        return;
    m_sink(m_out.constData(), std::size_t(m_out.size()));
    // Unlike clear(), this keeps the allocated memory for the next chunk.
    m_out.resize(0);
}
