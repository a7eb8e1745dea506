#include "Platform/Foundation/ICULibrary.hpp"

#include "Platform/Foundation/OpenedLibrary.hpp"

#include <unicode/uvernum.h>

#include <memory>

namespace Platform::ICU {

namespace {

// ICU's headers rename every function with its version ("ucol_open_72"):
// spelled through the same macro, the name looked up is the one linked
// against before.
#define ORVELLA_ICU_SYMBOL_TEXT(name) #name
#define ORVELLA_ICU_SYMBOL(name) ORVELLA_ICU_SYMBOL_TEXT(name)
#define ORVELLA_ICU_VERSION_TEXT(version) #version
#define ORVELLA_ICU_VERSION(version) ORVELLA_ICU_VERSION_TEXT(version)

using OpenedLibrary::lookUp;

} // namespace

const Functions* open(const char* name)
{
    // Kept open for the process's life: collators and texts made from it
    // may outlive any one caller.
    void* library = OpenedLibrary::open(name, "ICU kann nicht geladen werden: ");
    if (!library)
        return nullptr;
    auto result = std::make_unique<Functions>();
    // The collation library depends on the common one, and a look-up through
    // its handle searches both.
    const bool found = lookUp(library, ORVELLA_ICU_SYMBOL(ucol_open), result->collatorOpen)
        && lookUp(library, ORVELLA_ICU_SYMBOL(ucol_close), result->collatorClose)
        && lookUp(library, ORVELLA_ICU_SYMBOL(ucol_setStrength), result->collatorSetStrength)
        && lookUp(library, ORVELLA_ICU_SYMBOL(ucol_strcollUTF8), result->collatorCompareUTF8)
        && lookUp(library, ORVELLA_ICU_SYMBOL(ucol_strcoll), result->collatorCompare)
        && lookUp(library, ORVELLA_ICU_SYMBOL(ucol_getSortKey), result->collatorSortKey)
        && lookUp(library, ORVELLA_ICU_SYMBOL(u_strFromUTF8), result->fromUTF8)
        && lookUp(library, ORVELLA_ICU_SYMBOL(u_strFromUTF8WithSub), result->fromUTF8WithSubstitution)
        && lookUp(library, ORVELLA_ICU_SYMBOL(u_strToUTF8), result->toUTF8)
        && lookUp(library, ORVELLA_ICU_SYMBOL(u_strToUpper), result->toUpper)
        && lookUp(library, ORVELLA_ICU_SYMBOL(utext_openUTF8), result->textOpenUTF8)
        && lookUp(library, ORVELLA_ICU_SYMBOL(utext_close), result->textClose)
        && lookUp(library, ORVELLA_ICU_SYMBOL(ubrk_open), result->breakOpen)
        && lookUp(library, ORVELLA_ICU_SYMBOL(ubrk_close), result->breakClose)
        && lookUp(library, ORVELLA_ICU_SYMBOL(ubrk_setUText), result->breakSetText)
        && lookUp(library, ORVELLA_ICU_SYMBOL(ubrk_following), result->breakFollowing);
    return OpenedLibrary::keepIfComplete(library, std::move(result), found, name);
}

const Functions* functions()
{
    // Opened once, by whichever thread asks first; never freed.
    static const Functions* const opened = open("libicui18n.so." ORVELLA_ICU_VERSION(U_ICU_VERSION_MAJOR_NUM));
    return opened;
}

} // namespace Platform::ICU
