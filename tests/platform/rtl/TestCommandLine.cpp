// A console program's command line: what it answers itself (help, version), what it refuses, what it lets through.
#include "platform/rtl/CommandLine.h"

#include <QCoreApplication>
#include <QTextStream>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// One table row: a command line and what parse must make of it. An answered line and a refused
// line both have goesOn false; they differ in which text is filled, outputStart for an answer and
// error for a refusal.
struct Case
{
    const char *name;
    QStringList arguments;
    // Handed to parse as its last argument. It decides whether a word without a dash is kept as a
    // positional argument, as "inciertos" is, or refused, as "de-mas" is.
    bool takesArguments;
    bool goesOn;
    QString error;       // empty: none
    QString outputStart; // what it printed begins so; empty: nothing
};

TEST(ProgramCommandLine, AnswersRefusesOrLetsTheProgramGoOn)
{
    const std::vector<Case> cases = {
        {"options_only", {u"prog"_s, u"--lista"_s, u"adaptacion"_s}, false, true, {}, {}},
        {"help_short", {u"prog"_s, u"-h"_s}, false, false, {}, u"Uso: prog [opciones]\n\nHace algo.\n\nOpciones:\n"_s},
        {"help_before_a_bad_word", {u"prog"_s, u"--help"_s, u"de-mas"_s}, false, false, {}, u"Uso: prog"_s},
        {"version_line_given", {u"prog"_s, u"--version"_s}, false, false, {}, u"prog 9.9\n"_s},
        {"unknown_option", {u"prog"_s, u"--bogus"_s}, false, false, u"opción desconocida: --bogus"_s, {}},
        {"one_dash_word_is_one_option", {u"prog"_s, u"-bogus"_s}, false, false, u"opción desconocida: --bogus"_s, {}},
        {"value_missing", {u"prog"_s, u"--lista"_s}, false, false, u"falta el valor de la opción --lista"_s, {}},
        {"value_to_a_flag", {u"prog"_s, u"--help=si"_s}, false, false, u"la opción --help no lleva valor"_s, {}},
        {"positional_refused", {u"prog"_s, u"de-mas"_s}, false, false, u"argumento inesperado: de-mas"_s, {}},
        {"positional_taken", {u"prog"_s, u"inciertos"_s}, true, true, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        rtl::ProgramCommandLine commandLine(u"prog [opciones]"_s, u"Hace algo."_s);
        commandLine.setVersionLine(u"prog 9.9"_s);
        const QCommandLineOption lista(u"lista"_s, u"La lista."_s, u"LISTA"_s);
        QString printed;
        QTextStream out(&printed);
        // Starts non-empty, so a row that expects no error also proves that parse clears what the
        // caller's string held before.
        QString error = u"de antes"_s;
        EXPECT_EQ(commandLine.parse(c.arguments, {lista}, out, error, c.takesArguments), c.goesOn);
        // QTextStream buffers its writes, so printed may lack text until this flush.
        out.flush();
        EXPECT_EQ(error, c.error);
        if (c.outputStart.isEmpty()) {
            EXPECT_EQ(printed, QString());
        } else {
            EXPECT_TRUE(printed.startsWith(c.outputStart)) << printed.toStdString();
        }
        // Rows that go on get one more check of what the parser holds; after an answer or a
        // refusal its contents are not looked at.
        if (c.goesOn && c.takesArguments) {
            EXPECT_EQ(commandLine.parser().positionalArguments(), QStringList{u"inciertos"_s});
        }
        if (c.goesOn && !c.takesArguments) {
            // The same option object was passed to parse, so it also serves to look the value up.
            EXPECT_EQ(commandLine.parser().value(lista), u"adaptacion"_s);
        }
    }
}

TEST(ProgramCommandLine, VersionIsTheApplicationsUnlessGiven)
{
    // Name and version are static in QCoreApplication and stay set after this test. The table test
    // gives its own version line and so does not depend on them.
    QCoreApplication::setApplicationName(u"zelmar-prueba"_s);
    QCoreApplication::setApplicationVersion(u"1.2.3"_s);
    rtl::ProgramCommandLine commandLine(u"zelmar-prueba"_s, u"Prueba."_s);
    QString printed;
    QTextStream out(&printed);
    QString error;
    EXPECT_FALSE(commandLine.parse({u"zelmar-prueba"_s, u"--version"_s}, {}, out, error));
    out.flush();
    EXPECT_EQ(printed, u"zelmar-prueba 1.2.3\n"_s);
    EXPECT_EQ(error, QString());
}

} // namespace
