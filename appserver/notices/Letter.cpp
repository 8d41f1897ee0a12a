// The process-wide letter renderer, replaceable for tests, behind a mutex.
#include "Letter.h"

#include "ReportLetter.h"

#include <mutex>

namespace notices {

namespace {

std::mutex &rendererMutex()
{
    static std::mutex mutex;
    return mutex;
}

LetterRenderer &renderer()
{
    static LetterRenderer instance = renderReportLetter;
    return instance;
}

} // namespace

const LetterRenderer &defaultLetterRenderer()
{
    const std::lock_guard lock(rendererMutex());
    return renderer();
}

void setDefaultLetterRenderer(LetterRenderer value)
{
    const std::lock_guard lock(rendererMutex());
    renderer() = std::move(value);
}

} // namespace notices
