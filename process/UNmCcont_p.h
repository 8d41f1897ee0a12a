// What the units of the form TFrmNmCcont share.
#pragma once

#include "platform/ui/Application.h"

#include <exception>

namespace nmccont {

// Qt must not see exceptions: an error of a handler that Qt calls is shown
// the way the platform's default handler shows it.
// Answers whether the handler ran without an error.
template<typename Handler>
bool guarded(Handler &&handler)
{
    try {
        handler();
        return true;
    } catch (const std::exception &error) {
        if (ui::Application != nullptr)
            ui::Application->ShowException(error);
        return false;
    }
}

} // namespace nmccont
