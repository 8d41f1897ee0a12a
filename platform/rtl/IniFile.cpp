// Parsing a settings file once into sections and keys, with the runtime's rules for quotes, case and repeated sections.
#include "IniFile.h"

#include "Numbers.h"
#include "Strings.h"

#include <QFile>
#include <QHash>
#include <QStringDecoder>

#include <utility>
#include <vector>

namespace rtl {

namespace {

// The constructor reads and decodes the file and hands the text to parse, which fills a vector of
// sections, each with a vector of entries. The vectors keep file order for the listing methods,
// while hashes of upper-cased names give the index for a lookup. Nothing changes after
// construction, so the pointers that findSection and find return stay good for the life of the
// object. The typed reads go through find and turn a null result into the caller's default.
struct Entry
{
    QString name;
    QString value;
};

struct Section
{
    QString name;
    std::vector<Entry> entries;
    // An index survives the growth of the vector, where a pointer to an entry would not.
    QHash<QString, qsizetype> byKey; // upper-cased name -> index in entries
};

// Settings files written on the original platform are ANSI; anything that is
// no valid UTF-8 is taken as Latin-1.
QString decodeText(QByteArray bytes)
{
    // Left in place, these three bytes would become text in front of the first line in the Latin-1
    // fallback, and a '[' there would no longer come first.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    // The decoder does its work when its result becomes a QString, so the error flag can be asked
    // only after that. One bad byte turns the whole file to Latin-1, not just that byte.
    if (utf8.hasError())
        return QString::fromLatin1(bytes);
    return text;
}

// The runtime hands a value in matching quotes back without them.
QString unquoted(const QString &value)
{
    // The size check keeps a lone quote from matching itself as both ends. Only one pair goes:
    // ""x"" is read as "x", with its inner quotes.
    if (value.size() >= 2 && value.front() == value.back() && (value.front() == u'"' || value.front() == u'\''))
        return value.mid(1, value.size() - 2);
    return value;
}

} // namespace

struct TIniFile::Data
{
    QString fileName;
    std::vector<Section> sections;
    QHash<QString, qsizetype> byName; // upper-cased name -> index in sections

    void parse(const QString &text);
    const Entry *find(const QString &section, const QString &ident) const;
    const Section *findSection(const QString &section) const;
};

void TIniFile::Data::parse(const QString &text)
{
    // Keys before the first section, and every key of a repeated section,
    // belong to no section that can be read.
    Section *current = nullptr;
    const QStringList lines = text.split(u'\n');
    for (const QString &raw : lines) {
        const QString line = Trim(raw);
        if (line.isEmpty() || line.front() == u';' || line.front() == u'#')
            continue;
        if (line.front() == u'[') {
            qsizetype close = line.indexOf(u']');
            // A header without ']' runs to the end of the line: "[Abc" has size 4, so mid(1, 3)
            // gives "Abc". Text after a ']' is ignored.
            if (close < 0)
                close = line.size();
            const QString name = Trim(line.mid(1, close - 1));
            const QString key = UpperCase(name);
            if (byName.contains(key)) {
                current = nullptr;
            } else {
                // The size before the push is the index the new section is about to get, so the
                // insert must come first.
                byName.insert(key, qsizetype(sections.size()));
                sections.push_back(Section{name, {}, {}});
                // This pointer holds until the next push_back, which may move the sections; that
                // happens only at another header, which sets current again.
                current = &sections.back();
            }
            continue;
        }
        // The first '=' divides the line, so a value may hold more of them: "a=b=c" gives the name
        // "a" and the value "b=c".
        const qsizetype eq = line.indexOf(u'=');
        if (current == nullptr || eq < 0)
            continue;
        const QString name = Trim(line.left(eq));
        if (name.isEmpty())
            continue;
        const QString key = UpperCase(name);
        if (current->byKey.contains(key))
            continue;
        current->byKey.insert(key, qsizetype(current->entries.size()));
        // Blanks are trimmed before the quotes go, so quotes protect the blanks inside them.
        current->entries.push_back(Entry{name, unquoted(Trim(line.mid(eq + 1)))});
    }
}

const Section *TIniFile::Data::findSection(const QString &section) const
{
    // Names must be trimmed and upper-cased just as parse does for its keys, or the lookup would
    // miss.
    const auto it = byName.constFind(UpperCase(Trim(section)));
    return it == byName.constEnd() ? nullptr : &sections[std::size_t(it.value())];
}

const Entry *TIniFile::Data::find(const QString &section, const QString &ident) const
{
    const Section *s = findSection(section);
    if (s == nullptr)
        return nullptr;
    const auto it = s->byKey.constFind(UpperCase(Trim(ident)));
    return it == s->byKey.constEnd() ? nullptr : &s->entries[std::size_t(it.value())];
}

TIniFile::TIniFile(const QString &fileName)
    : d(std::make_unique<Data>())
{
    d->fileName = fileName;
    QFile file(fileName);
    if (file.open(QIODevice::ReadOnly))
        d->parse(decodeText(file.readAll()));
}

TIniFile::~TIniFile() = default;

const QString &TIniFile::FileName() const
{
    return d->fileName;
}

QString TIniFile::ReadString(const QString &section, const QString &ident, const QString &defaultValue) const
{
    const Entry *e = d->find(section, ident);
    return e == nullptr ? defaultValue : e->value;
}

int TIniFile::ReadInteger(const QString &section, const QString &ident, int defaultValue) const
{
    const Entry *e = d->find(section, ident);
    std::int32_t value = 0;
    if (e == nullptr || !TryStrToInt(e->value, value))
        return defaultValue;
    return value;
}

bool TIniFile::ReadBool(const QString &section, const QString &ident, bool defaultValue) const
{
    // The default travels as 1 or 0 and comes back through the same test, so "yes" with a default
    // of true gives true.
    return ReadInteger(section, ident, defaultValue ? 1 : 0) != 0;
}

bool TIniFile::SectionExists(const QString &section) const
{
    const Section *s = d->findSection(section);
    return s != nullptr && !s->entries.empty();
}

bool TIniFile::ValueExists(const QString &section, const QString &ident) const
{
    return d->find(section, ident) != nullptr;
}

QStringList TIniFile::ReadSections() const
{
    QStringList names;
    names.reserve(qsizetype(d->sections.size()));
    for (const Section &s : d->sections)
        names.append(s.name);
    return names;
}

QStringList TIniFile::ReadSection(const QString &section) const
{
    QStringList names;
    if (const Section *s = d->findSection(section)) {
        names.reserve(qsizetype(s->entries.size()));
        for (const Entry &e : s->entries)
            names.append(e.name);
    }
    return names;
}

} // namespace rtl
