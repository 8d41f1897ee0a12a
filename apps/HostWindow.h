// The host program's main window: the module's form embedded, resizes forwarded, closing unloads the module.
#pragma once

#include <QMainWindow>

#include <cstdint>

class ModuleLibrary;

// The host program's main window: the module's form is its central widget,
// sized to the client area the form is designed for; every resize is
// forwarded to the module (CambiarTamano) and closing the window unloads it.
class HostWindow : public QMainWindow
{
    Q_OBJECT

public:
    static constexpr int kClientWidth = 709;
    static constexpr int kClientHeight = 467;

    explicit HostWindow(ModuleLibrary &module, QWidget *parent = nullptr);
    ~HostWindow() override;

    // Embeds the window the module's load answered; false when no widget of
    // this process has that id.
    bool embed(std::uint32_t handle);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    ModuleLibrary &m_module;
    bool m_embedded = false;
};
