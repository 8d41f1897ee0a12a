// libZEzUrari.so as a host sees it: loaded with dlopen, reached only
// through its exported symbols, with the server class in-process registered
// the way the host program registers it.

#include "apps/HostWindow.h"
#include "apps/ModuleLibrary.h"
#include "host/Exports.h"

#include "tests/appserver/AppServerFixture.h"

#include "appserver/VIrAraduServer.h"

#include "platform/com/BStr.h"
#include "platform/com/ClassFactory.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Library.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QWidget>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace testing_appserver;

namespace {

// Calls the library's exports through function pointers that module() resolves on first use, and
// checks the answers with string helpers that differ in who owns the text. ModuleMessageBoxes
// answers the message boxes that the module opens, so a call that reports an error can return
// without a user. The ModuleSession tests need an order: the database comes first, then the server
// class is registered, then the module loads its form. TearDown goes back the other way, unloading
// the form before the class is revoked.
const QString kModuleFile = QStringLiteral(ZELMAR_MODULE_FILE);

// The module's exports, resolved once: the library stays loaded for the
// whole run, as in the host program.
struct Module
{
    decltype(&::ZOpLoadDll) ZOpLoadDll;
    decltype(&::ZOpLoadDllW) ZOpLoadDllW;
    decltype(&::ZOpUnLoadDll) ZOpUnLoadDll;
    decltype(&::getServerGuidNet) getServerGuidNet;
    decltype(&::getServerNameNet) getServerNameNet;
    decltype(&::getServerPublicT) getServerPublicT;
    decltype(&::getServerGuidNetW) getServerGuidNetW;
    decltype(&::getServerNameNetW) getServerNameNetW;
    decltype(&::getServerPublicTW) getServerPublicTW;
    decltype(&::CambiarAltura) CambiarAltura;
    decltype(&::CambiarTamano) CambiarTamano;
    decltype(&::CambiarTamanoW) CambiarTamanoW;
};

const Module &module()
{
    // The initializer runs on the first call, so a library that can't be loaded fails in whichever
    // test calls first. If it throws, the static stays uninitialized and the next call tries
    // again.
    static const Module loaded = [] {
        const rtl::LibraryHandle library = rtl::loadLibrary(kModuleFile);
        // F is deduced from the member passed in, so the pointer type follows the declaration in
        // host/Exports.h. The name string is not tied to the member by the compiler: a wrong pair
        // with another export's name would call that function with the wrong signature.
        const auto resolve = [library]<typename F>(F &target, const char *name) {
            target = rtl::libraryFunction<F>(library, name);
        };
        Module m{};
        resolve(m.ZOpLoadDll, "ZOpLoadDll");
        resolve(m.ZOpLoadDllW, "ZOpLoadDllW");
        resolve(m.ZOpUnLoadDll, "ZOpUnLoadDll");
        resolve(m.getServerGuidNet, "getServerGuidNet");
        resolve(m.getServerNameNet, "getServerNameNet");
        resolve(m.getServerPublicT, "getServerPublicT");
        resolve(m.getServerGuidNetW, "getServerGuidNetW");
        resolve(m.getServerNameNetW, "getServerNameNetW");
        resolve(m.getServerPublicTW, "getServerPublicTW");
        resolve(m.CambiarAltura, "CambiarAltura");
        resolve(m.CambiarTamano, "CambiarTamano");
        resolve(m.CambiarTamanoW, "CambiarTamanoW");
        return m;
    }();
    return loaded;
}

const char16_t *text(const QString &value)
{
    // The pointer goes into the buffer of value itself, so it is good only while that string lives
    // unchanged. A temporary passed here lasts until the end of the full expression, which is long
    // enough for a call argument but not for a stored pointer.
    return reinterpret_cast<const char16_t *>(value.utf16());
}

QString textOf(void (*getter)(const char16_t **))
{
    // Starting from null lets a getter that writes nothing show up as "<null>" instead of passing
    // for an empty text.
    const char16_t *value = nullptr;
    getter(&value);
    return value == nullptr ? u"<null>"_s : QString::fromUtf16(value);
}

QString ownedTextOf(char16_t *(*getter)())
{
    // The caller owns this string, so it is copied into a QString before it is freed.
    com::BSTR value = getter();
    const QString result = com::toQString(value);
    com::SysFreeString(value);
    return result;
}

// The module shows its errors in its own message boxes; this records each
// one and presses its first button as soon as it shows.
class ModuleMessageBoxes : public QObject
{
public:
    // A filter on the application object sees the events of its widgets, so boxes are caught
    // without a pointer from the module. Create the recorder before the call that may open a box.
    ModuleMessageBoxes() { qApp->installEventFilter(this); }
    ~ModuleMessageBoxes() override { qApp->removeEventFilter(this); }

    QStringList shown;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *box = qobject_cast<QMessageBox *>(watched);
        if (box == nullptr || event->type() != QEvent::Show)
            return false;
        shown.append(box->text());
        // The click is queued so that it runs after the show event has been dealt with, from the
        // event loop that is then running. The QPointer covers a box that is gone by that time,
        // and a box without buttons is left open.
        QMetaObject::invokeMethod(
            box,
            [answered = QPointer<QMessageBox>(box)] {
                if (!answered.isNull() && !answered->buttons().isEmpty())
                    answered->buttons().constFirst()->click();
            },
            Qt::QueuedConnection);
        // False lets the event go on to the box, which still shows in the normal way.
        return false;
    }
};

TEST(ModuleLibrary, ExportsExactlyTheTwelveEntryPoints)
{
    QProcess nm;
    // These options list the dynamic symbol table without the symbols that the library only
    // imports.
    nm.start(u"nm"_s, {u"-D"_s, u"--defined-only"_s, kModuleFile});
    ASSERT_TRUE(nm.waitForFinished(60000)) << nm.errorString().toStdString();
    ASSERT_EQ(nm.exitCode(), 0) << nm.readAllStandardError().toStdString();
    QSet<QString> exported;
    // A line has the form "0000000000001139 T ZOpLoadDll"; the part after the last blank is the
    // name.
    const QStringList lines = QString::fromUtf8(nm.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    for (const QString &line : lines)
        exported.insert(line.section(u' ', -1));
    const QSet<QString> expected{u"ZOpLoadDll"_s,        u"ZOpLoadDllW"_s,       u"ZOpUnLoadDll"_s,
                                 u"getServerGuidNet"_s,  u"getServerNameNet"_s,  u"getServerPublicT"_s,
                                 u"getServerGuidNetW"_s, u"getServerNameNetW"_s, u"getServerPublicTW"_s,
                                 u"CambiarAltura"_s,     u"CambiarTamano"_s,     u"CambiarTamanoW"_s};
    // Comparing sets fails on a missing export as well as on an additional one, so a helper that
    // leaks out of the library is noticed here.
    EXPECT_EQ(exported, expected) << lines.join(u'\n').toStdString();
}

TEST(ModuleLibrary, MissingFileOrSymbolIsRefused)
{
    EXPECT_THROW(rtl::loadLibrary(u"/nonexistent/libZEzUrari.so"_s), rtl::EInOutError);
    // A second handle on the library the run keeps loaded: letting it go
    // only drops a reference.
    module();
    const rtl::LibraryHandle library = rtl::loadLibrary(kModuleFile);
    EXPECT_NE(rtl::librarySymbol(library, "ZOpLoadDllW"), nullptr);
    // "ZOpLoad" is only the beginning of real export names, so this shows that a lookup needs the
    // whole name. librarySymbol answers null for an absent name, while libraryFunction below
    // throws.
    EXPECT_EQ(rtl::librarySymbol(library, "ZOpLoad"), nullptr);
    EXPECT_THROW(rtl::libraryFunction<void (*)()>(library, "ZOpLoad"), rtl::Exception);
    rtl::unloadLibrary(library);
}

TEST(ModuleExports, NameTheServerClassWithoutALoad)
{
    const Module &m = module();
    const QRegularExpression guid(u"^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$"_s);
    EXPECT_TRUE(guid.match(textOf(m.getServerGuidNetW)).hasMatch()) << textOf(m.getServerGuidNetW).toStdString();
    EXPECT_EQ(textOf(m.getServerNameNetW), u"VIrAraduBD.VIrAradu"_s);
    EXPECT_TRUE(QRegularExpression(u"^[0-9a-f]{16}$"_s).match(textOf(m.getServerPublicTW)).hasMatch());

    // The plain forms answer the same texts as strings of the caller's own.
    EXPECT_EQ(ownedTextOf(m.getServerGuidNet), textOf(m.getServerGuidNetW));
    EXPECT_EQ(ownedTextOf(m.getServerNameNet), textOf(m.getServerNameNetW));
    EXPECT_EQ(ownedTextOf(m.getServerPublicT), textOf(m.getServerPublicTW));

    // The W forms point at the module's constants: the same address each time.
    const char16_t *first = nullptr;
    const char16_t *second = nullptr;
    m.getServerNameNetW(&first);
    m.getServerNameNetW(&second);
    EXPECT_EQ(first, second);
    // The check is that the call returns: a null target must be tolerated.
    m.getServerNameNetW(nullptr);
}

TEST(ModuleExports, UnloadAndSizesBeforeALoadDoNothing)
{
    const ModuleMessageBoxes boxes;
    // A form created by one of these calls would raise the widget count.
    const auto before = QApplication::allWidgets().size();
    module().ZOpUnLoadDll();
    module().CambiarTamano(800, 600);
    module().CambiarAltura(500);
    EXPECT_EQ(QApplication::allWidgets().size(), before);
    EXPECT_TRUE(boxes.shown.isEmpty()) << boxes.shown.join(u" | "_s).toStdString();
}

class ModuleSession : public AppServerTestBase, public ::testing::WithParamInterface<testing_db::Backend>
{
protected:
    void SetUp() override
    {
        // A fatal assertion inside createDatabase ends only that function; the macro ends SetUp
        // too, before database() is used for the server class.
        ASSERT_NO_FATAL_FAILURE(createDatabase(GetParam()));
        m_serverClass = std::make_unique<DemoServerClass>(database().serverConfig());
        // The class is registered under the name that the module itself reports, and by raw
        // pointer, so m_serverClass has to outlive the registration.
        com::CoRegisterClassObject(textOf(module().getServerNameNetW), m_serverClass.get());
    }

    void TearDown() override
    {
        // A test may have unloaded already, as LoadsResizesAndUnloads does; this second call then
        // finds nothing loaded and must do nothing.
        module().ZOpUnLoadDll();
        com::CoRevokeClassObject(textOf(module().getServerNameNetW));
        AppServerTestBase::TearDown();
    }

    std::uint32_t loadW(const QString &password)
    {
        // The strings made in this expression live until the call returns. Only the password
        // varies, so a refused login differs from an accepted one in that value alone.
        return module().ZOpLoadDllW(0, text(u"Local"_s), text(kAlias), text(QString()), text(kUser), text(password),
                                    text(u"1"_s), text(u"X Y"_s), text(u"0.1.0;2026-12-22"_s));
    }

    std::unique_ptr<DemoServerClass> m_serverClass;
};

// The host's window is captioned as the form it embeds.
TEST_P(ModuleSession, TheHostWindowTakesTheFormsCaption)
{
    ModuleMessageBoxes boxes;
    // The window keeps using the library it is given, so the library is declared first and is
    // destroyed after the window.
    ModuleLibrary library(kModuleFile);
    HostWindow window(library);
    HostSession session;
    session.protocolo = u"Local"_s;
    session.alias = kAlias;
    session.usuario = kUser;
    session.password = kPassword;
    session.empresa = u"1"_s;
    const std::uint32_t handle = library.load(static_cast<std::uintptr_t>(window.winId()), session,
                                              u"0.1.0;2026-12-22"_s);
    ASSERT_NE(handle, 0u) << boxes.shown.join(u" | "_s).toStdString();
    ASSERT_TRUE(window.embed(handle));
    EXPECT_EQ(window.windowTitle(), u"Envío de Correos Contratos"_s);
    window.close();
}

TEST_P(ModuleSession, LoadsResizesAndUnloads)
{
    const Module &m = module();
    ModuleMessageBoxes boxes;

    const std::uint32_t handle = loadW(kPassword);

    ASSERT_NE(handle, 0u) << boxes.shown.join(u" | "_s).toStdString();
    // QWidget::find knows only widgets of this process and this Qt, so a hit shows that the module
    // shares the host's Qt. The QPointer turns null when the form is deleted, which the last check
    // relies on.
    const QPointer<QWidget> form = QWidget::find(WId(handle));
    ASSERT_FALSE(form.isNull());
    EXPECT_STREQ(form->metaObject()->className(), "TFrmNmCcont");
    EXPECT_EQ(form->size(), QSize(709, 467));
    EXPECT_EQ(m_serverClass->created, 1);

    // The three calls tell the arguments apart: 800 by 600 sets both sides, 500 changes the height
    // alone to give 800 by 500, and the W form reads 720 and 480 from text.
    m.CambiarTamano(800, 600);
    EXPECT_EQ(form->size(), QSize(800, 600));
    m.CambiarAltura(500);
    EXPECT_EQ(form->size(), QSize(800, 500));
    m.CambiarTamanoW(u"720", u"480");
    EXPECT_EQ(form->size(), QSize(720, 480));
    EXPECT_TRUE(boxes.shown.isEmpty()) << boxes.shown.join(u" | "_s).toStdString();

    // Not a number: the module shows the conversion error, the size stays.
    m.CambiarTamanoW(u"12a", u"480");
    EXPECT_EQ(form->size(), QSize(720, 480));
    EXPECT_EQ(boxes.shown, QStringList{u"'12a' is not a valid integer value."_s});

    m.ZOpUnLoadDll();
    EXPECT_TRUE(form.isNull());
}

TEST_P(ModuleSession, PlainLoadReadsComWideStrings)
{
    const ModuleMessageBoxes boxes;
    // The seventh argument is a null BSTR, which in COM stands for an empty string, so the load
    // has to accept it.
    const std::vector<com::BSTR> arguments{com::toBStr(u"Local"_s),
                                           com::toBStr(kAlias),
                                           com::toBStr(QString()),
                                           com::toBStr(kUser),
                                           com::toBStr(kPassword),
                                           com::toBStr(u"1"_s),
                                           nullptr,
                                           com::toBStr(u"0.1.0;2026-12-22"_s)};

    // The caller keeps ownership of its strings. They are freed right after the call, before the
    // form is looked up.
    const std::uint32_t handle = module().ZOpLoadDll(0, arguments[0], arguments[1], arguments[2], arguments[3],
                                                     arguments[4], arguments[5], arguments[6], arguments[7]);
    for (com::BSTR argument : arguments)
        com::SysFreeString(argument);

    EXPECT_NE(handle, 0u) << boxes.shown.join(u" | "_s).toStdString();
    EXPECT_NE(QWidget::find(WId(handle)), nullptr);
}

TEST_P(ModuleSession, RefusedLoginIsShownAndAnswersZero)
{
    const ModuleMessageBoxes boxes;

    const std::uint32_t handle = loadW(u"otra"_s);

    EXPECT_EQ(handle, 0u);
    EXPECT_EQ(boxes.shown, QStringList{u"Usuario o contraseña incorrectos."_s});
}

// Each TEST_P of ModuleSession runs once for each database backend.
INSTANTIATE_TEST_SUITE_P(Backends, ModuleSession, testing_db::allBackends(), testing_db::backendParamName);

} // namespace
