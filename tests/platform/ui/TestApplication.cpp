// The application object: Tag, ExeName, message boxes with their flags and buttons, components owned and found.
#include "platform/ui/Application.h"

#include "platform/rtl/Exceptions.h"
#include "tests/common/TestMessageBoxes.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;
using ui::TApplication;

namespace {

using Boxes = testing_env::ScopedMessageBoxes;

TEST(Application, TagIsAPropertyWithAChangeSignal)
{
    TApplication app;
    QSignalSpy changed(&app, &TApplication::tagChanged);
    app.setTag(-32768);
    // Setting the same value again must not emit, which is why two signals are expected from three
    // calls.
    app.setTag(-32768);
    // Goes through the Qt property system. Were Tag not a declared property, this would only add a
    // dynamic one and Tag() would keep -32768.
    app.setProperty("Tag", 70000);
    EXPECT_EQ(app.Tag(), 70000);
    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(changed.at(0).at(0).toInt(), -32768);
    EXPECT_EQ(changed.at(1).at(0).toInt(), 70000);
}

TEST(Application, ExeNameIsTheFullPathOfTheProgram)
{
    const QFileInfo exe(ui::Application->ExeName());
    EXPECT_TRUE(exe.isAbsolute());
    // Ties the test to the name of its own executable; renaming that target means changing this
    // text.
    EXPECT_EQ(exe.fileName(), u"test_ui"_s);
}

TEST(Application, MessageBoxHandlerAnswersWithoutShowing)
{
    const Boxes boxes(IDNO);
    const int answer = ui::Application->MessageBox(u"Tiempo\rTerminado"_s, u"Proceso"_s, MB_YESNO | MB_ICONQUESTION);
    EXPECT_EQ(answer, IDNO);
    ASSERT_EQ(boxes.shown.size(), 1u);
    // The handler receives the text as the caller passed it, with its \r; only a box that is
    // really shown has it turned into \n.
    EXPECT_EQ(boxes.shown[0].text, u"Tiempo\rTerminado"_s);
    EXPECT_EQ(boxes.shown[0].caption, u"Proceso"_s);
    // 0x24 is MB_YESNO (0x04) combined with MB_ICONQUESTION (0x20).
    EXPECT_EQ(boxes.shown[0].flags, 0x24);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// One call of MessageBox: the flags that go in, what the box must look like, which button is
// pressed and the ID that must come back.
struct BoxCase
{
    const char *name;
    int flags;
    QMessageBox::Icon icon;
    int buttons;
    // The button to click; NoButton presses Enter (the default button).
    QMessageBox::StandardButton press;
    int answer;
};

class MessageBoxShown : public ::testing::TestWithParam<BoxCase>
{
};

TEST_P(MessageBoxShown, HasTheFlagsIconAndButtonsAndReturnsThePressedOne)
{
    const BoxCase &c = GetParam();
    TApplication app;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString text;
    QString caption;
    int buttons = 0;
    // MessageBox blocks until the box is closed, so the check is queued beforehand and runs in the
    // event loop of the box. The captured locals are still alive then, because the call has not
    // returned.
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // When Qt reports no active modal widget, the visible message box among the top-level
        // windows is taken instead.
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (box == nullptr && w->isVisible())
                box = qobject_cast<QMessageBox *>(w);
        }
        // Leaves only the lambda on failure, not the test.
        ASSERT_NE(box, nullptr);
        // Everything is copied out before the button is pressed, since the press ends the box.
        icon = box->icon();
        text = box->text();
        caption = box->windowTitle();
        buttons = box->buttons().size();
        if (c.press == QMessageBox::NoButton)
            QTest::keyClick(box, Qt::Key_Enter);
        else
            box->button(c.press)->click();
    });
    EXPECT_EQ(app.MessageBox(u"Tiempo Total: 0D:0H:0M:5S\rProceso Terminado."_s, u"Envío"_s, c.flags), c.answer);
    EXPECT_EQ(icon, c.icon);
    // The \r in the text given must arrive as \n, the line break that a Qt label shows.
    EXPECT_EQ(text, u"Tiempo Total: 0D:0H:0M:5S\nProceso Terminado."_s);
    EXPECT_EQ(caption, u"Envío"_s);
    EXPECT_EQ(buttons, c.buttons);
}

// The row second_button_default presses Enter: MB_DEFBUTTON2 makes Cancel the default of OK and
// Cancel, so the answer is IDCANCEL. The others click a named button.
INSTANTIATE_TEST_SUITE_P(
    Application, MessageBoxShown,
    ::testing::Values(
        BoxCase{"ok_error", MB_OK | MB_ICONERROR, QMessageBox::Critical, 1, QMessageBox::Ok, IDOK},
        BoxCase{"ok_information", MB_OK | MB_ICONINFORMATION, QMessageBox::Information, 1, QMessageBox::Ok, IDOK},
        BoxCase{"yes_no_question", MB_YESNO | MB_ICONQUESTION, QMessageBox::Question, 2, QMessageBox::No, IDNO},
        BoxCase{"yes_no_cancel_warning", MB_YESNOCANCEL | MB_ICONWARNING, QMessageBox::Warning, 3, QMessageBox::Yes,
                IDYES},
        BoxCase{"second_button_default", MB_OKCANCEL | MB_DEFBUTTON2, QMessageBox::NoIcon, 2, QMessageBox::NoButton,
                IDCANCEL},
        BoxCase{"retry_cancel", MB_RETRYCANCEL, QMessageBox::NoIcon, 2, QMessageBox::Retry, IDRETRY}),
    [](const ::testing::TestParamInfo<BoxCase> &row) { return std::string(row.param.name); });

struct ErrorCase
{
    const char *name;
    // A std::string, because the same text feeds both an rtl::Exception and a std::runtime_error.
    std::string message;
    QString shown;
};

class ShowException : public ::testing::TestWithParam<ErrorCase>
{
};

TEST_P(ShowException, ShowsTheMessageWithAFinalPeriodUnderTheTitle)
{
    const ErrorCase &c = GetParam();
    // The application object is shared by the tests of this program, so its title is put back, and
    // that before the first assertion that could return early.
    const QString savedTitle = ui::Application->Title();
    ui::Application->setTitle(u"Proceso Vencimiento de Contratos"_s);
    const Boxes boxes(IDOK);
    ui::Application->ShowException(rtl::Exception(QString::fromStdString(c.message)));
    // A standard exception must look the same as the runtime's own, so both boxes are checked
    // against one expectation.
    ui::Application->ShowException(std::runtime_error(c.message));
    ui::Application->setTitle(savedTitle);

    ASSERT_EQ(boxes.shown.size(), 2u);
    for (const Boxes::Shown &box : boxes.shown) {
        EXPECT_EQ(box.text, c.shown);
        EXPECT_EQ(box.caption, u"Proceso Vencimiento de Contratos"_s);
        EXPECT_EQ(box.flags, MB_OK | MB_ICONSTOP);
    }
}

// A period is added after a final letter or digit. Text that ends in a period or a parenthesis
// stays as it is, and an empty message stays empty instead of becoming a lone period.
INSTANTIATE_TEST_SUITE_P(Application, ShowException,
                         ::testing::Values(ErrorCase{"ends_in_letter", "Fecha Invalida", u"Fecha Invalida."_s},
                                           ErrorCase{"ends_in_digit", "Error 12", u"Error 12."_s},
                                           ErrorCase{"ends_in_period", "Proceso Terminado.", u"Proceso Terminado."_s},
                                           ErrorCase{"ends_in_parenthesis", "List index out of bounds (3)",
                                                     u"List index out of bounds (3)"_s},
                                           ErrorCase{"empty", "", QString()}),
                         [](const ::testing::TestParamInfo<ErrorCase> &row) { return std::string(row.param.name); });

TEST(Application, ProcessMessagesRunsPendingEvents)
{
    bool ran = false;
    // A timer of zero still waits for the event loop, so the flag stays false until
    // ProcessMessages runs it.
    QTimer::singleShot(0, [&] { ran = true; });
    EXPECT_FALSE(ran);
    ui::Application->ProcessMessages();
    EXPECT_TRUE(ran);
}

TEST(Application, OwnsItsComponentsAndFindsThemByName)
{
    // A QPointer turns null when its object is destroyed. Both are declared outside the block so
    // that they can be read after the application is gone.
    QPointer<QObject> module;
    QPointer<QWidget> form;
    {
        TApplication app;
        module = app.CreateForm<QObject>();
        module->setObjectName(u"DtmNmCcont"_s);
        form = app.CreateForm<QWidget>();
        form->setObjectName(u"FrmNmCcont"_s);
        // Only the module is checked for a parent: a widget can have no parent but another widget,
        // so the form's destruction with the application is checked by itself at the end.
        EXPECT_EQ(module->parent(), &app);

        ASSERT_EQ(app.ComponentCount(), 2);
        EXPECT_EQ(app.Components(0), module.data());
        EXPECT_EQ(app.Components(1), form.data());
        // Positions count from 0 in order of creation, so 2 is the first one past the end.
        EXPECT_THROW(app.Components(2), rtl::EIndexOutOfRange);
        // The search ignores case: frmnmccont finds FrmNmCcont. An unknown name gives a null
        // pointer.
        EXPECT_EQ(app.FindComponent(u"frmnmccont"_s), form.data());
        EXPECT_EQ(app.FindComponent(u"DtmGnLibre"_s), nullptr);

        // A component freed by someone else leaves the list.
        auto transient = std::make_unique<QObject>();
        app.InsertComponent(transient.get());
        // Losing its parent does not take a component off the list; the count stays 3 until the
        // object itself is destroyed.
        transient->setParent(nullptr);
        EXPECT_EQ(app.ComponentCount(), 3);
        transient.reset();
        EXPECT_EQ(app.ComponentCount(), 2);
    }
    EXPECT_TRUE(module.isNull());
    EXPECT_TRUE(form.isNull());
}

} // namespace
