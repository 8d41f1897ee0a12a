// Embedding the module's form as the main window's whole client area, and the resize and close it forwards.
#include "HostWindow.h"

#include "ModuleLibrary.h"

#include <QCloseEvent>
#include <QResizeEvent>

using namespace Qt::StringLiterals;

HostWindow::HostWindow(ModuleLibrary &module, QWidget *parent)
    : QMainWindow(parent)
    , m_module(module)
{
    setObjectName(u"HostWindow"_s);
    setWindowTitle(u"Proceso Vencimiento de Contratos"_s);
    // No menu, tool or status bar: the central widget is the whole client area.
    resize(kClientWidth, kClientHeight);
}

HostWindow::~HostWindow() = default;

bool HostWindow::embed(std::uint32_t handle)
{
    QWidget *form = QWidget::find(static_cast<WId>(handle));
    if (form == nullptr)
        return false;
    setCentralWidget(form);
    // The window is the form's: its caption is the host's title.
    if (!form->windowTitle().isEmpty())
        setWindowTitle(form->windowTitle());
    m_embedded = true;
    m_module.resize(centralWidget()->width(), centralWidget()->height());
    return true;
}

void HostWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    // The main window's layout has already placed the central widget.
    if (m_embedded && centralWidget() != nullptr)
        m_module.resize(centralWidget()->width(), centralWidget()->height());
}

void HostWindow::closeEvent(QCloseEvent *event)
{
    // The module frees its form, which is our central widget.
    m_embedded = false;
    m_module.unload();
    QMainWindow::closeEvent(event);
}
