#pragma once
// ICU, opened on first use rather than linked: only sorting and a few case
// mappings for what people see need it, and a process that syncs without
// ever showing a list would otherwise pay for loading its two large
// libraries (symbol tables, relocations, data) as it starts.

#include <unicode/ubrk.h>
#include <unicode/ucol.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>

namespace Platform::ICU {

// The ICU functions this library calls, as the opened library has them.
struct Functions {
    decltype(&::ucol_open) collatorOpen;
    decltype(&::ucol_close) collatorClose;
    decltype(&::ucol_setStrength) collatorSetStrength;
    decltype(&::ucol_strcollUTF8) collatorCompareUTF8;
    decltype(&::ucol_strcoll) collatorCompare;
    decltype(&::ucol_getSortKey) collatorSortKey;
    decltype(&::u_strFromUTF8) fromUTF8;
    decltype(&::u_strFromUTF8WithSub) fromUTF8WithSubstitution;
    decltype(&::u_strToUTF8) toUTF8;
    decltype(&::u_strToUpper) toUpper;
    decltype(&::utext_openUTF8) textOpenUTF8;
    decltype(&::utext_close) textClose;
    decltype(&::ubrk_open) breakOpen;
    decltype(&::ubrk_close) breakClose;
    decltype(&::ubrk_setUText) breakSetText;
    decltype(&::ubrk_following) breakFollowing;
};

// The process's ICU, opened on the first call; null when the library or one
// of the functions is missing (the callers then fall back to byte order and
// ASCII rules, and the reason is logged once).
const Functions* functions();

// Opens the library `name` and looks the functions up in it; null when
// either fails. `functions()` uses the ICU version the build was made with.
const Functions* open(const char* name);

} // namespace Platform::ICU
