// zelmar-avisos: the operator's commands for uncertain notices (see
// NoticeAdmin.h).

#include "ConsoleProgram.h"
#include "NoticeAdmin.h"

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    return zelmar_run::runConsoleProgram(argc, argv, u"zelmar-avisos"_s, QStringLiteral(ZELMAR_HOST_VERSION),
                                         zelmar_avisos::run);
}
