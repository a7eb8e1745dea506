/*
 * Compares UTF-8 texts and builds their sort keys in a locale's collation order through a table of
 * ICU functions, at secondary strength. State holds the function table and the ICU collator, and
 * closes the collator when it goes. Where either is missing, compare and sortKey fall back to
 * plain byte order. compare tries ICU's UTF-8 comparison first and converts both texts to UTF-16
 * only when that fails, while sortKey always converts.
 */
#include "Platform/Foundation/Collator.hpp"

#include "Platform/Foundation/ICULibrary.hpp"

#include <clocale>
#include <vector>

namespace Platform {

struct Collator::State {
    const ICU::Functions* icu = ICU::functions();
    UCollator* collator = nullptr;
    ~State()
    {
        if (collator)
            icu->collatorClose(collator);
    }
};

namespace {

// "de_DE.UTF-8@euro" is "de_DE" to ICU; the C locale stands for no locale at all.
std::string icuLocaleName(std::string_view name)
{
    auto end = name.find_first_of(".@");
    std::string base(name.substr(0, end));
    if (base == "C" || base == "POSIX")
        return {};
    return base;
}

std::u16string utf16(const ICU::Functions& icu, std::string_view text)
{
    // UTF-16 never needs more units than UTF-8 has bytes, so the text's size is room enough.
    // Malformed bytes become U+FFFD, and a failure gives an empty text.
    std::u16string result(text.size(), u'\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    icu.fromUTF8WithSubstitution(reinterpret_cast<UChar*>(result.data()), static_cast<int32_t>(result.size()), &length,
        text.data(), static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status))
        return {};
    result.resize(static_cast<std::size_t>(length));
    return result;
}

} // namespace

Collator::Collator(std::string_view localeName)
    : m_state(std::make_unique<State>())
{
    // Without ICU the texts compare as bytes, as with no collator at all.
    const auto* icu = m_state->icu;
    if (!icu)
        return;
    auto name = icuLocaleName(localeName);
    UErrorCode status = U_ZERO_ERROR;
    m_state->collator = icu->collatorOpen(name.c_str(), &status);
    // A locale ICU cannot open falls back to the empty name. If that fails too, the collator stays
    // null and every comparison is bytewise.
    if (U_FAILURE(status) || !m_state->collator) {
        status = U_ZERO_ERROR;
        m_state->collator = icu->collatorOpen("", &status);
    }
    if (m_state->collator)
        icu->collatorSetStrength(m_state->collator, UCOL_SECONDARY);
}

Collator Collator::forCollationLocale()
{
    // Queries the process's current LC_COLLATE setting without changing it.
    const char* current = std::setlocale(LC_COLLATE, nullptr);
    return Collator(current ? current : "C");
}

Collator::~Collator() = default;
Collator::Collator(Collator&&) noexcept = default;
Collator& Collator::operator=(Collator&&) noexcept = default;

int Collator::compare(std::string_view left, std::string_view right) const
{
    // Byte order returns string_view::compare's value, which can be any negative or positive
    // number, so callers should test only its sign.
    if (!m_state->collator)
        return left.compare(right);
    UErrorCode status = U_ZERO_ERROR;
    const auto& icu = *m_state->icu;
    auto result = icu.collatorCompareUTF8(m_state->collator, left.data(), static_cast<int32_t>(left.size()), right.data(),
        static_cast<int32_t>(right.size()), &status);
    if (U_FAILURE(status)) {
        auto wideLeft = utf16(icu, left);
        auto wideRight = utf16(icu, right);
        result = icu.collatorCompare(m_state->collator, reinterpret_cast<const UChar*>(wideLeft.data()),
            static_cast<int32_t>(wideLeft.size()), reinterpret_cast<const UChar*>(wideRight.data()),
            static_cast<int32_t>(wideRight.size()));
    }
    return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
}

std::string Collator::sortKey(std::string_view text) const
{
    if (!m_state->collator)
        return std::string(text);
    const auto& icu = *m_state->icu;
    auto wide = utf16(icu, text);
    auto* source = reinterpret_cast<const UChar*>(wide.data());
    auto length = static_cast<int32_t>(wide.size());
    // The first guess is four bytes per UTF-16 unit plus 16. When ICU reports that it needs more,
    // the key grows to that size and is built again.
    std::string key(wide.size() * 4 + 16, '\0');
    auto needed = icu.collatorSortKey(m_state->collator, source, length, reinterpret_cast<uint8_t*>(key.data()),
        static_cast<int32_t>(key.size()));
    if (needed > static_cast<int32_t>(key.size())) {
        key.resize(static_cast<std::size_t>(needed));
        needed = icu.collatorSortKey(m_state->collator, source, length, reinterpret_cast<uint8_t*>(key.data()),
            static_cast<int32_t>(key.size()));
    }
    // The key ends with a NUL that takes no part in the order.
    key.resize(needed > 0 ? static_cast<std::size_t>(needed - 1) : 0);
    return key;
}

} // namespace Platform
