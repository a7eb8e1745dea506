#include "Platform/Foundation/ICULibrary.hpp"

#include "Platform/Foundation/Log.hpp"

#include <unicode/uvernum.h>

#include <dlfcn.h>

#include <memory>
#include <string>

namespace Platform::ICU {

namespace {

// ICU's headers rename every function with its version ("ucol_open_72"):
// spelled through the same macro, the name looked up is the one linked
// against before.
#define ORVELLA_ICU_SYMBOL_TEXT(name) #name
#define ORVELLA_ICU_SYMBOL(name) ORVELLA_ICU_SYMBOL_TEXT(name)
#define ORVELLA_ICU_VERSION_TEXT(version) #version
#define ORVELLA_ICU_VERSION(version) ORVELLA_ICU_VERSION_TEXT(version)

template <typename Function>
bool lookUp(void* library, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(::dlsym(library, name));
    return function != nullptr;
}

} // namespace

const Functions* open(const char* name)
{
    // Kept open for the process's life: collators and texts made from it
    // may outlive any one caller.
    void* library = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* reason = ::dlerror();
        Log::failure(std::string("ICU kann nicht geladen werden: ") + (reason ? reason : name));
        return nullptr;
    }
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
    if (!found) {
        Log::failure(std::string("Der Bibliothek ") + name + " fehlt eine Funktion, die dieses Programm aufruft");
        ::dlclose(library);
        return nullptr;
    }
    return result.release();
}

const Functions* functions()
{
    // Opened once, by whichever thread asks first; never freed.
    static const Functions* const opened = open("libicui18n.so." ORVELLA_ICU_VERSION(U_ICU_VERSION_MAJOR_NUM));
    return opened;
}

} // namespace Platform::ICU
