#include "Sync/Model/EtagText.hpp"

#include <cstring>
#include <utility>

namespace Sync {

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
    const std::size_t length = text->size();
    auto* longer = new char[sizeof length + length];
    std::memcpy(longer, &length, sizeof length);
    std::memcpy(longer + sizeof length, text->data(), length);
    std::memcpy(m_bytes, &longer, sizeof longer);
    m_state = allocated;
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

const char* EtagText::allocation() const noexcept
{
    const char* longer = nullptr;
    std::memcpy(&longer, m_bytes, sizeof longer);
    return longer;
}

void EtagText::release() noexcept
{
    if (m_state == allocated)
        delete[] allocation();
    m_state = absent;
}

std::optional<std::string_view> EtagText::view() const noexcept
{
    if (m_state == absent)
        return std::nullopt;
    if (m_state == allocated) {
        const char* longer = allocation();
        std::size_t length = 0;
        std::memcpy(&length, longer, sizeof length);
        return std::string_view(longer + sizeof length, length);
    }
    return std::string_view(m_bytes, m_state - 1u);
}

} // namespace Sync
