// TApplication, the platform's application object over QApplication: Tag, ExeName, MessageBox, components, Spanish.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

// The message-box flags and answers of the Windows API, with its values, for
// the code written against them. A Windows build takes them from the system
// headers.
#ifndef _WIN32
inline constexpr int MB_OK = 0x00000000;
inline constexpr int MB_OKCANCEL = 0x00000001;
inline constexpr int MB_ABORTRETRYIGNORE = 0x00000002;
inline constexpr int MB_YESNOCANCEL = 0x00000003;
inline constexpr int MB_YESNO = 0x00000004;
inline constexpr int MB_RETRYCANCEL = 0x00000005;
inline constexpr int MB_ICONHAND = 0x00000010;
inline constexpr int MB_ICONERROR = MB_ICONHAND;
inline constexpr int MB_ICONSTOP = MB_ICONHAND;
inline constexpr int MB_ICONQUESTION = 0x00000020;
inline constexpr int MB_ICONEXCLAMATION = 0x00000030;
inline constexpr int MB_ICONWARNING = MB_ICONEXCLAMATION;
inline constexpr int MB_ICONASTERISK = 0x00000040;
inline constexpr int MB_ICONINFORMATION = MB_ICONASTERISK;
inline constexpr int MB_DEFBUTTON1 = 0x00000000;
inline constexpr int MB_DEFBUTTON2 = 0x00000100;
inline constexpr int MB_DEFBUTTON3 = 0x00000200;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;
#endif

class QTranslator;

namespace ui {

// The platform's application object, over the process's QApplication
// (which must exist first and outlive it). It installs Qt's Spanish
// translations for as long as it lives.
//
// Components it owns: objects handed to InsertComponent (or made by
// CreateForm) become QObject children of it; widgets, which Qt lets only
// widgets parent, are kept in the same list and deleted with it unless
// something else deleted them first. A component leaves the list when it is
// destroyed.
class TApplication : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int Tag READ Tag WRITE setTag NOTIFY tagChanged)
    Q_PROPERTY(QString Title READ Title WRITE setTitle)

public:
    using MessageBoxHandler = std::function<int(const QString &text, const QString &caption, int flags)>;

    explicit TApplication(QObject *parent = nullptr);
    ~TApplication() override;

    // A free value; the suite keeps the selected company in it.
    std::int32_t Tag() const { return m_tag; }
    void setTag(std::int32_t tag);

    // The full path of the running executable (the host program).
    QString ExeName() const;
    // The caption of message boxes; the application's display name unless set.
    const QString &Title() const { return m_title; }
    void setTitle(const QString &title) { m_title = title; }

    // A modal message box: the text (a carriage return alone, as the system
    // writes it, breaks the line too), the caption and the MB_* flags (buttons,
    // icon, default button). Returns the ID* of the button pressed; IDCANCEL
    // when the box was closed without one. With a handler set, the handler
    // answers instead and nothing is shown.
    int MessageBox(const QString &text, const QString &caption, int flags = MB_OK);
    // For tests and unattended runs; an empty function shows boxes again.
    void setMessageBoxHandler(MessageBoxHandler handler) { m_messageBoxHandler = std::move(handler); }

    // The application's default error handling: the error's message (with a
    // final period when it ends in a letter or digit) in a box captioned with
    // Title, error icon, OK button.
    void ShowException(const std::exception &error);

    // Handles the pending events (painting, timers, input) and returns.
    void ProcessMessages();

    // Ownership.
    void InsertComponent(QObject *component);
    int ComponentCount() const { return static_cast<int>(m_components.size()); }
    // Raises rtl::EIndexOutOfRange.
    QObject *Components(int index) const;
    // The owned component of that object name (case-insensitive), or none.
    QObject *FindComponent(const QString &name) const;

    // Creates a form, data module or other component owned by the application.
    template<typename T, typename... Args>
    T *CreateForm(Args &&...args)
    {
        auto component = std::make_unique<T>(std::forward<Args>(args)...);
        T *created = component.get();
        InsertComponent(component.release());
        return created;
    }

Q_SIGNALS:
    void tagChanged(std::int32_t tag);

private:
    std::int32_t m_tag = 0;
    QString m_title;
    MessageBoxHandler m_messageBoxHandler;
    std::vector<QObject *> m_components; // in the order they were inserted
    QTranslator *m_translator = nullptr;
};

// The single application object, set by the host program (or a test main).
extern TApplication *Application;

} // namespace ui
