// Calling the module's load, resize and unload exports with the session's texts.
#include "ModuleLibrary.h"

namespace {

// Drives the module through function pointers resolved once in the constructor. load hands over
// the session as UTF-16 pointers that belong to the QStrings, which must outlive the call.
// m_loaded is set by load and cleared by unload, so resize and unload do nothing outside a load
// and the destructor can follow an explicit unload.
const char16_t *text(const QString &value)
{
    return reinterpret_cast<const char16_t *>(value.utf16());
}

} // namespace

ModuleLibrary::ModuleLibrary(const QString &fileName)
    : m_library(rtl::loadLibrary(fileName))
{
    m_load = rtl::libraryFunction<decltype(m_load)>(m_library, "ZOpLoadDllW");
    m_unload = rtl::libraryFunction<decltype(m_unload)>(m_library, "ZOpUnLoadDll");
    m_resize = rtl::libraryFunction<decltype(m_resize)>(m_library, "CambiarTamano");
    m_serverNameNet = rtl::libraryFunction<decltype(m_serverNameNet)>(m_library, "getServerNameNetW");
}

ModuleLibrary::~ModuleLibrary()
{
    unload();
}

QString ModuleLibrary::serverNameNet() const
{
    // A pointer the export leaves null reads as an empty name; otherwise fromUtf16 copies the
    // text.
    const char16_t *name = nullptr;
    m_serverNameNet(&name);
    return name == nullptr ? QString() : QString::fromUtf16(name);
}

std::uint32_t ModuleLibrary::load(std::uintptr_t host, const HostSession &session, const QString &versionDate)
{
    const std::uint32_t handle = m_load(host, text(session.protocolo), text(session.alias), text(session.servidor),
                                        text(session.usuario), text(session.password), text(session.empresa),
                                        text(session.parametros), text(versionDate));
    // A failed load may leave data modules behind; the unload frees them.
    m_loaded = true;
    return handle;
}

void ModuleLibrary::resize(int width, int height)
{
    if (m_loaded)
        m_resize(width, height);
}

void ModuleLibrary::unload()
{
    if (!m_loaded)
        return;
    // Cleared before the call, so a resize or second unload arriving while the module tears itself
    // down is ignored.
    m_loaded = false;
    m_unload();
}
