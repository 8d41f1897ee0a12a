// refusalOf: the message an action raises, the tests' way of reading a refusal.
#pragma once

// What an action refuses with: the tests' way of reading a failure's text.

#include "platform/rtl/Exceptions.h"

#include <QString>

namespace testing_env {

// The message of the rtl::Exception the action raises, or "<nothing raised>".
template<typename F>
QString refusalOf(F &&action)
{
    try {
        action();
    } catch (const rtl::Exception &e) {
        return e.Message();
    }
    return QStringLiteral("<nothing raised>");
}

} // namespace testing_env
