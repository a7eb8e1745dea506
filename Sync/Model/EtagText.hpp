#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace Sync {

// A record's entity tag as it keeps it: absent, or a text kept byte for byte
// (an empty one included). A short tag lives inside the object; a longer one
// in an allocation that begins with its length and a count of the copies
// sharing it, so that the object takes thirteen bytes whatever the tag holds,
// and a copy (a record passes through several on its way) takes no
// allocation. Byte alignment, so that a record packs it beside its other
// byte-aligned fields: every record of a tree carries one, twice over during
// a run. Copies may live on different threads, as copies of a text would.
class EtagText {
public:
    static constexpr std::size_t inlineCapacity = 12;

    EtagText() noexcept = default;
    // Implicit: wherever an optional text is given, an etag may stand.
    EtagText(std::optional<std::string_view> text);
    EtagText(const EtagText& other) noexcept;
    EtagText(EtagText&& other) noexcept;
    EtagText& operator=(const EtagText& other);
    EtagText& operator=(EtagText&& other) noexcept;
    ~EtagText();

    [[nodiscard]] std::optional<std::string_view> view() const noexcept;
    [[nodiscard]] bool hasValue() const noexcept { return m_state != absent; }

    // Absent equals only absent; texts compare byte-wise.
    friend bool operator==(const EtagText& left, const EtagText& right) noexcept
    {
        return left.view() == right.view();
    }

private:
    // `m_state` says what `m_bytes` holds: nothing, a text of `m_state - 1`
    // bytes, or the address of an allocation.
    static constexpr std::uint8_t absent = 0;
    static constexpr std::uint8_t allocated = 0xff;
    struct Shared;
    [[nodiscard]] Shared* allocation() const noexcept;
    void release() noexcept;

    char m_bytes[inlineCapacity] {};
    std::uint8_t m_state { absent };
};

static_assert(alignof(EtagText) == 1 && sizeof(EtagText) == EtagText::inlineCapacity + 1);
static_assert(sizeof(const char*) <= EtagText::inlineCapacity);

} // namespace Sync
