#pragma once
// A shared library opened when first needed rather than linked, and the
// table of its functions a caller looks up in it. Both stay for the
// process's life: what is made through them may outlive any one caller.

#include <dlfcn.h>

#include <memory>
#include <string_view>

namespace Platform::OpenedLibrary {

// `name` opened, or null with why logged after `failurePrefix`.
[[nodiscard]] void* open(const char* name, std::string_view failurePrefix);

// Whether `library` has `symbol`; `function` holds it, or null.
template <typename Function>
bool lookUp(void* library, const char* symbol, Function& function)
{
    function = reinterpret_cast<Function>(::dlsym(library, symbol));
    return function != nullptr;
}

// Closes `library` opened as `name`, logging that it lacks a function.
void refuseIncomplete(void* library, const char* name);

// `functions` kept when every look-up succeeded (`complete`); else none,
// and `library` is closed.
template <typename Functions>
const Functions* keepIfComplete(void* library, std::unique_ptr<Functions> functions, bool complete, const char* name)
{
    if (complete)
        return functions.release();
    refuseIncomplete(library, name);
    return nullptr;
}

} // namespace Platform::OpenedLibrary
