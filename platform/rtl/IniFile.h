#pragma once

#include <QString>
#include <QStringList>

#include <memory>

namespace rtl {

// Read access to an INI settings file, as the runtime's TIniFile offers it:
// "[Section]" lines and "Key=Value" lines; section and key names compare
// without regard to ASCII case; blanks around names and values are dropped;
// lines starting with ';' or '#' are comments. The first occurrence of a
// section or key wins. A missing or unreadable file reads as empty, so every
// read returns its default. The file is read once, when the object is made.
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

    bool SectionExists(const QString &section) const;
    bool ValueExists(const QString &section, const QString &ident) const;
    QStringList ReadSections() const;
    QStringList ReadSection(const QString &section) const;

private:
    struct Data;
    std::unique_ptr<Data> d;
};

} // namespace rtl
