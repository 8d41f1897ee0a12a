// The programs' Spanish help wrapped to 80 columns, their option errors, and library notices kept off standard error.
#include "CommandLine.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QStringList>
#include <QTextStream>

#include <utility>

using namespace Qt::StringLiterals;

namespace rtl {

namespace {

constexpr qsizetype kWidth = 80;
// Where the option descriptions begin, which leaves them 80 - 30 = 50 characters a line.
constexpr qsizetype kDescriptionColumn = 30;

// One letter takes one dash and a longer name two: h becomes -h and help becomes --help.
QString dashed(const QString &name)
{
    return (name.size() == 1 ? u"-"_s : u"--"_s) + name;
}

// `text` broken at blanks into lines of at most `width` characters, each
// indented as the text is.
QStringList wrapped(const QString &text, qsizetype width)
{
    // A line that fits keeps its own spacing (the columns of a table).
    if (text.size() <= width)
        return {text};
    // Only a text too long for one line gets here; its leading blanks are counted so that its
    // continuation lines start at the same column.
    qsizetype blanks = 0;
    while (blanks < text.size() && text.at(blanks) == u' ')
        ++blanks;
    const QString indent(blanks, u' ');
    QStringList lines;
    QString line;
    for (const QString &word : text.split(u' ', Qt::SkipEmptyParts)) {
        // The 1 is the blank that would join the word to the line. A word longer than the width is
        // never cut: it gets a line to itself and runs over.
        if (!line.isEmpty() && line.size() + 1 + word.size() > width) {
            lines.append(line);
            line.clear();
        }
        // Words are joined by a single blank, so runs of blanks inside a wrapped text shrink to
        // one.
        line += (line.isEmpty() ? indent : u" "_s) + word;
    }
    // A long text of nothing but blanks has no words; it still gives one empty line, so the caller
    // has a line to print.
    if (!line.isEmpty() || lines.isEmpty())
        lines.append(line);
    return lines;
}

QtMessageHandler g_previousHandler = nullptr;

void quietHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.startsWith(u"QStandardPaths: XDG_RUNTIME_DIR not set"_s))
        return;
    // Other messages go on to the handler that was there before, so they are still reported as
    // usual.
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

} // namespace

QString CommandLineHelp(const QString &usage, const QString &description, const QList<QCommandLineOption> &options)
{
    QString text = u"Uso: "_s + usage + u"\n\n"_s;
    // Each paragraph is wrapped on its own, and an empty one comes out as a blank line.
    for (const QString &paragraph : description.split(u'\n'))
        text += wrapped(paragraph, kWidth).join(u'\n') + u'\n';
    if (options.isEmpty())
        return text;
    text += u"\nOpciones:\n"_s;
    for (const QCommandLineOption &option : options) {
        QStringList names;
        for (const QString &name : option.names())
            names.append(dashed(name));
        QString head = u"  "_s + names.join(u", "_s);
        if (!option.valueName().isEmpty())
            head += u" <"_s + option.valueName() + u'>';
        const QStringList lines = wrapped(option.description(), kWidth - kDescriptionColumn);
        // The names need two blanks before the description, so up to 28 characters share its first
        // line: "  -h, --help" is 12 and is padded to 30. Longer ones take a line of their own.
        if (head.size() + 2 > kDescriptionColumn) {
            text += head + u'\n';
            head.clear();
        }
        for (const QString &line : lines) {
            text += head.leftJustified(kDescriptionColumn, u' ') + line + u'\n';
            // Emptied after the first line, so the following ones are padded with blanks alone and
            // stay in the description column.
            head.clear();
        }
    }
    return text;
}

QString CommandLineError(const QCommandLineParser &parser)
{
    // Unknown names come from the parser as a list, so they are reported without reading its error
    // sentence.
    const QStringList unknown = parser.unknownOptionNames();
    if (unknown.size() == 1)
        return u"opción desconocida: "_s + dashed(unknown.constFirst());
    if (!unknown.isEmpty()) {
        QStringList names;
        for (const QString &name : unknown)
            names.append(dashed(name));
        return u"opciones desconocidas: "_s + names.join(u", "_s);
    }
    // The other refusals come only as sentences that name the option: Qt's
    // English ones, or its Spanish ones once its translations are loaded.
    const QString error = parser.errorText();
    // Takes both wordings. The greedy capture and the anchored end make it stop at the last quote,
    // so a quote inside the option's text does not cut it short.
    static const QRegularExpression missing(u"^(?:Missing value after '|Falta valor tras «)(.*)(?:'|»)\\.$"_s);
    static const QRegularExpression unexpected(
        u"^(?:Unexpected value after '|Valor inesperado tras «)(.*)(?:'|»)\\.$"_s);
    if (const QRegularExpressionMatch match = missing.match(error); match.hasMatch())
        return u"falta el valor de la opción "_s + match.captured(1);
    // The quoted text may be the whole argument, as in --version=2; only what stands before the
    // first = names the option.
    if (const QRegularExpressionMatch match = unexpected.match(error); match.hasMatch())
        return u"la opción "_s + match.captured(1).section(u'=', 0, 0) + u" no lleva valor"_s;
    // A sentence neither pattern knows is passed on in brackets, so its detail is not lost.
    return u"las opciones no son válidas ("_s + error + u')';
}

ProgramCommandLine::ProgramCommandLine(QString usage, QString description)
    : help({u"h"_s, u"help"_s}, u"Muestra esta ayuda."_s)
    , version(u"version"_s, u"Muestra la versión."_s)
    , m_usage(std::move(usage))
    , m_description(std::move(description))
{
    // Has to be set before parse(). It also makes -version mean the same as --version.
    m_parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
}

bool ProgramCommandLine::parse(const QStringList &arguments, const QList<QCommandLineOption> &options, QTextStream &out,
                               QString &error, bool takesArguments)
{
    const QList<QCommandLineOption> all = QList<QCommandLineOption>{help, version} + options;
    // The options stay in m_parser, so an object serves for one command line: Qt refuses a name
    // added a second time.
    m_parser.addOptions(all);
    error.clear();
    if (!m_parser.parse(arguments)) {
        error = CommandLineError(m_parser);
        return false;
    }
    // Help is looked at before version, and both before the positional arguments, so a line with
    // --help and a stray argument gets the help and no error.
    if (m_parser.isSet(help)) {
        out << CommandLineHelp(m_usage, m_description, all);
        return false;
    }
    if (m_parser.isSet(version)) {
        out << (m_versionLine.isEmpty()
                    ? QCoreApplication::applicationName() + u' ' + QCoreApplication::applicationVersion()
                    : m_versionLine)
            << Qt::endl;
        return false;
    }
    if (!takesArguments && !m_parser.positionalArguments().isEmpty()) {
        error = u"argumento inesperado: "_s + m_parser.positionalArguments().constFirst();
        return false;
    }
    return true;
}

void QuietenLibraryNotices()
{
    // A variable that is set but empty counts as unset. gRPC reads it when it starts, so this must
    // run before its first use.
    if (qEnvironmentVariableIsEmpty("GRPC_VERBOSITY"))
        qputenv("GRPC_VERBOSITY", "NONE");
    // Call this once: a second call would store quietHandler as its own previous handler, and it
    // would then call itself without end.
    g_previousHandler = qInstallMessageHandler(quietHandler);
}

} // namespace rtl
