#include "Sync/Model/EtagText.hpp"

#include <atomic>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

namespace Sync {

// The head of a longer tag's allocation; the bytes follow it. Eight bytes,
// as the plain length it replaced: a record's common sixteen-byte tag still
// fits the allocator's smallest chunk.
struct EtagText::Shared {
    std::atomic<std::uint32_t> references;
    std::uint32_t length;

    [[nodiscard]] char* bytes() noexcept { return reinterpret_cast<char*>(this + 1); }
};

EtagText::EtagText(std::optional<std::string_view> text)
{
    if (!text)
        return;
    if (text->size() <= inlineCapacity) {
        // An empty view may have no bytes at all behind it, which memcpy must not be given.
        if (!text->empty())
            std::memcpy(m_bytes, text->data(), text->size());
        m_state = static_cast<std::uint8_t>(text->size() + 1);
        return;
    }
    if (text->size() > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("An entity tag this long is not kept.");
    static_assert(sizeof(Shared) == 8);
    const auto length = static_cast<std::uint32_t>(text->size());
    auto* longer = new (::operator new(sizeof(Shared) + length)) Shared { { 1 }, length };
    std::memcpy(longer->bytes(), text->data(), length);
    std::memcpy(m_bytes, &longer, sizeof longer);
    m_state = allocated;
}

EtagText::EtagText(const EtagText& other) noexcept
{
    std::memcpy(m_bytes, other.m_bytes, sizeof m_bytes);
    m_state = other.m_state;
    // A new holder comes from an existing one, so nothing can free the
    // allocation meanwhile: no ordering is needed.
    if (m_state == allocated)
        allocation()->references.fetch_add(1, std::memory_order_relaxed);
}

EtagText::EtagText(EtagText&& other) noexcept
{
    std::memcpy(m_bytes, other.m_bytes, sizeof m_bytes);
    m_state = std::exchange(other.m_state, absent);
}

EtagText& EtagText::operator=(const EtagText& other)
{
    if (this != &other)
        *this = EtagText(other);
    return *this;
}

EtagText& EtagText::operator=(EtagText&& other) noexcept
{
    if (this != &other) {
        release();
        std::memcpy(m_bytes, other.m_bytes, sizeof m_bytes);
        m_state = std::exchange(other.m_state, absent);
    }
    return *this;
}

EtagText::~EtagText()
{
    release();
}

EtagText::Shared* EtagText::allocation() const noexcept
{
    Shared* longer = nullptr;
    std::memcpy(&longer, m_bytes, sizeof longer);
    return longer;
}

void EtagText::release() noexcept
{
    // The last holder frees it, after every other holder's reads.
    if (m_state == allocated) {
        auto* longer = allocation();
        if (longer->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            longer->~Shared();
            ::operator delete(longer);
        }
    }
    m_state = absent;
}

std::optional<std::string_view> EtagText::view() const noexcept
{
    if (m_state == absent)
        return std::nullopt;
    if (m_state == allocated) {
        auto* longer = allocation();
        return std::string_view(longer->bytes(), longer->length);
    }
    return std::string_view(m_bytes, m_state - 1u);
}

} // namespace Sync
