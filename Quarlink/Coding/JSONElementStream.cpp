#include "Quarlink/Coding/JSONElementStream.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

namespace Quarlink {

namespace {

// The open containers of a tree being built, innermost last: an answer's few
// levels in place, so that a parse makes no room for them; deeper ones beyond.
class OpenContainers {
public:
    void push_back(JSON* container)
    {
        if (m_size < m_near.size())
            m_near[m_size] = container;
        else
            m_far.push_back(container);
        ++m_size;
    }
    void pop_back()
    {
        --m_size;
        if (m_size >= m_near.size())
            m_far.pop_back();
    }
    [[nodiscard]] JSON* back() const { return m_size > m_near.size() ? m_far.back() : m_near[m_size - 1]; }
    [[nodiscard]] std::size_t size() const { return m_size; }
    [[nodiscard]] bool empty() const { return m_size == 0; }

private:
    std::array<JSON*, 8> m_near {};
    std::vector<JSON*> m_far;
    std::size_t m_size { 0 };
};

// The parser's events as values for a tree builder: every scalar as a JSON
// value handed to the builder's `value`, the key of the member that comes next kept.
template<class Builder>
class ValueEvents : public nlohmann::json_sax<JSON> {
public:
    bool null() final { return value(JSON(nullptr)); }
    bool boolean(bool flag) final { return value(JSON(flag)); }
    bool number_integer(number_integer_t number) final { return value(JSON(number)); }
    bool number_unsigned(number_unsigned_t number) final { return value(JSON(number)); }
    bool number_float(number_float_t number, const string_t&) final { return value(JSON(number)); }
    // Texts and keys are copied, not taken: the parser then keeps its buffer
    // at its size for the next token instead of growing a new one each time.
    bool string(string_t& text) final { return static_cast<Builder*>(this)->text(text); }
    bool binary(binary_t& bytes) final { return value(JSON::binary(std::move(bytes))); }
    bool key(string_t& name) final
    {
        m_key.assign(name);
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) final { return false; }

protected:
    bool value(JSON&& item) { return static_cast<Builder*>(this)->take(std::move(item)); }
    bool text(const string_t& text) { return value(JSON(text)); }

    // Puts `item` into an open container (under the kept key in an object); returns where it went.
    JSON* placeIn(JSON& parent, JSON&& item)
    {
        // Each member's key is read afresh before its value: taken, not copied.
        if (parent.is_object())
            return &(parent[std::move(m_key)] = std::move(item));
        parent.push_back(std::move(item));
        return &parent.back();
    }

    std::string m_key;
};

// Builds the document from parser events as nlohmann-json's own tree builder
// does, but diverts the elements of one top-level array to a callback. Given
// fields, an element that is an object of scalars goes into slots instead.
class StreamingBuilder final : public ValueEvents<StreamingBuilder> {
public:
    StreamingBuilder(std::string_view key, const std::function<void(JSON&&, std::size_t)>& element)
        : m_streamedKey(key)
        , m_element(element)
    {
    }

    StreamingBuilder(std::string_view key, std::span<const std::string_view> fields, std::span<std::optional<JSON>> slots,
        const std::function<void(std::size_t)>& flat, const std::function<void(JSON&&, std::size_t)>& element)
        : m_streamedKey(key)
        , m_element(element)
        , m_fields(fields)
        , m_slots(slots)
        , m_flat(&flat)
    {
        m_spareTexts.reserve(std::min(fields.size(), slots.size()));
    }

    JSON takeDocument() { return std::move(m_root); }

    bool start_object(std::size_t) override
    {
        if (m_flat && !m_inFlat && atStreamedList()) {
            clearSlots();
            m_inFlat = true;
            return true;
        }
        leaveFlat();
        return open(JSON::object());
    }
    bool start_array(std::size_t) override
    {
        leaveFlat();
        if (m_stack.size() == 1 && m_stack.back()->is_object() && m_key == m_streamedKey) {
            // The streamed list: an empty array stands in its place.
            (*m_stack.back())[m_key] = JSON::array();
            m_streamDepth = m_stack.size();
            m_nextIndex = 0;
            m_stack.push_back(nullptr);
            return true;
        }
        return open(JSON::array());
    }
    bool end_object() override
    {
        if (m_inFlat) {
            m_inFlat = false;
            (*m_flat)(m_nextIndex++);
            return true;
        }
        return close();
    }
    bool end_array() override
    {
        if (m_streamDepth && m_stack.size() == *m_streamDepth + 1 && m_stack.back() == nullptr) {
            m_stack.pop_back();
            m_streamDepth.reset();
            return true;
        }
        return close();
    }

private:
    bool atStreamedList() const { return m_streamDepth && m_stack.size() == *m_streamDepth + 1; }

    // Places a finished scalar, or a container about to be filled; returns where it went.
    JSON* place(JSON&& item)
    {
        if (m_stack.empty()) {
            m_root = std::move(item);
            return &m_root;
        }
        if (atStreamedList()) {
            m_current = std::move(item);
            return &m_current;
        }
        return placeIn(*m_stack.back(), std::move(item));
    }

    friend class ValueEvents;
    bool take(JSON&& item)
    {
        if (m_inFlat) {
            if (auto* slot = slotFor(m_key))
                *slot = std::move(item);
            return true;
        }
        bool streamed = atStreamedList();
        place(std::move(item));
        if (streamed)
            deliver();
        return true;
    }

    bool text(const std::string& text)
    {
        if (!m_inFlat)
            return take(JSON(text));
        auto* slot = slotFor(m_key);
        if (!slot)
            return true;
        // A text's holder is kept from element to element: only the text itself is new.
        if (!(*slot && (*slot)->is_string())) {
            if (m_spareTexts.empty())
                *slot = JSON(std::string());
            else {
                *slot = std::move(m_spareTexts.back());
                m_spareTexts.pop_back();
            }
        }
        (*slot)->get_ref<std::string&>().assign(text);
        return true;
    }

    std::optional<JSON>* slotFor(std::string_view name)
    {
        for (std::size_t index = 0; index < m_fields.size() && index < m_slots.size(); ++index) {
            if (m_fields[index] == name)
                return &m_slots[index];
        }
        return nullptr;
    }

    void clearSlots()
    {
        for (auto& slot : m_slots) {
            if (slot && slot->is_string())
                m_spareTexts.push_back(std::move(*slot));
            slot.reset();
        }
    }

    // An element with a container inside is built as a tree after all, from
    // what its slots hold so far: all of it that a reader of slots reads.
    void leaveFlat()
    {
        if (!m_inFlat)
            return;
        m_inFlat = false;
        JSON element = JSON::object();
        for (std::size_t index = 0; index < m_fields.size() && index < m_slots.size(); ++index) {
            if (m_slots[index])
                element[m_fields[index]] = std::move(*m_slots[index]);
        }
        open(std::move(element));
    }

    bool open(JSON&& container)
    {
        m_stack.push_back(place(std::move(container)));
        return true;
    }

    bool close()
    {
        m_stack.pop_back();
        if (atStreamedList())
            deliver();
        return true;
    }

    void deliver()
    {
        m_element(std::move(m_current), m_nextIndex++);
        m_current = nullptr;
    }

    std::string_view m_streamedKey;
    const std::function<void(JSON&&, std::size_t)>& m_element;
    std::span<const std::string_view> m_fields;
    std::span<std::optional<JSON>> m_slots;
    const std::function<void(std::size_t)>* m_flat { nullptr };
    // Text holders of earlier elements, for the texts of the next.
    std::vector<JSON> m_spareTexts;
    bool m_inFlat { false };
    JSON m_root;
    JSON m_current;
    // Where values go: the open containers, innermost last; null for the streamed list.
    OpenContainers m_stack;
    std::optional<std::size_t> m_streamDepth;
    std::size_t m_nextIndex { 0 };
};

// Builds the document from parser events as nlohmann-json's own tree builder
// does, but reads one top-level object of scalars into slots instead; stops
// the parse (the tree is then wanted) as soon as that object is anything else.
// Other top-level members outside `kept` (when given) are parsed, not built;
// a nested member, when given, goes to its own slots.
class FlatMemberBuilder final : public ValueEvents<FlatMemberBuilder> {
public:
    FlatMemberBuilder(std::string_view key, std::span<const std::string_view> fields, std::span<std::optional<JSON>> slots,
        std::optional<std::span<const std::string_view>> kept, NestedFlatMember* nested)
        : m_flatKey(key)
        , m_fields(fields)
        , m_slots(slots)
        , m_kept(kept)
        , m_nested(nested)
    {
    }

    [[nodiscard]] bool sawMember() const { return m_sawMember; }
    JSON takeDocument() { return std::move(m_root); }

    bool start_object(std::size_t) override
    {
        if (m_inMember || m_inInner)
            return false;
        if (m_inOuter) {
            if (atInnerKey())
                return enterNestedObject(m_nested->innerFound, m_inInner);
            ++m_skipDepth;
            return true;
        }
        if (atOuterKey())
            return enterNestedObject(m_nested->outerFound, m_inOuter);
        if (skipsContainer())
            return true;
        if (atFlatKey()) {
            if (m_sawMember)
                return false;
            m_sawMember = true;
            m_inMember = true;
            return true;
        }
        return open(JSON::object());
    }
    bool start_array(std::size_t) override
    {
        if (m_inMember || m_inInner)
            return false;
        if (m_inOuter) {
            if (atInnerKey())
                return false;
            ++m_skipDepth;
            return true;
        }
        if (atFlatKey() || atOuterKey())
            return false;
        if (skipsContainer())
            return true;
        return open(JSON::array());
    }
    bool end_object() override
    {
        if (m_inMember) {
            m_inMember = false;
            return true;
        }
        if (m_inInner) {
            m_inInner = false;
            return true;
        }
        if (m_inOuter && m_skipDepth == 0) {
            m_inOuter = false;
            return true;
        }
        return close();
    }
    bool end_array() override { return close(); }

private:
    // Whether the next value is a top-level member left out of the document.
    [[nodiscard]] bool atUnkeptMember() const
    {
        if (!m_kept || m_stack.size() != 1 || !m_stack.back()->is_object() || m_key == m_flatKey)
            return false;
        return std::find(m_kept->begin(), m_kept->end(), m_key) == m_kept->end();
    }

    // A container opening inside a skipped member, or as one.
    bool skipsContainer()
    {
        if (m_skipDepth == 0 && !atUnkeptMember())
            return false;
        ++m_skipDepth;
        return true;
    }

    // The next value is the nested member's outer object, or its inner one (inside the outer).
    [[nodiscard]] bool atOuterKey() const
    {
        return m_nested && m_skipDepth == 0 && m_stack.size() == 1 && m_stack.back()->is_object() && m_key == m_nested->outer;
    }
    [[nodiscard]] bool atInnerKey() const { return m_skipDepth == 0 && m_key == m_nested->inner; }

    // The nested member's outer or inner object opens; false when the text gave that member already.
    bool enterNestedObject(NestedFlatMember::Found& found, bool& inside)
    {
        if (found != NestedFlatMember::Found::absent)
            return false;
        found = NestedFlatMember::Found::object;
        inside = true;
        return true;
    }

    // A null outer or inner object of the nested member; false for any other scalar there.
    bool takeNestedNull(const JSON& item, NestedFlatMember::Found& found)
    {
        if (!item.is_null() || found != NestedFlatMember::Found::absent)
            return false;
        found = NestedFlatMember::Found::null;
        return true;
    }

    // The next value is the member under the flat key itself.
    [[nodiscard]] bool atFlatKey() const
    {
        return !m_inMember && m_skipDepth == 0 && m_stack.size() == 1 && m_stack.back()->is_object() && m_key == m_flatKey;
    }

    friend class ValueEvents;
    bool take(JSON&& item)
    {
        if (m_inMember) {
            placeInSlot(m_fields, m_slots, std::move(item));
            return true;
        }
        if (m_inInner) {
            placeInSlot(m_nested->fields, m_nested->slots, std::move(item));
            return true;
        }
        if (m_inOuter)
            return !atInnerKey() || takeNestedNull(item, m_nested->innerFound);
        if (atOuterKey())
            return takeNestedNull(item, m_nested->outerFound);
        if (atFlatKey())
            return false;
        if (m_skipDepth == 0 && !atUnkeptMember())
            place(std::move(item));
        return true;
    }

    // A value under another name than those in `fields` is dropped; a repeated name keeps the last.
    void placeInSlot(std::span<const std::string_view> fields, std::span<std::optional<JSON>> slots, JSON&& item)
    {
        for (std::size_t index = 0; index < fields.size() && index < slots.size(); ++index) {
            if (fields[index] == m_key) {
                slots[index] = std::move(item);
                break;
            }
        }
    }

    JSON* place(JSON&& item)
    {
        if (m_stack.empty()) {
            m_root = std::move(item);
            return &m_root;
        }
        return placeIn(*m_stack.back(), std::move(item));
    }

    bool open(JSON&& container)
    {
        m_stack.push_back(place(std::move(container)));
        return true;
    }

    bool close()
    {
        if (m_skipDepth > 0)
            --m_skipDepth;
        else
            m_stack.pop_back();
        return true;
    }

    std::string_view m_flatKey;
    std::span<const std::string_view> m_fields;
    std::span<std::optional<JSON>> m_slots;
    std::optional<std::span<const std::string_view>> m_kept;
    NestedFlatMember* m_nested;
    JSON m_root;
    OpenContainers m_stack;
    // How deep the parser is inside a member left out; 0 outside.
    std::size_t m_skipDepth { 0 };
    bool m_inMember { false };
    bool m_sawMember { false };
    // Inside the nested member's outer object (its inner one aside), and inside the inner one.
    bool m_inOuter { false };
    bool m_inInner { false };
};

} // namespace

std::optional<JSON> parseFlatMember(std::string_view text, std::string_view key, std::span<const std::string_view> fields,
    std::span<std::optional<JSON>> slots, std::optional<std::span<const std::string_view>> kept, NestedFlatMember* nested)
{
    FlatMemberBuilder builder(key, fields, slots, kept, nested);
    // Strict, as the whole-document parse: trailing bytes and invalid UTF-8 fail.
    if (!JSON::sax_parse(text, &builder, nlohmann::detail::input_format_t::json, true) || !builder.sawMember())
        return std::nullopt;
    auto document = builder.takeDocument();
    if (!document.is_object())
        return std::nullopt;
    return document;
}

std::expected<JSON, DecodingError> parseStreamingElements(std::string_view text, std::string_view key,
    const std::function<void(JSON&&, std::size_t)>& element)
{
    StreamingBuilder builder(key, element);
    // Strict, as the whole-document parse: trailing bytes and invalid UTF-8 fail.
    if (!JSON::sax_parse(text, &builder, nlohmann::detail::input_format_t::json, true))
        return std::unexpected(DecodingError(DecodingError::Kind::dataCorrupted, {}, "The given data was not valid JSON."));
    return builder.takeDocument();
}

std::expected<JSON, DecodingError> parseStreamingElements(std::string_view text, std::string_view key,
    std::span<const std::string_view> fields, std::span<std::optional<JSON>> slots,
    const std::function<void(std::size_t index)>& flat, const std::function<void(JSON&& element, std::size_t index)>& element)
{
    StreamingBuilder builder(key, fields, slots, flat, element);
    if (!JSON::sax_parse(text, &builder, nlohmann::detail::input_format_t::json, true))
        return std::unexpected(DecodingError(DecodingError::Kind::dataCorrupted, {}, "The given data was not valid JSON."));
    return builder.takeDocument();
}

} // namespace Quarlink
