// dlopen and LoadLibraryW behind the one set of calls the host uses to load the module library.
#include "Library.h"

#include "Exceptions.h"

#include <QFile>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

using namespace Qt::StringLiterals;

namespace rtl {

// A handle from loadLibrary goes to librarySymbol for addresses and at the end to unloadLibrary,
// after which those addresses must no longer be used. A failed load throws here, while a missing
// symbol comes back as null and becomes an exception only through libraryFunction, which calls
// throwMissingSymbol.
LibraryHandle loadLibrary(const QString &fileName)
{
#ifdef _WIN32
    HMODULE module = LoadLibraryW(reinterpret_cast<const wchar_t *>(fileName.utf16()));
    if (module == nullptr)
        throw EInOutError(
            2, u"No se pudo cargar la librería "_s + fileName + u": error "_s + QString::number(GetLastError()));
    return reinterpret_cast<LibraryHandle>(module);
#else
    void *library = dlopen(QFile::encodeName(fileName).constData(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        // dlerror clears its message when it hands it out, so it is called once and kept; a second
        // call would give null.
        const char *reason = dlerror();
        throw EInOutError(2,
                          u"No se pudo cargar la librería "_s + fileName + u": "_s
                              + (reason != nullptr ? QString::fromLocal8Bit(reason) : u"error desconocido"_s));
    }
    return library;
#endif
}

void *librarySymbol(LibraryHandle library, const char *name)
{
    // With glibc a null handle is RTLD_DEFAULT, and dlsym would search the symbols already loaded
    // in the process instead of failing.
    if (library == nullptr)
        return nullptr;
#ifdef _WIN32
    return reinterpret_cast<void *>(GetProcAddress(reinterpret_cast<HMODULE>(library), name));
#else
    return dlsym(library, name);
#endif
}

void unloadLibrary(LibraryHandle library)
{
    if (library == nullptr)
        return;
#ifdef _WIN32
    FreeLibrary(reinterpret_cast<HMODULE>(library));
#else
    dlclose(library);
#endif
}

void throwMissingSymbol(const char *name)
{
    throw Exception(u"La librería no exporta "_s + QString::fromLatin1(name));
}

} // namespace rtl
