// Every program of the suite, as an administrator meets it first: its help
// in Spanish from the first line to the last, with or without a display,
// and wrong usage answered with one Spanish line and status 2.

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// One row of the table below. The name is what messages must show, while the executable is what
// gets started, so the two are kept apart.
struct Program
{
    const char *name;
    const char *executable;
    // Words before the options that make another command of the program.
    QStringList command = {};

    // How the help and the errors name it: the program and its command.
    QString shownName() const { return (QStringList{QString::fromUtf8(name)} + command).join(u' '); }
};

// Tests pick rows 0, 1 and 5 by position, so a new program belongs at the end or those indexes
// must change too. The last two rows start the same executable as the first, with a command word
// in front of the options: shownName() gives "zelmar-run --plazos" for the first of them.
const Program kPrograms[] = {
    {"zelmar-run", ZELMAR_RUN_EXE},
    {"zelmar-host", ZELMAR_HOST_EXE},
    {"zelmar-appserverd", ZELMAR_APPSERVERD_EXE},
    {"zelmar-demodata", ZELMAR_DEMODATA_EXE},
    {"zelmar-admin", ZELMAR_ADMIN_EXE},
    {"zelmar-avisos", ZELMAR_AVISOS_EXE},
    {"zelmar-run", ZELMAR_RUN_EXE, {u"--plazos"_s}},
    {"zelmar-run", ZELMAR_RUN_EXE, {u"--verificar"_s}},
};

// The exit code stays -1 when the program did not start, crashed or ran out of time, so it matches
// none of the statuses the tests expect.
struct Outcome
{
    int exitCode = -1;
    QString output;
    QString errors;
};

// The program with neither a display nor a runtime folder, as over ssh
// or as a service; with `display`, the offscreen platform stands for one.
Outcome run(const Program &program, const QStringList &arguments, bool display)
{
    // Declared before the process, so it is destroyed after it: a program still running at the
    // early return is killed before its home folder is deleted.
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Cleared first, so that the desktop or build machine running the tests cannot decide the
    // outcome; only the `display` argument does.
    for (const char16_t *name :
         {u"DISPLAY", u"WAYLAND_DISPLAY", u"QT_QPA_PLATFORM", u"XDG_RUNTIME_DIR", u"GRPC_VERBOSITY"})
        environment.remove(QString::fromUtf16(name));
    if (display)
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    environment.insert(u"ZELMAR_HOME"_s, home.path());
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QString::fromUtf8(program.executable), program.command + arguments);
    Outcome outcome;
    // A failed start also makes waitForFinished return false. The two texts stay empty in that
    // case, and only the -1 tells of it.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return outcome;
    outcome.exitCode = process.exitCode();
    outcome.output = QString::fromUtf8(process.readAllStandardOutput());
    outcome.errors = QString::fromUtf8(process.readAllStandardError());
    return outcome;
}

std::string shown(const Outcome &outcome)
{
    const QString text = u"exit "_s + QString::number(outcome.exitCode) + u"\nstdout:\n"_s + outcome.output
        + u"stderr:\n"_s + outcome.errors;
    return text.toStdString();
}

// The parameter says whether the program gets a display, and each test hands it to run() as it is.
class ProgramsHelp : public ::testing::TestWithParam<bool>
{
};

TEST_P(ProgramsHelp, HelpIsSpanishFromTheFirstLineToTheLast)
{
    for (const Program &program : kPrograms) {
        SCOPED_TRACE(program.shownName().toStdString());
        const Outcome help = run(program, {u"--help"_s}, GetParam());
        EXPECT_EQ(help.exitCode, 0) << shown(help);
        // The blank after the name makes sure that the name ends there: "Uso: zelmar-run --plazos
        // " is right, a longer word is not.
        EXPECT_TRUE(help.output.startsWith(u"Uso: "_s + program.shownName() + u' ')) << shown(help);
        EXPECT_TRUE(help.output.contains(u"\nOpciones:\n  -h, --help"_s)) << shown(help);
        EXPECT_TRUE(help.output.contains(u"Estado de salida: 0 "_s)) << shown(help);
        // Words that a half-translated help would still carry. The search is case-sensitive, and
        // "the " keeps its blank so that letters inside a longer word do not match.
        for (const QString &english :
             {u"Usage"_s, u"Options"_s, u"Displays"_s, u"Arguments"_s, u"default"_s, u"FILE"_s, u"the "_s})
            EXPECT_FALSE(help.output.contains(english)) << english.toStdString() << '\n' << shown(help);
        // Nothing from the libraries on the way, such as Qt's notice of a missing runtime folder.
        EXPECT_EQ(help.errors, QString()) << shown(help);
    }
}

TEST_P(ProgramsHelp, ATableInTheHelpKeepsItsColumns)
{
    // Row 5 is zelmar-avisos. Both descriptions must begin 23 characters into their line: 2 + 9 +
    // 12 for the first, 2 + 17 + 4 for the second. Rewrapped or collapsed blanks would break the
    // match.
    const Outcome help = run(kPrograms[5], {u"--help"_s}, GetParam());
    EXPECT_TRUE(help.output.contains(u"\n  inciertos            lista los avisos sin confirmar de la empresa\n"
                                     u"  entregado MENSAJE    el aviso llegó"_s))
        << shown(help);
}

TEST_P(ProgramsHelp, WrongUsageIsOneSpanishLineAndStatusTwo)
{
    for (const Program &program : kPrograms) {
        SCOPED_TRACE(program.shownName().toStdString());
        // Errors start with the bare program name even when a command word was given; only the
        // hint at the end names the command, as in "(vea zelmar-run --plazos --help)".
        const QString prefix = QString::fromUtf8(program.name) + u": "_s;
        const Outcome unknown = run(program, {u"--bogus"_s}, GetParam());
        EXPECT_EQ(unknown.exitCode, 2) << shown(unknown);
        // Compared whole, so that a second line or a library's notice on stderr fails the test as
        // well.
        EXPECT_EQ(unknown.errors,
                  prefix + u"opción desconocida: --bogus (vea "_s + program.shownName() + u" --help)\n"_s)
            << shown(unknown);
        EXPECT_EQ(unknown.output, QString()) << shown(unknown);

        // Here only the start of the message is fixed, so the count of line ends is what proves
        // that it is a single line.
        const Outcome noValue = run(program, {u"--help=si"_s}, GetParam());
        EXPECT_EQ(noValue.exitCode, 2) << shown(noValue);
        EXPECT_TRUE(noValue.errors.startsWith(prefix + u"la opción --help no lleva valor"_s)) << shown(noValue);
        EXPECT_EQ(noValue.errors.count(u'\n'), 1) << shown(noValue);
    }
    // The option is the last word, so there is nothing left to take as its value.
    const Outcome missing = run(kPrograms[0], {u"--desde"_s}, GetParam());
    EXPECT_EQ(missing.exitCode, 2) << shown(missing);
    EXPECT_EQ(missing.errors, u"zelmar-run: falta el valor de la opción --desde (vea zelmar-run --help)\n"_s)
        << shown(missing);
}

TEST_P(ProgramsHelp, TheHostProgramTellsItsVersionWithoutADisplay)
{
    const Outcome version = run(kPrograms[1], {u"--version"_s}, GetParam());
    EXPECT_EQ(version.exitCode, 0) << shown(version);
    EXPECT_TRUE(version.output.startsWith(u"zelmar-host "_s)) << shown(version);
    EXPECT_EQ(version.errors, QString()) << shown(version);
}

TEST_P(ProgramsHelp, TheCommandsTellTheirVersion)
{
    for (const Program &program : kPrograms) {
        // These two are left out of the check. The view compares the characters; a plain ==
        // between the two pointers would compare addresses.
        if (QByteArrayView(program.name) == "zelmar-appserverd" || QByteArrayView(program.name) == "zelmar-demodata")
            continue;
        SCOPED_TRACE(program.shownName().toStdString());
        const Outcome version = run(program, {u"--version"_s}, GetParam());
        EXPECT_EQ(version.exitCode, 0) << shown(version);
        // The version belongs to the program and not to its command, so "zelmar-run --plazos
        // --version" must also begin with "zelmar-run ".
        EXPECT_TRUE(version.output.startsWith(QString::fromUtf8(program.name) + u' ')) << shown(version);
        EXPECT_EQ(version.output.count(u'\n'), 1) << shown(version);
        EXPECT_EQ(version.errors, QString()) << shown(version);
    }
}

// Not parameterized, since it makes sense only without a display. An abort inside Qt would not be
// a normal exit, and run() would then report -1 instead of 1.
TEST(HostProgram, WithoutADisplayItSaysSoInsteadOfAborting)
{
    const Outcome outcome = run(kPrograms[1], {}, false);
    EXPECT_EQ(outcome.exitCode, 1) << shown(outcome);
    EXPECT_EQ(outcome.errors,
              u"zelmar-host: no hay pantalla (DISPLAY y WAYLAND_DISPLAY sin definir); sin ella, "
              u"zelmar-run ejecuta el proceso\n"_s)
        << shown(outcome);
}

// Gives the two runs readable names in the test report in place of an index.
INSTANTIATE_TEST_SUITE_P(Display, ProgramsHelp, ::testing::Bool(), [](const ::testing::TestParamInfo<bool> &param) {
    return std::string(param.param ? "WithADisplay" : "WithoutADisplay");
});

} // namespace
