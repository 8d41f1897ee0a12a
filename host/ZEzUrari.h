// Unit ZEzUrari: what the module's exports do, from the session hand-over to the unload, and the build constants.
#pragma once

#include <QString>

#include <cstdint>
#include <exception>
#include <utility>

// Unit ZEzUrari: what the module's exports do (host/Exports.cpp holds only
// the C entry points). The load call takes the host's session into the
// session globals (suite/SessionGlobals.h), creates the process data module
// DtmNmCcont, the library data module DtmGnLibre and the process form
// FrmNmCcont, owned by the platform's application object, and answers the
// form's window id.
//
// The application object and the in-process server. A module loaded into a
// host program carries its own copy of the platform libraries, so neither
// the host's ui::Application nor a factory the host installed in its own
// suite::SDCOMConnection reaches the module:
// - when the module's ui::Application is not set at load, the module makes
//   its own application object over the process's QApplication, as a
//   library built on the component platform has an Application of its own;
//   it owns the instances and goes away with ZOpUnLoadDll;
// - the host registers the server class the module names (getServerNameNet,
//   "VIrAraduBD.VIrAradu") with com::CoRegisterClassObject, which lives on
//   the process's QCoreApplication; at load the module hands that class
//   object to its suite::SDCOMConnection. Without a registration the
//   connection's factory stays as it was (a program linking the module's
//   code directly installs it itself).
//
// Errors at the C boundary: no exception leaves an export. The module shows
// the error as the platform's default handler does
// (ui::Application->ShowException: a modal box with the message) and the
// export returns its "nothing" value: ZOpLoadDll answers 0, which the host
// takes as a failed load (the reason has already been shown to the user).
// Without a QApplication the message goes to standard error instead.
namespace zezurari {

// The application-server classes the module needs: registry-format class
// identifiers (braces, upper case, 8-4-4-4-12), programmatic identifiers
// and the public key token of the in-process class's assembly (16 lower-case
// hexadecimal digits). The W exports hand out these very texts.
inline constexpr char16_t kServerGUID[] = u"{7BAC7F94-5DDF-4CE4-B27A-E09456985819}";
inline constexpr char16_t kServerName[] = u"VIrAradu.VIrAraduDmr";
inline constexpr char16_t kServerGUIDNet[] = u"{C1305746-CBE5-4CB4-88BB-16D586BCB169}";
inline constexpr char16_t kServerNameNet[] = u"VIrAraduBD.VIrAradu";
inline constexpr char16_t kPublicKeyToken[] = u"12d35a3f5e1944bf";

// Arguments 2 to 9 of the load call, as the host gave them.
struct LoadArguments
{
    QString protocol;
    QString alias;
    QString server;
    QString user;
    QString password;
    QString company;
    QString parameters;  // the free parameter line
    QString versionDate; // "version;date"
};

// Turns the free parameter line S into gSlParams (a new list every call):
// blank-separated words and double-quoted texts, in their order, without
// the items whose upper-case form begins with "AND"; S is left holding the
// first of those, or empty. Only the first 32,767 characters of S are
// looked at (the system counts positions in 16 bits).
void ArmarListaParametros(QString &S);

// Argument 9 split at ';': the text before the first ';', and the text
// between it and the next ';' or the end. Without a ';' the date is empty;
// anything after a second ';' is ignored.
struct VersionDate
{
    QString version;
    QString date;
};
VersionDate splitVersionDate(const QString &text);

// Load steps 1 to 5: the session globals, the parameter list (only for a
// line that is not blank once trimmed) and the server constants. Never
// fails; nothing is validated.
void storeSession(const LoadArguments &arguments);

// The whole load: storeSession, then the three instances (the form's
// creation logs in), the data module's datasets linked to the form's
// connection; answers the form's window id, 32 bits. Raises whatever the
// creation raises (rtl::Exception with the server's text for a refused
// login); a failed load frees the instances it made and leaves the
// references, the session globals and the application's Tag as they were
// before it, so that a form loaded earlier keeps working. Needs a
// QApplication (rtl::Exception otherwise).
std::uint32_t load(const LoadArguments &arguments);

// The form closed and freed, then DtmGnLibre, then DtmNmCcont, each
// reference forgotten; then the module's own application object, if it
// made one, with whatever it still owns. Nothing happens before a load.
void unload();

// Forwarded to the loaded form; nothing happens while no form is loaded.
void CambiarAltura(std::int32_t pInAlto);
void CambiarTamano(std::int32_t pInAncho, std::int32_t pInAlto);
// Both texts converted with rtl::StrToInt (strict: EConvertError for
// anything but an integer), the first one first; the form keeps its size
// when either fails.
void CambiarTamanoW(const QString &pStAncho, const QString &pStAlto);

// What an export does with an error it caught (see above).
void showError(const std::exception &error) noexcept;
void showUnknownError() noexcept;

// Runs an export's work; an error is shown and `onError` answered.
template<typename Work, typename Result>
Result guarded(Work &&work, Result onError) noexcept
{
    try {
        return std::forward<Work>(work)();
    } catch (const std::exception &error) {
        showError(error);
    } catch (...) {
        showUnknownError();
    }
    return onError;
}

template<typename Work>
void guarded(Work &&work) noexcept
{
    try {
        std::forward<Work>(work)();
    } catch (const std::exception &error) {
        showError(error);
    } catch (...) {
        showUnknownError();
    }
}

} // namespace zezurari
