/*
 * Builds the readable texts of decoding and encoding failures (a kind name, the coding path joined
 * by dots, the debug text) and moves a decoding error's path under the path where its value was
 * found.
 */
#include "Quarlink/Coding/DecodingError.hpp"

namespace Quarlink {

namespace {

// Dots go only between keys: {"data", "Index 0"} gives "data.Index 0", and an empty path gives "".
std::string joined(const std::vector<std::string>& path)
{
    std::string text;
    for (const auto& key : path) {
        if (!text.empty())
            text += '.';
        text += key;
    }
    return text;
}

const char* kindName(DecodingError::Kind kind)
{
    switch (kind) {
    case DecodingError::Kind::typeMismatch:
        return "typeMismatch";
    case DecodingError::Kind::valueNotFound:
        return "valueNotFound";
    case DecodingError::Kind::keyNotFound:
        return "keyNotFound";
    case DecodingError::Kind::dataCorrupted:
        return "dataCorrupted";
    }
    // Reached only by a value outside the enumerators, which then reads as "dataCorrupted".
    return "dataCorrupted";
}

} // namespace

DecodingError::DecodingError(Kind kind, std::vector<std::string> codingPath, std::string debugDescription)
    : m_kind(kind)
    , m_codingPath(std::move(codingPath))
    , m_debugDescription(std::move(debugDescription))
{
}

DecodingError DecodingError::locatedUnder(std::vector<std::string> path) const
{
    // The outer path comes first: {"id"} placed under {"user"} becomes {"user", "id"}, while the
    // kind and debug text stay the same.
    path.insert(path.end(), m_codingPath.begin(), m_codingPath.end());
    return DecodingError(m_kind, std::move(path), m_debugDescription);
}

std::string DecodingError::codingPathString() const
{
    return joined(m_codingPath);
}

std::string DecodingError::description() const
{
    return std::string("DecodingError.") + kindName(m_kind) + " at \"" + codingPathString() + "\": " + m_debugDescription;
}

EncodingError::EncodingError(std::vector<std::string> codingPath, std::string debugDescription)
    : m_codingPath(std::move(codingPath))
    , m_debugDescription(std::move(debugDescription))
{
}

std::string EncodingError::description() const
{
    return "EncodingError.invalidValue at \"" + joined(m_codingPath) + "\": " + m_debugDescription;
}

} // namespace Quarlink
