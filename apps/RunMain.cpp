// zelmar-run: the contract-expiry notice run without a screen (see
// RunCommand.h).

#include "ConsoleProgram.h"
#include "PlazosCommand.h"
#include "ProofCommand.h"
#include "RunCommand.h"

#include <QTextStream>

using namespace Qt::StringLiterals;

namespace {

// Picks one of three commands from the arguments and answers its exit status to the console
// wrapper that main starts. The --plazos check comes first, then the proof commands, and whatever
// neither claims is parsed as a notice run.
int runCommand(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    if (zelmar_run::isPlazosCommand(arguments))
        return zelmar_run::runPlazos(arguments, out, err);
    if (zelmar_run::isProofCommand(arguments))
        return zelmar_run::runProof(arguments, out, err);
    QString error;
    int status = zelmar_run::kExitOk;
    const std::optional<zelmar_run::RunOptions> options = zelmar_run::parseArguments(arguments, out, error, status);
    // No options is not always an error: after --help the text is empty and the status is 0.
    if (!options) {
        if (!error.isEmpty())
            err << u"zelmar-run: "_s << error << u" (vea zelmar-run --help)"_s << Qt::endl;
        return status;
    }
    return zelmar_run::runList(*options, out, err);
}

} // namespace

int main(int argc, char *argv[])
{
    return zelmar_run::runConsoleProgram(argc, argv, u"zelmar-run"_s, QStringLiteral(ZELMAR_HOST_VERSION), runCommand);
}
