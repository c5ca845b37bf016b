// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QtGlobal>

// Record layouts and field encodings shared by ZipWriter and ZipReader (PKWARE's published zip
// format). All multi-byte fields are little-endian.
namespace ZipFormat {

constexpr quint32 LocalHeaderSignature = 0x04034b50;
constexpr quint32 CentralHeaderSignature = 0x02014b50;
constexpr quint32 EndOfDirectorySignature = 0x06054b50;
constexpr quint32 Zip64EndOfDirectorySignature = 0x06064b50;
constexpr quint32 Zip64LocatorSignature = 0x07064b50;
constexpr quint32 DataDescriptorSignature = 0x08074b50;

constexpr int LocalHeaderSize = 30;
constexpr int CentralHeaderSize = 46;
constexpr int EndOfDirectorySize = 22;
constexpr int Zip64EndOfDirectorySize = 56;
constexpr int Zip64LocatorSize = 20;
constexpr quint16 Zip64ExtraId = 0x0001;

constexpr quint16 MethodStored = 0;
constexpr quint16 MethodDeflated = 8;

constexpr quint16 FlagDataDescriptor = 0x0008;
constexpr quint16 FlagUtf8Name = 0x0800;

constexpr quint16 VersionNeededClassic = 20;
constexpr quint16 VersionNeededZip64 = 45;
// High byte 3: the external attributes carry a UNIX mode.
constexpr quint16 VersionMadeByUnix = 0x0300;
constexpr int HostUnix = 3;

// Values at or above these limits do not fit the classic 32-bit and 16-bit fields and move into
// the Zip64 records. The test build lowers them so that the Zip64 paths run on tiny archives.
#ifdef SNAPVALE_ZIP64_TEST_LIMITS
constexpr quint64 Zip64SizeLimit = 1000;
constexpr quint64 Zip64CountLimit = 5;
#else
constexpr quint64 Zip64SizeLimit = 0xffffffffu;
constexpr quint64 Zip64CountLimit = 0xffffu;
#endif

constexpr quint32 ModeTypeMask = 0170000;
constexpr quint32 ModeRegular = 0100000;
constexpr quint32 ModeDirectory = 0040000;
constexpr quint32 ModeSymLink = 0120000;
constexpr quint32 DosDirectoryAttribute = 0x10;

inline quint16 readU16(const char *p)
{
    const auto *u = reinterpret_cast<const uchar *>(p);
    return quint16(u[0] | (u[1] << 8));
}

inline quint32 readU32(const char *p)
{
    const auto *u = reinterpret_cast<const uchar *>(p);
    return quint32(u[0]) | (quint32(u[1]) << 8) | (quint32(u[2]) << 16) | (quint32(u[3]) << 24);
}

inline quint64 readU64(const char *p)
{
    return quint64(readU32(p)) | (quint64(readU32(p + 4)) << 32);
}

inline void appendU16(QByteArray &out, quint16 v)
{
    out.append(char(v & 0xff));
    out.append(char(v >> 8));
}

inline void appendU32(QByteArray &out, quint32 v)
{
    appendU16(out, quint16(v & 0xffff));
    appendU16(out, quint16(v >> 16));
}

inline void appendU64(QByteArray &out, quint64 v)
{
    appendU32(out, quint32(v & 0xffffffffu));
    appendU32(out, quint32(v >> 32));
}

// MS-DOS date (high 16 bits) and time (low 16 bits); 0 when the moment cannot be expressed
// (invalid, or outside 1980-2107).
inline quint32 toDosDateTime(const QDateTime &moment)
{
    if (!moment.isValid())
        return 0;
    const QDate d = moment.date();
    const QTime t = moment.time();
    if (d.year() < 1980 || d.year() > 2107)
        return 0;
    const quint32 date = quint32(((d.year() - 1980) << 9) | (d.month() << 5) | d.day());
    const quint32 time = quint32((t.hour() << 11) | (t.minute() << 5) | (t.second() / 2));
    return (date << 16) | time;
}

inline QDateTime fromDosDateTime(quint16 date, quint16 time)
{
    const QDate d(1980 + (date >> 9), (date >> 5) & 0xf, date & 0x1f);
    const QTime t(time >> 11, (time >> 5) & 0x3f, (time & 0x1f) * 2);
    return QDateTime(d, t);
}

// UNIX permission bits (octal 777) from the toolkit's permissions; the owner bits also take the
// "user" flags, which on a file of our own say the same.
inline quint32 unixPermissions(QFile::Permissions p)
{
    quint32 mode = 0;
    if (p & (QFile::ReadOwner | QFile::ReadUser))
        mode |= 0400;
    if (p & (QFile::WriteOwner | QFile::WriteUser))
        mode |= 0200;
    if (p & (QFile::ExeOwner | QFile::ExeUser))
        mode |= 0100;
    if (p & QFile::ReadGroup)
        mode |= 0040;
    if (p & QFile::WriteGroup)
        mode |= 0020;
    if (p & QFile::ExeGroup)
        mode |= 0010;
    if (p & QFile::ReadOther)
        mode |= 0004;
    if (p & QFile::WriteOther)
        mode |= 0002;
    if (p & QFile::ExeOther)
        mode |= 0001;
    return mode;
}

inline QFile::Permissions permissionsFromUnix(quint32 mode)
{
    QFile::Permissions p;
    if (mode & 0400)
        p |= QFile::ReadOwner | QFile::ReadUser;
    if (mode & 0200)
        p |= QFile::WriteOwner | QFile::WriteUser;
    if (mode & 0100)
        p |= QFile::ExeOwner | QFile::ExeUser;
    if (mode & 0040)
        p |= QFile::ReadGroup;
    if (mode & 0020)
        p |= QFile::WriteGroup;
    if (mode & 0010)
        p |= QFile::ExeGroup;
    if (mode & 0004)
        p |= QFile::ReadOther;
    if (mode & 0002)
        p |= QFile::WriteOther;
    if (mode & 0001)
        p |= QFile::ExeOther;
    return p;
}

} // namespace ZipFormat
