// The main of the widget tests: the pinned environment, a QApplication and an application object that fails on boxes.
#include "TestEnvironment.h"
#include "TestMessageBoxes.h"

#include "platform/ui/Application.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    testing_env::pinEnvironment();
    QApplication app(argc, argv);
    ui::TApplication application;
    ui::Application = &application;
    application.setMessageBoxHandler(testing_env::failOnMessageBox);

    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // Cleared before `application` is destroyed, so the global pointer never dangles.
    ui::Application = nullptr;
    return result;
}
