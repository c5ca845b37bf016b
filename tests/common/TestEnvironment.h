// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QPair>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

// Points the per-user folders (settings, data, cache, runtime, temporary files) of this process
// at a fresh temporary folder, so a test never reads or writes the real user's files. Create it
// before anything touches QSettings or QStandardPaths; the previous values come back when it
// goes out of scope.
class TestEnvironment
{
public:
    TestEnvironment()
    {
        for (const char *name : variables)
            saved.append(qMakePair(QByteArray(name), qgetenv(name)));
        const QString base = dir.path();
        set("XDG_CONFIG_HOME", base + QStringLiteral("/config"));
        set("XDG_DATA_HOME", base + QStringLiteral("/data"));
        set("XDG_CACHE_HOME", base + QStringLiteral("/cache"));
        set("XDG_RUNTIME_DIR", base + QStringLiteral("/runtime"));
        set("TMPDIR", base + QStringLiteral("/tmp"));
        for (const char *sub : {"/config", "/data", "/cache", "/runtime", "/tmp"})
            QDir().mkpath(base + QLatin1String(sub));
        QFile::setPermissions(base + QStringLiteral("/runtime"), QFileDevice::ReadOwner |
                                                                     QFileDevice::WriteOwner |
                                                                     QFileDevice::ExeOwner);
    }

    ~TestEnvironment()
    {
        for (const auto &pair : saved) {
            if (pair.second.isNull())
                qunsetenv(pair.first.constData());
            else
                qputenv(pair.first.constData(), pair.second);
        }
    }

    QString path() const { return dir.path(); }
    QString configHome() const { return dir.path() + QStringLiteral("/config"); }
    QString tempPath() const { return dir.path() + QStringLiteral("/tmp"); }
    QString runtimePath() const { return dir.path() + QStringLiteral("/runtime"); }

private:
    static void set(const char *name, const QString &value) { qputenv(name, value.toLocal8Bit()); }

    static constexpr const char *variables[] = {"XDG_CONFIG_HOME", "XDG_DATA_HOME",
                                                "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "TMPDIR"};
    QTemporaryDir dir;
    QList<QPair<QByteArray, QByteArray>> saved;
};
