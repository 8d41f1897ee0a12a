// TIniFile against the runtime's rules: strings, strict integers, booleans, file order, unreadable files, Latin-1.
#include "platform/rtl/IniFile.h"

#include "tests/common/TestEnvironment.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using rtl::TIniFile;

namespace {

// A settings file as the original system writes them: Windows line ends,
// comments, a repeated section and key, blanks around names and values.
constexpr char kSample[] = "; settings\r\n"
                           "Orphan=before any section\r\n"
                           "[Correo]\r\n"
                           "  Servidor  =  smtp.example.org  \r\n"
                           "servidor=second occurrence\r\n"
                           "Puerto=25\r\n"
                           "Vacio=\r\n"
                           "Ruta=C:\\Zelmar\\Version\r\n"
                           "Consulta=a=b\r\n"
                           "Comillas=\"  quoted text  \"\r\n"
                           "Simple='x'\r\n"
                           "Media=\"abc\r\n"
                           ";Oculto=1\r\n"
                           "   # Oculto2=2\r\n"
                           "SinIgual\r\n"
                           "=sin nombre\r\n"
                           "[ Textos ]\r\n"
                           "Asunto=Vencimiento de contrato\r\n"
                           "[CORREO]\r\n"
                           "Servidor=repeated section\r\n"
                           "Extra=only in the repeated section\r\n"
                           "[Vacía]\r\n"
                           "[Números]\n"
                           "Decimal= 42 \n"
                           "Negativo=-7\n"
                           "Signo=+5\n"
                           "Hex=$1F\n"
                           "HexC=0x1F\n"
                           "Cero=0\n"
                           "Uno=1\n"
                           "Dos=2\n"
                           "Letras=12a\n"
                           "Real=1.5\n"
                           "Grande=2147483648\n"
                           "Maximo=2147483647\n"
                           "Verdad=true\n";

class TIniFileTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    // Returns the path of a finished file: QFile closes and flushes it on leaving the function,
    // before a TIniFile can open it.
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    QTemporaryDir m_dir;
};

struct StringRow
{
    const char *name;
    QString section;
    QString ident;
    // The marker text occurs nowhere in the sample, so an empty value and a missing key can be
    // told apart.
    QString expected; // "<default>" when the default comes back
};

TEST_F(TIniFileTest, ReadStringFollowsTheRuntimeRules)
{
    // The first occurrence wins, for keys and for sections: Servidor gives smtp.example.org and
    // not "second occurrence", and Extra is not found because the second [CORREO] is not merged
    // into the first.
    const TIniFile ini(write(u"Textos.ini"_s, QByteArray(kSample)));
    const QString def = u"<default>"_s;
    const StringRow rows[] = {
        {"trimmed_name_and_value", u"Correo"_s, u"Servidor"_s, u"smtp.example.org"_s},
        {"case_insensitive_names", u"CORREO"_s, u"SERVIDOR"_s, u"smtp.example.org"_s},
        {"blanks_around_asked_names", u" correo "_s, u" servidor"_s, u"smtp.example.org"_s},
        {"second_key_ignored", u"Correo"_s, u"Puerto"_s, u"25"_s},
        {"empty_value_is_no_default", u"Correo"_s, u"Vacio"_s, QString()},
        {"backslashes_kept", u"Correo"_s, u"Ruta"_s, u"C:\\Zelmar\\Version"_s},
        {"split_at_first_equals", u"Correo"_s, u"Consulta"_s, u"a=b"_s},
        {"double_quotes_dropped", u"Correo"_s, u"Comillas"_s, u"  quoted text  "_s},
        {"single_quotes_dropped", u"Correo"_s, u"Simple"_s, u"x"_s},
        {"unmatched_quote_kept", u"Correo"_s, u"Media"_s, u"\"abc"_s},
        {"semicolon_comment", u"Correo"_s, u"Oculto"_s, def},
        {"semicolon_comment_as_name", u"Correo"_s, u";Oculto"_s, def},
        {"indented_hash_comment", u"Correo"_s, u"# Oculto2"_s, def},
        {"line_without_equals", u"Correo"_s, u"SinIgual"_s, def},
        {"key_before_any_section", QString(), u"Orphan"_s, def},
        {"trimmed_section_name", u"Textos"_s, u"Asunto"_s, u"Vencimiento de contrato"_s},
        {"repeated_section_ignored", u"Correo"_s, u"Extra"_s, def},
        {"missing_key", u"Correo"_s, u"Usuario"_s, def},
        {"missing_section", u"Otra"_s, u"Servidor"_s, def},
        {"accented_section_exact", u"Números"_s, u"Decimal"_s, u"42"_s},
        // Only a-z fold: "Ú" and "ú" are different names.
        {"accented_letters_do_not_fold", u"NÚMEROS"_s, u"Decimal"_s, def},
    };
    for (const StringRow &row : rows) {
        SCOPED_TRACE(row.name);
        // Blanks around a value go first, then one matching pair of quotes, so the blanks inside
        // the quotes of Comillas survive. Media has only an opening quote and keeps it.
        // Consulta=a=b splits at the first equals sign, which leaves "a=b" as the value.
        EXPECT_EQ(ini.ReadString(row.section, row.ident, def), row.expected);
    }
}

struct IntegerRow
{
    const char *name;
    QString ident;
    int expected;
};

TEST_F(TIniFileTest, ReadIntegerAcceptsStrictIntegersOnly)
{
    // The whole text has to be an integer: "12a" and "1.5" give the default and not 12 or 1. $1F
    // and 0x1F are both hexadecimal, 16 + 15 = 31.
    const TIniFile ini(write(u"Textos.ini"_s, QByteArray(kSample)));
    const IntegerRow rows[] = {
        {"decimal_with_blanks", u"Decimal"_s, 42},
        {"negative", u"Negativo"_s, -7},
        {"plus_sign", u"Signo"_s, 5},
        {"dollar_hex", u"Hex"_s, 31},
        {"c_hex", u"HexC"_s, 31},
        {"max_int", u"Maximo"_s, 2147483647},
        {"max_int_plus_one", u"Grande"_s, -99},
        {"trailing_letters", u"Letras"_s, -99},
        {"decimal_point", u"Real"_s, -99},
        {"word", u"Verdad"_s, -99},
        {"missing", u"Nada"_s, -99},
    };
    for (const IntegerRow &row : rows) {
        SCOPED_TRACE(row.name);
        // -99 stands for no key in the sample, so it can only be the default. Grande, 2147483648,
        // is one more than an int holds and must give the default instead of wrapping to a
        // negative number. The section is asked for with a small n, which folds, while the
        // accented letter matches exactly.
        EXPECT_EQ(ini.ReadInteger(u"números"_s, row.ident, -99), row.expected);
    }
}

TEST_F(TIniFileTest, ReadBoolIsAnIntegerOtherThanZero)
{
    const TIniFile ini(write(u"Textos.ini"_s, QByteArray(kSample)));
    struct Row
    {
        const char *name;
        QString ident;
        // Chosen against the expected result where a number is read: Cero has the default true and
        // must give false, so a returned default cannot pass for a value. Verdad appears with both
        // defaults to show that the word "true" is not understood and the default comes back.
        bool defaultValue;
        bool expected;
    };
    const Row rows[] = {
        {"zero_is_false", u"Cero"_s, true, false},
        {"one_is_true", u"Uno"_s, false, true},
        {"two_is_true", u"Dos"_s, false, true},
        {"negative_is_true", u"Negativo"_s, false, true},
        {"word_true_gives_default_false", u"Verdad"_s, false, false},
        {"word_true_gives_default_true", u"Verdad"_s, true, true},
        {"missing_gives_default", u"Nada"_s, true, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ini.ReadBool(u"Números"_s, row.ident, row.defaultValue), row.expected);
    }
}

TEST_F(TIniFileTest, ListsSectionsAndKeysInFileOrder)
{
    const TIniFile ini(write(u"Textos.ini"_s, QByteArray(kSample)));
    // The repeated [CORREO] is listed once, under its first spelling, and the empty section is
    // listed although SectionExists denies it below.
    EXPECT_EQ(ini.ReadSections(), (QStringList{u"Correo"_s, u"Textos"_s, u"Vacía"_s, u"Números"_s}));
    // Left out are the second servidor, the two comment lines, the line without an equals sign and
    // the line with no name before it. Names come back as first written, although the section was
    // asked for in lower case.
    EXPECT_EQ(ini.ReadSection(u"correo"_s),
              (QStringList{u"Servidor"_s, u"Puerto"_s, u"Vacio"_s, u"Ruta"_s, u"Consulta"_s, u"Comillas"_s, u"Simple"_s,
                           u"Media"_s}));
    // A section that is not there gives an empty list, not an error.
    EXPECT_TRUE(ini.ReadSection(u"Otra"_s).isEmpty());

    EXPECT_TRUE(ini.SectionExists(u"TEXTOS"_s));
    EXPECT_FALSE(ini.SectionExists(u"Vacía"_s)) << "a section without keys does not exist";
    EXPECT_FALSE(ini.SectionExists(u"Otra"_s));
    // ValueExists is the way to tell an empty value from a missing key, since ReadString with an
    // empty default returns the same for both.
    EXPECT_TRUE(ini.ValueExists(u"Correo"_s, u"vacio"_s)) << "an empty value exists";
    EXPECT_FALSE(ini.ValueExists(u"Correo"_s, u"Oculto"_s));
    EXPECT_FALSE(ini.ValueExists(u"Otra"_s, u"Servidor"_s));
}

TEST_F(TIniFileTest, MissingOrUnreadableFileReadsAsEmpty)
{
    // Three ways for opening or reading to fail: no file, no folder to hold it, and a path that is
    // a folder.
    const QString paths[] = {
        m_dir.filePath(u"missing.ini"_s), m_dir.filePath(u"no_folder/Textos.ini"_s),
        m_dir.path(), // a folder, not a file
    };
    for (const QString &path : paths) {
        SCOPED_TRACE(path.toStdString());
        // Construction must not throw for any of these paths; the object then answers as if the
        // file were empty, so the calls below return their defaults.
        const TIniFile ini(path);
        // The path is kept as given even when nothing could be read from it.
        EXPECT_EQ(ini.FileName(), path);
        EXPECT_EQ(ini.ReadString(u"Correo"_s, u"Servidor"_s, u"def"_s), u"def"_s);
        EXPECT_EQ(ini.ReadInteger(u"Correo"_s, u"Puerto"_s, 7), 7);
        EXPECT_TRUE(ini.ReadBool(u"Correo"_s, u"Activo"_s, true));
        EXPECT_FALSE(ini.SectionExists(u"Correo"_s));
        EXPECT_TRUE(ini.ReadSections().isEmpty());
    }
}

TEST_F(TIniFileTest, DecodesUtf8AndFallsBackToLatin1)
{
    struct Row
    {
        const char *name;
        QByteArray bytes;
    };
    // In the Latin-1 row the byte ED is followed by "o", which is not valid UTF-8, and that forces
    // the fallback. In the second row the byte order mark has to be skipped, or the first line
    // would not begin with a bracket and the section would be lost.
    const Row rows[] = {
        {"utf8", QByteArray("[Env\xC3\xADo]\r\nAsunto=Env\xC3\xADo de Correos\r\n")},
        {"utf8_with_bom", QByteArray("\xEF\xBB\xBF[Env\xC3\xADo]\r\nAsunto=Env\xC3\xADo de Correos\r\n")},
        {"latin1", QByteArray("[Env\xEDo]\r\nAsunto=Env\xEDo de Correos\r\n")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const TIniFile ini(write(QString::fromLatin1(row.name) + u".ini"_s, row.bytes));
        // The accent stands in the section name as well as in the value, so a wrong decoding
        // already misses the section and gives the empty default.
        EXPECT_EQ(ini.ReadString(u"Envío"_s, u"Asunto"_s, QString()), u"Envío de Correos"_s);
    }
}

} // namespace
