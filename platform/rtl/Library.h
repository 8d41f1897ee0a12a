// Shared libraries loaded at run time and their exported functions, behind one portable call each.
#pragma once

#include <QString>

namespace rtl {

// A shared library loaded at run time (dlopen on Linux, LoadLibraryW on
// Windows); null is no library.
using LibraryHandle = void *;

// Loads the library with every symbol resolved now and kept to itself.
// Raises EInOutError (code 2) with the system's reason when it cannot be
// loaded.
LibraryHandle loadLibrary(const QString &fileName);
// The address of an exported symbol; null when the library has none, or for
// a null library.
void *librarySymbol(LibraryHandle library, const char *name);
// Lets the library go; null does nothing.
void unloadLibrary(LibraryHandle library);

[[noreturn]] void throwMissingSymbol(const char *name);

// An exported function, typed; raises Exception ("La librería no exporta
// <name>") when it is missing.
template<typename Function>
Function libraryFunction(LibraryHandle library, const char *name)
{
    void *address = librarySymbol(library, name);
    if (address == nullptr)
        throwMissingSymbol(name);
    return reinterpret_cast<Function>(address);
}

} // namespace rtl
