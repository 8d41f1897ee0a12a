// Unit ZEzUrari: the session taken into the globals, the data modules and form made, the parameter line split.
#include "ZEzUrari.h"

#include "library/UGnLibre.h"
#include "process/DNmCcont.h"
#include "process/UNmCcont.h"
#include "progress/UEstProc.h"
#include "suite/Product.h"
#include "suite/SDCOMConnection.h"
#include "suite/SessionGlobals.h"

#include "platform/com/ClassFactory.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Strings.h"
#include "platform/ui/Application.h"

#include <QApplication>
#include <QPointer>

#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;

namespace zezurari {

namespace {

// The system walks the line with a signed 16-bit position.
constexpr qsizetype kMaxParameterLine = 32767;

// The module's own reference to the loaded form, through which the size
// exports reach it; a QPointer so that a form freed elsewhere is not used.
QPointer<TFrmNmCcont> loadedForm;

// The application object the module made because the process gave it none.
struct OwnApplication
{
    std::unique_ptr<ui::TApplication> application;

    void release()
    {
        if (!application)
            return;
        if (ui::Application == application.get())
            ui::Application = nullptr;
        application.reset();
    }

    ~OwnApplication()
    {
        // At process exit after the QApplication is gone the widgets it owned
        // went with it; deleting them now would call into a dead Qt.
        if (QCoreApplication::instance() == nullptr && application) {
            if (ui::Application == application.get())
                ui::Application = nullptr;
            static_cast<void>(application.release());
            return;
        }
        release();
    }
};

OwnApplication ownApplication;

void endItem(QString &S, const QString &T)
{
    gSlParams->append(rtl::Trim(T));
    if (!T.isEmpty()) {
        const qsizetype at = S.indexOf(T);
        if (at >= 0)
            S.remove(at, T.size());
    }
    S = rtl::Trim(S);
}

// S starts a quoted item at its first character (or is taken as if it did).
void quotedItem(QString &S)
{
    S.remove(0, 1);
    const qsizetype quote = S.indexOf(u'"');
    gSlParams->append(rtl::Trim(S.left(quote < 0 ? 0 : quote)));
    if (quote >= 0)
        S.remove(0, quote + 1);
    S = rtl::Trim(S);
}

void requireApplication()
{
    if (qobject_cast<QApplication *>(QCoreApplication::instance()) == nullptr)
        throw rtl::Exception(u"El módulo necesita la aplicación gráfica del programa que lo carga"_s);
    if (ui::Application == nullptr) {
        ownApplication.application = std::make_unique<ui::TApplication>();
        // The module's boxes bear the suite's name, not the program's.
        ownApplication.application->setTitle(suite::productName());
        ui::Application = ownApplication.application.get();
    }
}

void installLocalServerClass()
{
    if (com::IClassFactory *factory = com::CoGetClassObject(gStServerNameNet))
        suite::SDCOMConnection::setLocalServerFactory([factory] { return factory->CreateInstance(); });
}

void writeToStandardError(const char *message) noexcept
{
    std::fprintf(stderr, "ZEzUrari: %s\n", message);
}

} // namespace

void ArmarListaParametros(QString &S)
{
    if (S.size() > kMaxParameterLine)
        S.truncate(kMaxParameterLine);
    gSlParams = std::make_unique<QStringList>();

    while (!rtl::Trim(S).isEmpty()) {
        const QString trimmedLine = rtl::Trim(S);
        QString T;
        const qsizetype n = S.size();
        // Every walk ends in one of the three branches: without a blank or a
        // quote, T grows into the whole line.
        for (qsizetype i = 0; i < n; ++i) {
            const QChar c = S.at(i);
            if (c != u' ' && c != u'"')
                T.append(c);
            if (c == u' ') {
                endItem(S, T);
                break;
            }
            // Trimming never lengthens T: a shorter T cannot be the line.
            if (T.size() >= trimmedLine.size() && rtl::Trim(T) == trimmedLine) {
                endItem(S, T);
                break;
            }
            if (c == u'"') {
                quotedItem(S);
                break;
            }
        }
    }

    // Backwards, so that the first such item in list order is the one kept.
    for (qsizetype k = gSlParams->size() - 1; k >= 0; --k) {
        if (rtl::UpperCase(gSlParams->at(k)).startsWith(u"AND"_s)) {
            S = gSlParams->at(k);
            gSlParams->removeAt(k);
        }
    }
}

VersionDate splitVersionDate(const QString &text)
{
    const qsizetype first = text.indexOf(u';');
    if (first < 0)
        return {text, QString()};
    const qsizetype second = text.indexOf(u';', first + 1);
    return {text.left(first), text.mid(first + 1, second < 0 ? -1 : second - first - 1)};
}

void storeSession(const LoadArguments &arguments)
{
    gStParSrv = arguments.server;
    gStParUsu = arguments.user;
    gStParPas = arguments.password;
    gStParEmp = arguments.company;
    gStParHpv = arguments.parameters;
    gStAliasCnx = arguments.alias;
    if (!rtl::Trim(gStParHpv).isEmpty())
        ArmarListaParametros(gStParHpv);
    gStProtocolo = arguments.protocol;
    gStServerGUID = QString::fromUtf16(kServerGUID);
    gStServerName = QString::fromUtf16(kServerName);
    gStServerGUIDNet = QString::fromUtf16(kServerGUIDNet);
    gStServerNameNet = QString::fromUtf16(kServerNameNet);
    gStPublicKeyToken = QString::fromUtf16(kPublicKeyToken);
    const VersionDate versionDate = splitVersionDate(arguments.versionDate);
    gStVersionCliente = versionDate.version;
    gStFechaCliente = versionDate.date;
}

namespace {

// A load that fails part of the way frees what it made and puts back the
// references and the session of the load before it, whose form (if any)
// goes on working with its own data modules. The platform's form creation
// clears only the reference of the one instance that failed, which would
// leave that form next to data modules without a server.
class LoadTransaction
{
public:
    LoadTransaction()
        : m_module(DtmNmCcont)
        , m_library(DtmGnLibre)
        , m_form(FrmNmCcont)
        , m_tag(ui::Application->Tag())
    {
    }

    LoadTransaction(const LoadTransaction &) = delete;
    LoadTransaction &operator=(const LoadTransaction &) = delete;

    ~LoadTransaction()
    {
        if (m_committed)
            return;
        // The form's own creation has already undone itself; freeing an
        // instance forgets it in its reference.
        if (FrmNmCcont != m_form.data())
            delete FrmNmCcont;
        if (DtmGnLibre != m_library.data())
            delete DtmGnLibre;
        if (DtmNmCcont != m_module.data())
            delete DtmNmCcont;
        DtmNmCcont = m_module.data();
        DtmGnLibre = m_library.data();
        FrmNmCcont = m_form.data();
        m_session.restore();
        if (ui::Application != nullptr)
            ui::Application->setTag(m_tag);
    }

    void commit() { m_committed = true; }

private:
    QPointer<TDtmNmCcont> m_module;
    QPointer<TDtmGnLibre> m_library;
    QPointer<TFrmNmCcont> m_form;
    SessionGlobalsSnapshot m_session;
    std::int32_t m_tag;
    bool m_committed = false;
};

} // namespace

std::uint32_t load(const LoadArguments &arguments)
{
    requireApplication();
    LoadTransaction transaction;
    storeSession(arguments);
    installLocalServerClass();

    DtmNmCcont = ui::Application->CreateForm<TDtmNmCcont>();
    DtmGnLibre = ui::Application->CreateForm<TDtmGnLibre>();
    FrmNmCcont = ui::Application->CreateForm<TFrmNmCcont>();
    DtmNmCcont->setRemoteServer(FrmNmCcont->DCOMCnction);
    DtmNmCcont->setGeneralQuery(FrmNmCcont->QryGeneral);
    const auto handle = static_cast<std::uint32_t>(FrmNmCcont->winId());

    transaction.commit();
    loadedForm = FrmNmCcont;
    return handle;
}

void unload()
{
    // The monitor refers to the form's controls and connection.
    LiberarEstado();
    if (FrmNmCcont != nullptr) {
        TFrmNmCcont *form = FrmNmCcont;
        form->close();
        delete form;
        FrmNmCcont = nullptr;
    }
    loadedForm = nullptr;
    if (DtmGnLibre != nullptr) {
        delete DtmGnLibre;
        DtmGnLibre = nullptr;
    }
    if (DtmNmCcont != nullptr) {
        delete DtmNmCcont;
        DtmNmCcont = nullptr;
    }
    ownApplication.release();
}

void CambiarAltura(std::int32_t pInAlto)
{
    if (loadedForm)
        loadedForm->CambiarAltura(pInAlto);
}

void CambiarTamano(std::int32_t pInAncho, std::int32_t pInAlto)
{
    if (loadedForm)
        loadedForm->CambiarTamano(pInAncho, pInAlto);
}

void CambiarTamanoW(const QString &pStAncho, const QString &pStAlto)
{
    const std::int32_t ancho = rtl::StrToInt(pStAncho);
    const std::int32_t alto = rtl::StrToInt(pStAlto);
    CambiarTamano(ancho, alto);
}

void showError(const std::exception &error) noexcept
{
    try {
        if (ui::Application != nullptr && qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr) {
            ui::Application->ShowException(error);
            return;
        }
    } catch (...) {
        // Showing failed too: the message still goes out below.
    }
    writeToStandardError(error.what());
}

void showUnknownError() noexcept
{
    showError(rtl::Exception(u"Error desconocido en el módulo"_s));
}

} // namespace zezurari
