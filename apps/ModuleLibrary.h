// The module library as the host program uses it: loaded at run time and reached only through its exports.
#pragma once

#include "HostSession.h"

#include "host/Exports.h"

#include "platform/rtl/Library.h"

#include <QString>

#include <cstdint>

// The module as the host program uses it: loaded at run time and reached
// only through its exports.
class ModuleLibrary
{
public:
    // Loads the library and finds the exports the host calls; raises
    // rtl::Exception (EInOutError when the file cannot be loaded).
    explicit ModuleLibrary(const QString &fileName);
    // Unloads the module's instances if still loaded. The library itself
    // stays mapped until the process ends: what it registered process-wide
    // (Qt meta types, the protocol's descriptors in the shared protobuf
    // library, which refuses a second registration) points into it.
    ~ModuleLibrary();
    ModuleLibrary(const ModuleLibrary &) = delete;
    ModuleLibrary &operator=(const ModuleLibrary &) = delete;

    // The programmatic identifier of the in-process server class it needs.
    QString serverNameNet() const;
    // ZOpLoadDllW with the session and "version;date"; 0 when it failed (the
    // module has shown why).
    std::uint32_t load(std::uintptr_t host, const HostSession &session, const QString &versionDate);
    void resize(int width, int height);
    // ZOpUnLoadDll, once per load.
    void unload();

private:
    rtl::LibraryHandle m_library = nullptr;
    decltype(&::ZOpLoadDllW) m_load = nullptr;
    decltype(&::ZOpUnLoadDll) m_unload = nullptr;
    decltype(&::CambiarTamano) m_resize = nullptr;
    decltype(&::getServerNameNetW) m_serverNameNet = nullptr;
    bool m_loaded = false;
};
