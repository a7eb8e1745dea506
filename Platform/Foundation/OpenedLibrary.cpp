/*
 * Opens shared libraries for the header's look-up helpers and closes one refused as incomplete,
 * logging each failure.
 */
#include "Platform/Foundation/OpenedLibrary.hpp"

#include "Platform/Foundation/Log.hpp"

#include <string>

namespace Platform::OpenedLibrary {

void* open(const char* name, std::string_view failurePrefix)
{
    // RTLD_NOW resolves every symbol here, so a missing dependency fails the open rather than a
    // later call.
    void* library = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* reason = ::dlerror();
        Log::failure(std::string(failurePrefix) + (reason ? reason : name));
    }
    return library;
}

void refuseIncomplete(void* library, const char* name)
{
    Log::failure(std::string("Der Bibliothek ") + name + " fehlt eine Funktion, die dieses Programm aufruft");
    ::dlclose(library);
}

} // namespace Platform::OpenedLibrary
