// The C entry points of libZEzUrari for hosts in C or C++: load, size, unload and the server's identification.
#ifndef ZEZURARI_EXPORTS_H
#define ZEZURARI_EXPORTS_H

/*
 * The entry points of the module libZEzUrari (ZEzUrari.dll on Windows), for
 * a host written in C or C++. Texts are UTF-16.
 *
 * Two families. The W names take NUL-terminated texts and use the Windows
 * API calling convention there. The others pass texts as COM wide strings
 * (BSTR, com::BSTR in platform/com/BStr.h): UTF-16 characters after a 32-bit
 * byte count, NUL-terminated, the pointer addressing the first character; a
 * null BSTR is the empty text.
 *
 * Expected order: one ZOpLoadDll or ZOpLoadDllW, any number of the size
 * calls, one ZOpUnLoadDll. The server-identification calls work at any time.
 * All of them run on the host's user-interface thread, after the host made
 * its QApplication. No error leaves a call: the module shows it to the user
 * (a message box) and the call answers its empty value; a load that failed
 * answers 0.
 *
 * The in-process application server: a host that offers it registers the
 * class named by getServerNameNet with com::CoRegisterClassObject
 * (platform/com/ClassFactory.h) before the load.
 */

#ifdef __cplusplus
#include <cstdint>
#define ZEZURARI_NOEXCEPT noexcept
extern "C" {
#else
#include <stdint.h>
#include <uchar.h>
#define ZEZURARI_NOEXCEPT
#endif

#if defined(_WIN32)
#define ZEZURARI_WINAPI __stdcall
#ifdef ZEZURARI_BUILDING
#define ZELMAR_EXPORT __declspec(dllexport)
#else
#define ZELMAR_EXPORT __declspec(dllimport)
#endif
#else
#define ZEZURARI_WINAPI
#define ZELMAR_EXPORT __attribute__((visibility("default")))
#endif

/*
 * Loads the module with the user's session: protocol ("DCOM" for the remote
 * server at `server`, anything else for the in-process class), connection
 * alias, server, user, password, company, the free parameter line, and the
 * host's version and date joined by ';'. `host` is not read. Answers the
 * window id of the process form (QWidget::find finds it), or 0 when the load
 * failed.
 */
ZELMAR_EXPORT uint32_t ZOpLoadDll(uintptr_t host, char16_t *protocol, char16_t *alias, char16_t *server, char16_t *user,
                                  char16_t *password, char16_t *company, char16_t *parameters,
                                  char16_t *versionDate) ZEZURARI_NOEXCEPT;
ZELMAR_EXPORT uint32_t ZEZURARI_WINAPI ZOpLoadDllW(uintptr_t host, const char16_t *protocol, const char16_t *alias,
                                                   const char16_t *server, const char16_t *user,
                                                   const char16_t *password, const char16_t *company,
                                                   const char16_t *parameters,
                                                   const char16_t *versionDate) ZEZURARI_NOEXCEPT;
/* Closes and frees the form, then the data modules; nothing before a load. */
ZELMAR_EXPORT void ZOpUnLoadDll(void) ZEZURARI_NOEXCEPT;

/*
 * The in-process server class: identifier, programmatic identifier, public
 * key token. The plain forms answer a new BSTR that the caller frees with
 * com::SysFreeString, or with free() on the address 4 bytes before it (the
 * C runtime's allocator). The W forms store into *text the address of a
 * constant NUL-terminated text of the module, valid while it is loaded, never
 * to be freed or changed.
 */
ZELMAR_EXPORT char16_t *getServerGuidNet(void) ZEZURARI_NOEXCEPT;
ZELMAR_EXPORT char16_t *getServerNameNet(void) ZEZURARI_NOEXCEPT;
ZELMAR_EXPORT char16_t *getServerPublicT(void) ZEZURARI_NOEXCEPT;
ZELMAR_EXPORT void ZEZURARI_WINAPI getServerGuidNetW(const char16_t **text) ZEZURARI_NOEXCEPT;
ZELMAR_EXPORT void ZEZURARI_WINAPI getServerNameNetW(const char16_t **text) ZEZURARI_NOEXCEPT;
ZELMAR_EXPORT void ZEZURARI_WINAPI getServerPublicTW(const char16_t **text) ZEZURARI_NOEXCEPT;

/*
 * The host's client area changed: the form's new height, or width and
 * height, in pixels. CambiarTamanoW takes both as decimal texts; one that is
 * no integer is shown as an error and the form keeps its size.
 */
ZELMAR_EXPORT void CambiarAltura(int32_t height) ZEZURARI_NOEXCEPT;
ZELMAR_EXPORT void CambiarTamano(int32_t width, int32_t height) ZEZURARI_NOEXCEPT;
ZELMAR_EXPORT void ZEZURARI_WINAPI CambiarTamanoW(const char16_t *width, const char16_t *height) ZEZURARI_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
