// Message boxes in widget tests: unexpected ones fail the test, expected ones answered and recorded for a scope.
#pragma once

#include <QString>

#include <vector>

namespace testing_env {

// The message-box handler of the widget test main: a box nobody expected
// fails the running test (a modal box would hang a headless run) and is
// answered IDOK.
int failOnMessageBox(const QString &text, const QString &caption, int flags);

// Answers ui::Application's message boxes for one scope and records them;
// failOnMessageBox is back afterwards.
class ScopedMessageBoxes
{
public:
    struct Shown
    {
        QString text;
        QString caption;
        int flags = 0;
    };

    explicit ScopedMessageBoxes(int answer);
    ~ScopedMessageBoxes();
    ScopedMessageBoxes(const ScopedMessageBoxes &) = delete;
    ScopedMessageBoxes &operator=(const ScopedMessageBoxes &) = delete;

    std::vector<Shown> shown;
};

} // namespace testing_env
