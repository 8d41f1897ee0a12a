// Files and folders with personal data kept to their owner (0600, 0700 whatever the umask); password files' rule.
#pragma once

#include <QByteArray>
#include <QString>

namespace rtl {

// What the product writes with names, addresses, contracts or letters is its
// owner's alone: files 0600, folders 0700, whatever the umask. Nothing is
// ever more open than that, not even for a moment: a new file or folder is
// created with those bits (the umask may only take bits away) and set to
// them exactly afterwards.

// Creates the folder and the missing folders above it, each 0700. Folders
// that already exist are left as they are (the one a user names, /tmp say,
// is not the product's to change). False, with errno set, when it could not.
bool MakePrivatePath(const QString &folder);

// For the product's own folders (the outbox, the reports): MakePrivatePath,
// then the folder itself loses the rights of group and others, should an
// earlier version have made it open.
bool MakePrivateFolder(const QString &folder);

// open(2) of a file for writing with O_CREAT and O_CLOEXEC added (flags add
// O_TRUNC, O_APPEND, O_EXCL as needed): a new file is 0600, an existing one
// is set to 0600. The descriptor, or -1 with errno set.
int OpenPrivateFile(const QString &fileName, int flags);

// Writes content as the whole of fileName (made 0600 by OpenPrivateFile)
// and syncs it. False, with errno set, when any of it failed.
bool WritePrivateFile(const QString &fileName, const QByteArray &content);

// Whether group or others hold any right on the file; mode, when given,
// receives its permissions in octal ("0644"). A file that keeps a password
// must give them none.
bool OpenToOthers(const QString &fileName, QString *mode = nullptr);

// The one rule for settings files that keep a password: when others may
// read it, the Spanish text that refuses it (what names the file: "El
// archivo de sesión"); otherwise an empty text.
QString PasswordFileRefusal(const QString &what, const QString &fileName);

} // namespace rtl
