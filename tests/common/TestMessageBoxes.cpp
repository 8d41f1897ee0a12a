// The widget tests' message-box handler that fails the running test on a box nobody expected.
#include "TestMessageBoxes.h"

#include "platform/ui/Application.h"

#include <gtest/gtest.h>

namespace testing_env {

int failOnMessageBox(const QString &text, const QString &caption, int flags)
{
    ADD_FAILURE() << "unexpected message box \"" << caption.toStdString() << "\" (flags " << flags
                  << "): " << text.toStdString();
    return IDOK;
}

ScopedMessageBoxes::ScopedMessageBoxes(int answer)
{
    // The handler keeps `this`, so the object must stay in place while it is installed.
    ui::Application->setMessageBoxHandler([this, answer](const QString &text, const QString &caption, int flags) {
        shown.push_back({text, caption, flags});
        return answer;
    });
}

ScopedMessageBoxes::~ScopedMessageBoxes()
{
    // Installs the default, not the previous handler, so these scopes do not nest.
    ui::Application->setMessageBoxHandler(failOnMessageBox);
}

} // namespace testing_env
