// Every settings block of the README and of docs/*.md, pasted where its
// text says and read by the program that reads that file: a block that
// does not load, or whose values carry more than the value, would break
// the installation of whoever follows the text.

#include "appserver/ServerConfig.h"
#include "appserver/daemon/Scheduler.h"
#include "suite/RemoteAppServer.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/IniFile.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Extracts the ini blocks from the documents and runs each through the reader of the file it is
// meant for. documentedBlocks pairs a block with the settings file named last before it, and
// entries splits its text for the check on comments after values. The load test writes each block
// alone into a new temporary home and compares what the reader returns with what a plain TIniFile
// finds in the same file. The first test guards the second, which would pass without checking
// anything if no block were found.
struct Block
{
    QString document;
    int line = 0;
    QString text;
    QString target; // the settings file the text before it names
};

// Gives document:line, so that a failure points to the place in the text that has to be corrected.
std::string where(const Block &block)
{
    return QString(block.document + u':' + QString::number(block.line)).toStdString();
}

std::vector<Block> documentedBlocks()
{
    const QDir source(QStringLiteral(ZELMAR_SOURCE_DIR));
    QStringList documents{source.filePath(u"README.md"_s)};
    for (const QString &name : QDir(source.filePath(u"docs"_s)).entryList({u"*.md"_s}, QDir::Files, QDir::Name))
        documents.append(source.filePath(u"docs/"_s + name));
    // The multiline option lets the anchors match at each line start, and the other lets the dot
    // cross line ends. The lazy group stops at the first closing fence, so two blocks never merge
    // into one. The opening fence must have nothing after ini.
    static const QRegularExpression fence(
        u"^```ini\\n(.*?)^```"_s, QRegularExpression::MultilineOption | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression named(u"(Servidor|Conexiones|Sesion)\\.ini"_s);
    std::vector<Block> blocks;
    for (const QString &document : documents) {
        QFile file(document);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(file.readAll());
        for (QRegularExpressionMatchIterator it = fence.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            Block block;
            block.document = source.relativeFilePath(document);
            block.line = int(text.left(match.capturedStart()).count(u'\n')) + 1;
            // The text between the fences, without them but with its last line end.
            block.text = match.captured(1);
            // The last settings file the text names before the block.
            const QString before = text.mid(std::max<qsizetype>(0, match.capturedStart() - 600),
                                            std::min<qsizetype>(600, match.capturedStart()));
            // Each match overwrites the one before, so the nearest name wins, and with none the
            // target stays empty. The window is at most 600 characters: a block at 1000 looks at
            // 400 to 999, one at 250 at everything before it. It may include earlier blocks.
            for (QRegularExpressionMatchIterator n = named.globalMatch(before); n.hasNext();)
                block.target = n.next().captured(0);
            blocks.push_back(block);
        }
    }
    return blocks;
}

// Key=value lines of a block, by section.
std::vector<std::tuple<QString, QString, QString>> entries(const QString &text)
{
    std::vector<std::tuple<QString, QString, QString>> result;
    QString section;
    for (const QString &raw : text.split(u'\n')) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        if (line.startsWith(u'[')) {
            // Drops the two brackets: [Correo] has 8 characters, and the 6 from position 1 are
            // Correo.
            section = line.mid(1, line.size() - 2);
            continue;
        }
        // Splits at the first equals sign only, so a value may contain others: a=b=c gives the key
        // a and the value b=c. A line without one gives an empty value.
        result.emplace_back(section, line.section(u'=', 0, 0).trimmed(), line.section(u'=', 1).trimmed());
    }
    return result;
}

TEST(DocumentedSettings, TheDocumentsHoldSettingsBlocks)
{
    const std::vector<Block> blocks = documentedBlocks();
    // Catches a pattern that no longer matches the documents, which would leave the other test
    // with nothing to do.
    EXPECT_GE(blocks.size(), 5u);
    for (const Block &block : blocks)
        EXPECT_FALSE(block.target.isEmpty()) << where(block) << ": the text before it names no settings file";
}

TEST(DocumentedSettings, EveryBlockLoadsWhereItsTextPutsIt)
{
    for (const Block &block : documentedBlocks()) {
        SCOPED_TRACE(where(block));
        for (const auto &[section, key, value] : entries(block.text)) {
            // The platform's INI files know no comment after a value.
            EXPECT_FALSE(value.contains(u';') || value.contains(u'#'))
                << key.toStdString() << '=' << value.toStdString();
        }

        // A new home for each block, so no block can load thanks to settings left by another.
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        const QString version = home.filePath(u"Version"_s);
        ASSERT_TRUE(QDir().mkpath(version));
        const QString file = version + u'/' + block.target;
        {
            // The inner scope closes the file, so that its content is written out before the
            // readers open it.
            QFile out(file);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(block.text.toUtf8());
            // As the text asks of a file that holds a password.
            ASSERT_TRUE(out.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
        }

        if (block.target == u"Servidor.ini") {
            appserver::ServerConfig config;
            std::vector<appserver::Schedule> schedules;
            // A block that can't be loaded is reported and the loop moves on; comparing default
            // values would only add misleading failures.
            try {
                config = appserver::ServerConfig::fromIniFile(file);
                schedules = appserver::readSchedules(file);
            } catch (const rtl::Exception &e) {
                ADD_FAILURE() << "does not load: " << e.Message().toStdString();
                continue;
            }
            const rtl::TIniFile ini(file);
            for (const QString &section : ini.ReadSections()) {
                if (!section.startsWith(u"Programacion"_s, Qt::CaseInsensitive))
                    continue;
                // Asserted because front() on an empty list is undefined. A block may therefore
                // hold only one schedule section.
                ASSERT_EQ(schedules.size(), 1u);
                // Compared as text, so the documents must write the hour with two digits: 07:30
                // matches, 7:30 does not.
                EXPECT_EQ(schedules.front().time.toString(u"HH:mm"_s), ini.ReadString(section, u"Hora"_s, {}));
                // If the key is absent, the reader has to supply the same default as given here,
                // 30 days.
                EXPECT_EQ(QString::number(schedules.front().daysAhead), ini.ReadString(section, u"Dias"_s, u"30"_s));
                EXPECT_EQ(schedules.front().user, ini.ReadString(section, u"Usuario"_s, {}));
                EXPECT_EQ(schedules.front().password, ini.ReadString(section, u"Password"_s, {}));
            }
            if (ini.SectionExists(u"Correo"_s)) {
                EXPECT_EQ(config.mail.host, ini.ReadString(u"Correo"_s, u"Servidor"_s, {}));
                EXPECT_EQ(config.mail.password, ini.ReadString(u"Correo"_s, u"Password"_s, {}));
                // The defaults, port 25 and 60 seconds, apply when the block leaves the key out,
                // so these lines check the reader's defaults as well.
                EXPECT_EQ(QString::number(config.mail.port), ini.ReadString(u"Correo"_s, u"Puerto"_s, u"25"_s));
                EXPECT_EQ(QString::number(config.mail.timeoutSeconds),
                          ini.ReadString(u"Correo"_s, u"Espera"_s, u"60"_s));
            }
        } else if (block.target == u"Conexiones.ini") {
            suite::RemoteAppServerOptions options;
            try {
                options = suite::RemoteAppServerOptions::fromIniFile(file);
            } catch (const rtl::Exception &e) {
                ADD_FAILURE() << "does not load: " << e.Message().toStdString();
                continue;
            }
            const rtl::TIniFile ini(file);
            const QString section = u"ServidorAplicaciones"_s;
            // Certificate names are taken relative to the directory of the settings file: ca.pem
            // becomes ca.pem inside Version. An absent key must stay empty and not turn into the
            // directory itself.
            const auto beside = [&](const QString &key) {
                const QString name = ini.ReadString(section, key, {});
                return name.isEmpty() ? QString() : version + u'/' + name;
            };
            EXPECT_EQ(options.caCertificateFile, beside(u"TLS_CA_File"_s));
            EXPECT_EQ(options.clientCertificateFile, beside(u"TLS_Cert_File"_s));
            EXPECT_EQ(options.clientKeyFile, beside(u"TLS_Key_File"_s));
            EXPECT_EQ(options.tlsServerName, ini.ReadString(section, u"TLS_Server_Name"_s, {}));
        } else {
            // Reached by a block with no target and by one for Sesion.ini, which the name pattern
            // recognises but no branch here reads.
            ADD_FAILURE() << "no reader known for " << block.target.toStdString();
        }
    }
}

} // namespace
