#pragma once

#include "Platform/Foundation/Data.hpp"
#include "Platform/Foundation/Date.hpp"
#include "Platform/Foundation/URL.hpp"
#include "Quarlink/Coding/DecodingError.hpp"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <concepts>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace Quarlink {

using JSON = nlohmann::json;
// A JSON tree that keeps the keys of its objects in the order they were written.
using OrderedJSON = nlohmann::ordered_json;

// How record keys are written.
enum class KeyEncodingStrategy {
    // Each key as the record names it.
    useDefaultKeys,
    // Each key through `snakeCaseKey` ("fileIDs" gives "file_ids").
    convertToSnakeCase,
};

// How a date is written.
enum class DateEncodingStrategy {
    // Seconds since 2001-01-01 as a number with a fraction: the setting when nothing else is chosen.
    deferredToDate,
    // Whole seconds since 1970 as an integer, cut toward zero (1.9 s gives 1, -1.5 s gives -1).
    wholeSecondsSince1970,
};

class JSONObjectWriter;

// A record that writes its fields as a JSON object: `void encode(JSONObjectWriter&) const`.
template<class T>
concept JSONEncodableRecord = requires(const T& value, JSONObjectWriter& writer) {
    { value.encode(writer) } -> std::same_as<void>;
};

namespace Detail {

// What all writers of one encoding share: the settings and the first failure.
struct EncodingContext {
    KeyEncodingStrategy keyStrategy;
    DateEncodingStrategy dateStrategy;
    std::optional<EncodingError> failure;
    // The first text that compact JSON cannot hold where no value check saw
    // it (a key, a URL, a tree written as it is); it counts only when no
    // value failed, so a value's failure keeps its path.
    std::optional<EncodingError> textFailure;
};

template<class T>
struct IsVector : std::false_type { };
template<class U>
struct IsVector<std::vector<U>> : std::true_type { };
template<class T>
struct IsOptional : std::false_type { };
template<class U>
struct IsOptional<std::optional<U>> : std::true_type { };

// The compact text of a value appended to `out`, byte for byte what dumping
// its tree would give: the same escapes and the same number formatting.
void writeString(std::string_view text, std::string& out, EncodingContext& context, const std::vector<std::string>& path);
void writeDouble(double value, std::string& out, EncodingContext& context, const std::vector<std::string>& path);
void writeDate(const Platform::Date& date, std::string& out, const EncodingContext& context);
void writeTree(const OrderedJSON& tree, std::string& out, EncodingContext& context);
void writeTree(const JSON& tree, std::string& out, EncodingContext& context);
// A text no value check saw (a key, a URL): one that compact JSON cannot hold
// sets the context's text failure, as dumping its tree would have thrown.
void writeUncheckedText(std::string_view text, std::string& out, EncodingContext& context);

template<std::integral T>
void writeInteger(T value, std::string& out)
{
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

// A value written without descending: its path is needed only for its own failure.
template<class T>
struct IsLeaf : std::bool_constant<std::is_arithmetic_v<T> || std::is_convertible_v<const T&, std::string_view>
                    || std::is_same_v<T, Platform::Date> || std::is_same_v<T, Platform::URL>> { };

template<class T>
void writeValue(const T& value, std::string& out, EncodingContext& context, const std::vector<std::string>& path);

// Room for a whole request body in one allocation: an announcement with a
// long name and a 40-digit hash takes about 200 bytes.
inline constexpr std::size_t bodyTextCapacity = 256;

} // namespace Detail

// The fields of one JSON object being written, in the order they are
// written, straight into compact text (without the braces, behind what the
// text holds). Keys pass through the encoder's key setting at every depth;
// the first value that cannot be written fails the whole encoding. A record
// writes each key once: text cannot take a field back.
class JSONObjectWriter {
public:
    JSONObjectWriter(std::string& text, Detail::EncodingContext& context, std::vector<std::string> codingPath)
        : m_text(&text)
        , m_context(&context)
        , m_codingPath(std::move(codingPath))
    {
    }

    // Writes a field. T is bool, an integer type, double, a text, Platform::Date,
    // Platform::URL (its absolute text),
    // JSON or OrderedJSON (written as it is, its keys unconverted; a JSON
    // object's keys in its own, sorted order), std::vector of these, or a
    // `JSONEncodableRecord`. An absent std::optional leaves the key out (it is
    // never written as null).
    template<class T>
    void encode(std::string_view key, const T& value)
    {
        if constexpr (Detail::IsOptional<T>::value) {
            if (!value)
                return;
            encode(key, *value);
        } else if constexpr (Detail::IsLeaf<T>::value) {
            // Every field of every body comes here: its path is made only
            // when it fails, not copied for each field written.
            auto name = wireName(key);
            const bool failedBefore = m_context->failure.has_value();
            beginField(name);
            Detail::writeValue(value, *m_text, *m_context, m_codingPath);
            if (!failedBefore && m_context->failure)
                locateFailure(name);
        } else {
            auto name = wireName(key);
            auto path = m_codingPath;
            path.push_back(name);
            beginField(name);
            Detail::writeValue(value, *m_text, *m_context, path);
        }
    }

private:
    [[nodiscard]] std::string wireName(std::string_view key) const;
    // The failure a leaf under `name` just raised, placed under it.
    void locateFailure(const std::string& name);
    // The separator and the key of the next field, in text.
    void beginField(const std::string& name);

    std::string* m_text;
    bool m_wroteField { false };
    Detail::EncodingContext* m_context;
    std::vector<std::string> m_codingPath;
};

// Writes values as compact UTF-8 JSON (no whitespace, no line breaks; the
// keys of a record in the order its `encode` writes them). Numbers are written the same
// under every process locale. A plain value; make one per use.
class JSONEncoder {
public:
    JSONEncoder() = default;

    [[nodiscard]] KeyEncodingStrategy keyEncodingStrategy() const { return m_keyStrategy; }
    void setKeyEncodingStrategy(KeyEncodingStrategy strategy) { m_keyStrategy = strategy; }
    [[nodiscard]] DateEncodingStrategy dateEncodingStrategy() const { return m_dateStrategy; }
    void setDateEncodingStrategy(DateEncodingStrategy strategy) { m_dateStrategy = strategy; }

    // The value as a JSON tree, keys in written order, read back from its
    // text; fails as `encode` does.
    template<class T>
    [[nodiscard]] std::expected<OrderedJSON, EncodingError> encodeToOrderedJSON(const T& value) const
    {
        auto text = encode(value);
        if (!text)
            return std::unexpected(text.error());
        return OrderedJSON::parse(text->stringView());
    }

    // The same tree, for comparing values: the order of keys is lost.
    template<class T>
    [[nodiscard]] std::expected<JSON, EncodingError> encodeToJSON(const T& value) const
    {
        auto text = encode(value);
        if (!text)
            return std::unexpected(text.error());
        return JSON::parse(text->stringView());
    }

    // The compact text, written straight into one buffer rather than built as
    // a tree and dumped: every request body passes here, and a tree costs an
    // allocation for each node and key on top of the text. Fails on text that
    // is not valid UTF-8 and on numbers that are not finite.
    template<class T>
    [[nodiscard]] std::expected<Platform::Data, EncodingError> encode(const T& value) const
    {
        Detail::EncodingContext context { m_keyStrategy, m_dateStrategy, std::nullopt, std::nullopt };
        std::string text;
        text.reserve(Detail::bodyTextCapacity);
        Detail::writeValue(value, text, context, {});
        if (context.failure)
            return std::unexpected(std::move(*context.failure));
        if (context.textFailure)
            return std::unexpected(std::move(*context.textFailure));
        return Platform::Data(std::move(text));
    }

    // A JSON tree as compact bytes; fails when a string in it is not valid UTF-8.
    [[nodiscard]] static std::expected<Platform::Data, EncodingError> serialize(const JSON& tree);
    [[nodiscard]] static std::expected<Platform::Data, EncodingError> serialize(const OrderedJSON& tree);

private:
    KeyEncodingStrategy m_keyStrategy { KeyEncodingStrategy::useDefaultKeys };
    DateEncodingStrategy m_dateStrategy { DateEncodingStrategy::deferredToDate };
};

template<class T>
void Detail::writeValue(const T& value, std::string& out, EncodingContext& context, const std::vector<std::string>& path)
{
    if constexpr (std::is_same_v<T, bool>) {
        out += value ? "true" : "false";
    } else if constexpr (std::is_integral_v<T>) {
        writeInteger(value, out);
    } else if constexpr (std::is_floating_point_v<T>) {
        writeDouble(static_cast<double>(value), out, context, path);
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        writeString(std::string_view(value), out, context, path);
    } else if constexpr (std::is_same_v<T, Platform::Date>) {
        writeDate(value, out, context);
    } else if constexpr (std::is_same_v<T, Platform::URL>) {
        writeUncheckedText(value.absoluteString(), out, context);
    } else if constexpr (std::is_same_v<T, OrderedJSON> || std::is_same_v<T, JSON>) {
        writeTree(value, out, context);
    } else if constexpr (IsOptional<T>::value) {
        if (!value)
            out += "null";
        else
            writeValue(*value, out, context, path);
    } else if constexpr (IsVector<T>::value) {
        out += '[';
        std::size_t index = 0;
        for (const auto& element : value) {
            if (index > 0)
                out += ',';
            auto elementPath = path;
            elementPath.push_back("Index " + std::to_string(index++));
            writeValue(element, out, context, elementPath);
        }
        out += ']';
    } else {
        static_assert(JSONEncodableRecord<T>, "T cannot be encoded as JSON: give it encode(JSONObjectWriter&) const");
        out += '{';
        JSONObjectWriter writer(out, context, path);
        value.encode(writer);
        out += '}';
    }
}

} // namespace Quarlink
