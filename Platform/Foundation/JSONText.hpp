#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Platform {

// Appends `text` to `out` as a JSON string literal, quotes included: `"` and
// `\` escaped, the control characters below U+0020 as \b \t \n \f \r or
// \u00xx, everything else as it is (no escapes for non-ASCII). A byte
// sequence that is not well-formed UTF-8 becomes U+FFFD: an invalid byte on
// its own, or an unfinished sequence up to the byte that breaks it, which is
// then read again as the start of the next character.
void appendJSONString(std::string& out, std::string_view text);

// How a JSON text stands against bounds on how deep its arrays and objects
// nest and on how many values (members and elements, nested ones included) it
// holds. Measured as the text is read, holding nothing of it, so that a text
// beyond either bound never becomes a tree: a parsed value costs many times
// its text.
enum class JSONShape { within, tooDeep, tooManyValues, malformed };
[[nodiscard]] JSONShape jsonShape(std::string_view text, std::size_t maximumDepth, std::size_t maximumValues);

} // namespace Platform
