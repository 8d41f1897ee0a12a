// TIniFile: read access to an INI settings file with the runtime's rules for names, quotes, integers and booleans.
#pragma once

#include <QString>
#include <QStringList>

#include <memory>

namespace rtl {

// Read access to an INI settings file, as the runtime's TIniFile offers it:
// "[Section]" lines and "Key=Value" lines; section and key names compare
// without regard to ASCII case; blanks around names and values are dropped;
// lines starting with ';' or '#' are comments; a value in matching quotes
// ("x" or 'x') is read without them. The first occurrence of a section or
// key wins (the keys of a repeated section are not seen). A missing or
// unreadable file reads as empty, so every read returns its default. The file
// is read once, when the object is made, as UTF-8, or as Latin-1 when it is
// no valid UTF-8.
class TIniFile
{
public:
    explicit TIniFile(const QString &fileName);
    ~TIniFile();
    TIniFile(const TIniFile &) = delete;
    TIniFile &operator=(const TIniFile &) = delete;

    const QString &FileName() const;

    QString ReadString(const QString &section, const QString &ident, const QString &defaultValue) const;
    // A value that is no strict integer (decimal or $hex / 0x hex) gives the default.
    int ReadInteger(const QString &section, const QString &ident, int defaultValue) const;
    // "0" is false, any other integer true; anything else gives the default.
    bool ReadBool(const QString &section, const QString &ident, bool defaultValue) const;

    // A section without keys does not exist, as on the runtime.
    bool SectionExists(const QString &section) const;
    bool ValueExists(const QString &section, const QString &ident) const;
    // Section names (every section, also empty ones) and the key names of one
    // section, in file order and as written.
    QStringList ReadSections() const;
    QStringList ReadSection(const QString &section) const;

private:
    struct Data;
    std::unique_ptr<Data> d;
};

} // namespace rtl
