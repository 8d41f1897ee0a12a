// The application object: message boxes centred on the owner window, Spanish Qt texts, owned components, ExeName.
#include "Application.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTranslator>
#include <QWidget>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

namespace ui {

// Translates Windows-style message-box calls into QMessageBox and back, and keeps the list of
// components the application owns. The flags are split into button set, icon and default button,
// and the pressed button is mapped back to its ID* answer through the same table that built the
// box. Errors passed to ShowException take that path too, so an installed handler sees them as
// well. The component list holds plain pointers and stays valid because each object's destroyed
// signal removes its entry.
TApplication *Application = nullptr;

namespace {

struct ButtonAnswer
{
    QMessageBox::StandardButton button;
    int answer;
};

std::vector<ButtonAnswer> buttonsOf(int flags)
{
    // The low four bits choose the button set. The order within a set matters, since MessageBox
    // finds the default button by its position in it.
    switch (flags & 0x0F) {
    case MB_OKCANCEL:
        return {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_ABORTRETRYIGNORE:
        return {{QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
    case MB_YESNOCANCEL:
        return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_YESNO:
        return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
    case MB_RETRYCANCEL:
        return {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
    default:
        return {{QMessageBox::Ok, IDOK}};
    }
}

QMessageBox::Icon iconOf(int flags)
{
    switch (flags & 0xF0) {
    case MB_ICONHAND:
        return QMessageBox::Critical;
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    case MB_ICONEXCLAMATION:
        return QMessageBox::Warning;
    case MB_ICONASTERISK:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

// The system's texts break lines with CR LF or a lone CR.
QString plainLines(const QString &text)
{
    QString lines = text;
    // CR LF goes first; replacing lone CRs before it would turn each CR LF into two line breaks.
    lines.replace(u"\r\n"_s, u"\n"_s);
    lines.replace(u'\r', u'\n');
    return lines;
}

// The window a box is centred on: the active one, else the first window on
// screen (no window manager makes none active).
QWidget *ownerWindow()
{
    if (QWidget *active = QApplication::activeWindow())
        return active;
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        // Popups, tool windows and other window types are passed over, as are hidden and minimized
        // windows.
        if (window->isVisible() && !window->isMinimized()
            && (window->windowType() == Qt::Window || window->windowType() == Qt::Dialog))
            return window;
    }
    return nullptr;
}

} // namespace

TApplication::TApplication(QObject *parent)
    : QObject(parent)
    , m_title(QGuiApplication::applicationDisplayName())
{
    // Qt's own texts (dialogs, context menus, buttons) in the product's
    // language, whatever the machine's locale.
    auto translator = std::make_unique<QTranslator>(this);
    // When the translation file can't be loaded, the unique_ptr deletes the translator and
    // m_translator stays null, so the destructor has nothing to remove.
    if (translator->load(u"qtbase_es"_s, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator.get());
        m_translator = translator.release();
    }
}

TApplication::~TApplication()
{
    if (m_translator != nullptr)
        QCoreApplication::removeTranslator(m_translator);
    // Children go with QObject; widgets are deleted here, last in first out.
    std::vector<QPointer<QObject>> owned;
    // Deleting one widget may delete others in the list, such as its children. Their QPointers
    // then read null, and deleting null does nothing.
    owned.reserve(m_components.size());
    for (QObject *component : m_components) {
        // The children are deleted by QObject's destructor, when m_components no longer exists, so
        // the handler that erases from it must be gone by then.
        disconnect(component, &QObject::destroyed, this, nullptr);
        if (component->isWidgetType())
            owned.emplace_back(component);
    }
    m_components.clear();
    for (auto it = owned.rbegin(); it != owned.rend(); ++it)
        delete it->data();
}

void TApplication::setTag(std::int32_t tag)
{
    // Setting the same value again emits no tagChanged.
    if (tag == m_tag)
        return;
    m_tag = tag;
    Q_EMIT tagChanged(tag);
}

QString TApplication::ExeName() const
{
    return QCoreApplication::applicationFilePath();
}

int TApplication::MessageBox(const QString &text, const QString &caption, int flags)
{
    if (m_messageBoxHandler)
        return m_messageBoxHandler(text, caption, flags);

    QMessageBox box(iconOf(flags), caption, plainLines(text), QMessageBox::NoButton, ownerWindow());
    // Messages quote rows (an employee's name): markup in them is text.
    box.setTextFormat(Qt::PlainText);
    const std::vector<ButtonAnswer> buttons = buttonsOf(flags);
    for (const ButtonAnswer &b : buttons)
        box.addButton(b.button);
    // Bits 8 to 11 hold the default button's position. MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2
    // is 0x124: set 4, icon 0x20, position 1, which is No. A position past the end of the set
    // leaves the choice to Qt.
    const std::size_t defaultIndex = static_cast<std::size_t>((flags & 0xF00) >> 8);
    if (defaultIndex < buttons.size())
        box.setDefaultButton(buttons[defaultIndex].button);
    box.exec();
    const QAbstractButton *clicked = box.clickedButton();
    for (const ButtonAnswer &b : buttons) {
        if (clicked != nullptr && clicked == box.button(b.button))
            return b.answer;
    }
    // Reached when no button of the set matches, even for a set that has no Cancel button.
    return IDCANCEL;
}

void TApplication::ShowException(const std::exception &error)
{
    const auto *own = dynamic_cast<const rtl::Exception *>(&error);
    QString message = own != nullptr ? own->Message() : QString::fromLocal8Bit(error.what());
    // Compares character codes: letters and digits come after the period, while a closing
    // parenthesis or a period comes before or equals it and leaves the message as it is.
    if (!message.isEmpty() && message.back() > u'.')
        message += u'.';
    MessageBox(message, m_title, MB_OK | MB_ICONSTOP);
}

void TApplication::ProcessMessages()
{
    QCoreApplication::processEvents();
}

void TApplication::InsertComponent(QObject *component)
{
    // Null and components already listed are ignored, so an object has one entry and one destroyed
    // handler at most.
    if (component == nullptr || std::find(m_components.begin(), m_components.end(), component) != m_components.end())
        return;
    if (!component->isWidgetType())
        component->setParent(this);
    m_components.push_back(component);
    // The object is already being destroyed when this runs, so the pointer is only compared, not
    // used.
    connect(component, &QObject::destroyed, this, [this](QObject *gone) {
        m_components.erase(std::remove(m_components.begin(), m_components.end(), gone), m_components.end());
    });
}

QObject *TApplication::Components(int index) const
{
    if (index < 0 || index >= ComponentCount())
        throw rtl::EIndexOutOfRange(u"List index out of bounds (%1)"_s.arg(index));
    return m_components[static_cast<std::size_t>(index)];
}

QObject *TApplication::FindComponent(const QString &name) const
{
    // Objects have an empty name by default, so an empty search could otherwise match an unnamed
    // component.
    if (name.isEmpty())
        return nullptr;
    for (QObject *component : m_components) {
        if (rtl::SameText(component->objectName(), name))
            return component;
    }
    return nullptr;
}

} // namespace ui
