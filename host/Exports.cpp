// The module's C entry points: each converts its texts and hands over to
// unit ZEzUrari; no exception crosses this boundary.

#include "Exports.h"

#include "ZEzUrari.h"

#include "platform/com/BStr.h"

namespace {

// Reads up to the first NUL; a null pointer becomes an empty text and is not an error.
QString fromText(const char16_t *text)
{
    return text == nullptr ? QString() : QString::fromUtf16(text);
}

} // namespace

// The texts are converted inside the guarded work, so an exception there is also shown and
// answered with 0, as one from load is.
uint32_t ZOpLoadDll(uintptr_t, char16_t *protocol, char16_t *alias, char16_t *server, char16_t *user,
                    char16_t *password, char16_t *company, char16_t *parameters, char16_t *versionDate) noexcept
{
    return zezurari::guarded(
        [&] {
            // The order must follow the fields of LoadArguments: all eight are QString, so two
            // swapped texts would still compile.
            return zezurari::load({com::toQString(protocol), com::toQString(alias), com::toQString(server),
                                   com::toQString(user), com::toQString(password), com::toQString(company),
                                   com::toQString(parameters), com::toQString(versionDate)});
        },
        std::uint32_t(0));
}

// Differs from ZOpLoadDll only in reading its texts up to the NUL; both end in the same load.
uint32_t ZEZURARI_WINAPI ZOpLoadDllW(uintptr_t, const char16_t *protocol, const char16_t *alias, const char16_t *server,
                                     const char16_t *user, const char16_t *password, const char16_t *company,
                                     const char16_t *parameters, const char16_t *versionDate) noexcept
{
    return zezurari::guarded(
        [&] {
            return zezurari::load({fromText(protocol), fromText(alias), fromText(server), fromText(user),
                                   fromText(password), fromText(company), fromText(parameters), fromText(versionDate)});
        },
        std::uint32_t(0));
}

void ZOpUnLoadDll(void) noexcept
{
    zezurari::guarded([] { zezurari::unload(); });
}

char16_t *getServerGuidNet(void) noexcept
{
    // Copies the constant into a new string, so the caller can free the result without touching
    // the module's own text.
    return com::SysAllocString(zezurari::kServerGUIDNet);
}

char16_t *getServerNameNet(void) noexcept
{
    return com::SysAllocString(zezurari::kServerNameNet);
}

char16_t *getServerPublicT(void) noexcept
{
    return com::SysAllocString(zezurari::kPublicKeyToken);
}

void ZEZURARI_WINAPI getServerGuidNetW(const char16_t **text) noexcept
{
    // A null address makes the call do nothing. Otherwise the caller gets the constant itself,
    // with no copy.
    if (text != nullptr)
        *text = zezurari::kServerGUIDNet;
}

void ZEZURARI_WINAPI getServerNameNetW(const char16_t **text) noexcept
{
    if (text != nullptr)
        *text = zezurari::kServerNameNet;
}

void ZEZURARI_WINAPI getServerPublicTW(const char16_t **text) noexcept
{
    if (text != nullptr)
        *text = zezurari::kPublicKeyToken;
}

void CambiarAltura(int32_t height) noexcept
{
    zezurari::guarded([=] { zezurari::CambiarAltura(height); });
}

void CambiarTamano(int32_t width, int32_t height) noexcept
{
    zezurari::guarded([=] { zezurari::CambiarTamano(width, height); });
}

void ZEZURARI_WINAPI CambiarTamanoW(const char16_t *width, const char16_t *height) noexcept
{
    // Both texts are converted to numbers before the form is touched: "800" and "600" resize it to
    // 800 by 600, while "800" and "abc" show an error and change nothing. A null text counts as
    // empty and fails the same way.
    zezurari::guarded([=] { zezurari::CambiarTamanoW(fromText(width), fromText(height)); });
}
