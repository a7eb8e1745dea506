// ICU opened on first use: what the process finds, and what it does when the
// library is not there or is not ICU.

#include "Platform/Foundation/ICULibrary.hpp"

#include <gtest/gtest.h>

#include <link.h>

#include <string>

namespace {

// Whether any object loaded in the process has `part` in its path, found by walking every loaded
// object with dl_iterate_phdr.
bool loaded(const std::string& part)
{
    struct Search {
        std::string part;
        bool found = false;
    } search { part };
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* search = static_cast<Search*>(data);
            if (info->dlpi_name && std::string(info->dlpi_name).find(search->part) != std::string::npos)
                search->found = true;
            // Zero keeps the walk going over the rest; a nonzero value would end it.
            return 0;
        },
        &search);
    return search.found;
}

} // namespace

TEST(ICULibrary, theProcessFindsEveryFunction)
{
    const auto* icu = Platform::ICU::functions();
    ASSERT_NE(icu, nullptr);
    // A second call returns the same table, as the function-local static opens the library once.
    EXPECT_EQ(icu, Platform::ICU::functions());
    EXPECT_TRUE(loaded("libicui18n"));
    for (auto function : { reinterpret_cast<const void*>(icu->collatorOpen), reinterpret_cast<const void*>(icu->collatorClose),
             reinterpret_cast<const void*>(icu->collatorSetStrength), reinterpret_cast<const void*>(icu->collatorCompareUTF8),
             reinterpret_cast<const void*>(icu->collatorCompare), reinterpret_cast<const void*>(icu->collatorSortKey),
             reinterpret_cast<const void*>(icu->fromUTF8), reinterpret_cast<const void*>(icu->fromUTF8WithSubstitution),
             reinterpret_cast<const void*>(icu->toUTF8), reinterpret_cast<const void*>(icu->toUpper),
             reinterpret_cast<const void*>(icu->textOpenUTF8), reinterpret_cast<const void*>(icu->textClose),
             reinterpret_cast<const void*>(icu->breakOpen), reinterpret_cast<const void*>(icu->breakClose),
             reinterpret_cast<const void*>(icu->breakSetText), reinterpret_cast<const void*>(icu->breakFollowing) })
        EXPECT_NE(function, nullptr);
    UErrorCode status = U_ZERO_ERROR;
    // Opened for German; on failure the status is set and the collator cannot be used, so the test
    // stops here.
    auto* collator = icu->collatorOpen("de", &status);
    ASSERT_FALSE(U_FAILURE(status));
    // Secondary strength tells base letters and accents apart but not case, so the two spellings
    // below compare equal.
    icu->collatorSetStrength(collator, UCOL_SECONDARY);
    EXPECT_EQ(icu->collatorCompareUTF8(collator, "apfel", 5, "APFEL", 5, &status), UCOL_EQUAL);
    icu->collatorClose(collator);
}

TEST(ICULibrary, aMissingLibraryGivesNone)
{
    // The open fails in dlopen, so no table is made.
    EXPECT_EQ(Platform::ICU::open("libicui18n.so.0-not-installed"), nullptr);
}

// The first missing function ends the chain of look-ups, and keepIfComplete then closes libz while
// the unreleased table is freed.
TEST(ICULibrary, aLibraryWithoutTheFunctionsGivesNone)
{
    // Loaded, but not ICU: the look-ups fail and nothing half-made is returned.
    EXPECT_EQ(Platform::ICU::open("libz.so.1"), nullptr);
}
