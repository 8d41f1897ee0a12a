// The module as the form tests load it: the base form's session, the two data modules and the form, and their end.
#pragma once

#include "library/UGnLibre.h"
#include "process/DNmCcont.h"
#include "process/UNmCcont.h"
#include "suite/SDCOMConnection.h"
#include "suite/SessionGlobals.h"
#include "tests/appserver/AppServerFixture.h"

#include "platform/ui/Application.h"
#include "progress/UEstProc.h"

#include <QApplication>
#include <QGuiApplication>
#include <QString>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace testing_process {

// The base form's session for the demo user of `company`, with the server
// class in-process (whose factory the test sets).
inline void setLocalSession(const QString &company)
{
    gStProtocolo = QStringLiteral("Local");
    gStAliasCnx = testing_appserver::kAlias;
    gStParSrv.clear();
    gStParUsu = testing_appserver::kUser;
    gStParPas = testing_appserver::kPassword;
    gStParEmp = company;
}

// As the load entry point: the two data modules, then the form, whose
// connection the process datasets use; the form shown and active. A display
// without a window manager (Xvfb, for the screenshots) makes no window
// active: there it is shown once exposed.
template<typename Form>
void openModule(std::unique_ptr<TDtmNmCcont> &lists, std::unique_ptr<TDtmGnLibre> &library, std::unique_ptr<Form> &form)
{
    lists = std::make_unique<TDtmNmCcont>();
    DtmNmCcont = lists.get();
    library = std::make_unique<TDtmGnLibre>();
    DtmGnLibre = library.get();
    form = std::make_unique<Form>();
    FrmNmCcont = form.get();
    DtmNmCcont->setRemoteServer(form->DCOMCnction);
    DtmNmCcont->setGeneralQuery(form->QryGeneral);
    form->show();
    QApplication::setActiveWindow(form.get());
    if (QGuiApplication::platformName() == u"offscreen")
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    else
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
}

// The form, then the data modules, freed in the unload's order.
template<typename Form>
void closeModule(std::unique_ptr<TDtmNmCcont> &lists, std::unique_ptr<TDtmGnLibre> &library,
                 std::unique_ptr<Form> &form)
{
    form.reset();
    library.reset();
    lists.reset();
}

// What a test leaves behind for the next: no server factory, no company in
// the application's Tag.
inline void endSession()
{
    suite::SDCOMConnection::setLocalServerFactory({});
    ui::Application->setTag(0);
}

// A test of the loaded module over a demo database on the backend it is run
// with; TearDown unloads what is loaded and leaves no session behind.
template<typename Form>
class ModuleTest : public testing_appserver::AppServerTestBase,
                   public ::testing::WithParamInterface<testing_db::Backend>
{
protected:
    // The demo database, a connection of the test's own to it
    // (`m_direct`), and the session of `company`.
    void createDatabaseAndSession(const QString &company)
    {
        ASSERT_NO_FATAL_FAILURE(createDatabase(GetParam()));
        m_direct = database().connect();
        setLocalSession(company);
    }

    void TearDown() override
    {
        LiberarEstado();
        closeModule(m_dtmNmCcont, m_dtmGnLibre, m_form);
        endSession();
        m_direct.reset();
        AppServerTestBase::TearDown();
    }

    void openForm() { openModule(m_dtmNmCcont, m_dtmGnLibre, m_form); }
    void closeForm() { closeModule(m_dtmNmCcont, m_dtmGnLibre, m_form); }
    Form &form() { return *m_form; }

    std::unique_ptr<data::TADConnection> m_direct;
    std::unique_ptr<TDtmNmCcont> m_dtmNmCcont;
    std::unique_ptr<TDtmGnLibre> m_dtmGnLibre;
    std::unique_ptr<Form> m_form;
};

} // namespace testing_process
