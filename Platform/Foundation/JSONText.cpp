/*
 * Writes text as a JSON string literal with its own escaping and UTF-8 checking, and measures a
 * JSON text's nesting and value count through the JSON library's event-driven parser without
 * building a tree. appendJSONString copies plain runs whole, escapes ASCII specials itself and
 * hands each byte from 0x80 up to sequenceAt. jsonShape drives a ShapeCounter whose callbacks
 * count each value and container and stop the parse by returning false once a bound is passed.
 */
#include "Platform/Foundation/JSONText.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>

namespace Platform {

namespace {

// Written once in place of each ill-formed sequence, or of each lone byte that starts none.
constexpr std::string_view replacement = "\xEF\xBF\xBD";

// How many bytes of the well-formed sequence starting at `at` there are:
// the whole sequence when it is complete, otherwise how many of its first
// bytes still fit a well-formed one (0 for a byte that starts none).
struct Sequence {
    std::size_t length = 0;
    bool complete = false;
};

// Expects `at` below text.size(). Only the first continuation byte has a narrowed range, for E0,
// ED, F0 and F4; later ones are 80–BF. Example: "\xE0\x80" gives {1, false}, since 0x80 is below
// A0, and "\xE2\x82" at the end of the text gives {2, false}.
Sequence sequenceAt(std::string_view text, std::size_t at)
{
    const auto lead = static_cast<std::uint8_t>(text[at]);
    std::size_t length = 0;
    std::uint8_t low = 0x80, high = 0xBF;
    // C0 and C1 could only start overlong two-byte forms, so, like 80–BF and F5–FF, they fall to
    // the empty result.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // No overlong forms, no surrogates.
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // No overlong forms, nothing past U+10FFFF.
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return {};
    }
    std::size_t taken = 1;
    for (; taken < length && at + taken < text.size(); ++taken) {
        const auto byte = static_cast<std::uint8_t>(text[at + taken]);
        if (byte < low || byte > high)
            return { taken, false };
        low = 0x80;
        high = 0xBF;
    }
    return { taken, taken == length };
}

// Counts depth and values as the parser meets them and stops it at the first bound passed.
class ShapeCounter {
public:
    using json = nlohmann::json;

    ShapeCounter(std::size_t maximumDepth, std::size_t maximumValues)
        : m_maximumDepth(maximumDepth)
        , m_maximumValues(maximumValues)
    {
    }

    [[nodiscard]] JSONShape shape() const { return m_shape; }

    bool null() { return value(); }
    bool boolean(bool) { return value(); }
    bool number_integer(json::number_integer_t) { return value(); }
    bool number_unsigned(json::number_unsigned_t) { return value(); }
    bool number_float(json::number_float_t, const json::string_t&) { return value(); }
    bool string(json::string_t&) { return value(); }
    bool binary(json::binary_t&) { return value(); }
    // Keys are not counted: a member counts once, through its value.
    bool key(json::string_t&) { return true; }
    bool start_object(std::size_t) { return open(); }
    bool start_array(std::size_t) { return open(); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&)
    {
        m_shape = JSONShape::malformed;
        return false;
    }

private:
    bool value()
    {
        if (++m_values <= m_maximumValues)
            return true;
        m_shape = JSONShape::tooManyValues;
        return false;
    }
    // Depth is checked before the container itself counts as a value: in "[{}]" with depth 1 the
    // object reaches depth 2 and gives tooDeep. For counts, {"a":1,"b":2} counts the object, 1 and
    // 2, so a bound of 2 fails at the third.
    bool open()
    {
        if (++m_depth > m_maximumDepth) {
            m_shape = JSONShape::tooDeep;
            return false;
        }
        return value();
    }
    bool close()
    {
        --m_depth;
        return true;
    }

    const std::size_t m_maximumDepth;
    const std::size_t m_maximumValues;
    std::size_t m_depth = 0;
    std::size_t m_values = 0;
    JSONShape m_shape = JSONShape::within;
};

} // namespace

JSONShape jsonShape(std::string_view text, std::size_t maximumDepth, std::size_t maximumValues)
{
    ShapeCounter counter(maximumDepth, maximumValues);
    (void)nlohmann::json::sax_parse(text, &counter);
    // The parser's own result is not needed: the shape stays within unless a bound or a parse
    // error set it, so an empty text comes back malformed.
    return counter.shape();
}

void appendJSONString(std::string& out, std::string_view text)
{
    static constexpr char hex[] = "0123456789abcdef";
    // Sized for text that needs no escapes, plus the two quotes; escapes and replacements grow it
    // further.
    out.reserve(out.size() + text.size() + 2);
    out += '"';
    std::size_t at = 0;
    while (at < text.size()) {
        // The plain run up to the next byte that needs a look.
        auto end = at;
        while (end < text.size()) {
            const auto byte = static_cast<std::uint8_t>(text[end]);
            // Bytes from 0x80 up leave the run for UTF-8 checking; 0x7F and the rest of printable
            // ASCII are copied as they are.
            if (byte < 0x20 || byte == '"' || byte == '\\' || byte >= 0x80)
                break;
            ++end;
        }
        out.append(text.data() + at, end - at);
        at = end;
        if (at == text.size())
            break;
        const auto byte = static_cast<std::uint8_t>(text[at]);
        if (byte < 0x80) {
            out += '\\';
            switch (byte) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '\b': out += 'b'; break;
            case '\t': out += 't'; break;
            case '\n': out += 'n'; break;
            case '\f': out += 'f'; break;
            case '\r': out += 'r'; break;
            default:
                out += "u00";
                out += hex[byte >> 4];
                out += hex[byte & 0xF];
            }
            ++at;
            continue;
        }
        const auto sequence = sequenceAt(text, at);
        if (sequence.complete) {
            out.append(text.data() + at, sequence.length);
            at += sequence.length;
            continue;
        }
        out += replacement;
        // The byte that broke the sequence may start the next character.
        at += sequence.length == 0 ? 1 : sequence.length;
    }
    out += '"';
}

} // namespace Platform
