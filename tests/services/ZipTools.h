// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>

// The outside tools the zip tests compare against: Info-ZIP's zip and unzip, and Python's
// zipfile through tests/services/zipcheck.py.
class ZipTools
{
public:
    struct Result
    {
        // Stays -1 when the program cannot be started, and is set to -1 after a crash, so a test
        // for 0 covers both cases.
        int exitCode = -1;
        QByteArray output;
        QByteArray errors;
    };

    // Runs a program to its end and gathers both output streams separately. Arguments go over as a
    // list with no shell between, so spaces or quotes in a path need no escaping.
    static Result run(const QString &program, const QStringList &arguments,
                      const QString &workingDirectory = QString(),
                      const QByteArray &input = QByteArray())
    {
        QProcess process;
        if (!workingDirectory.isEmpty())
            process.setWorkingDirectory(workingDirectory);
        process.start(program, arguments);
        Result result;
        if (!process.waitForStarted(30000))
            return result;
        if (!input.isEmpty())
            process.write(input);
        // Gives the program end of file on its standard input; one that reads until then would
        // otherwise wait until the timeout below.
        process.closeWriteChannel();
        process.waitForFinished(300000);
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.output = process.readAllStandardOutput();
        result.errors = process.readAllStandardError();
        return result;
    }

    // The system's interpreter first: version-manager shims cost a second per start.
    static QString python()
    {
        const QString system = QStringLiteral("/usr/bin/python3");
        // Empty when no interpreter is found in either place; run() then fails to start it and
        // returns exit code -1.
        return QFile::exists(system) ? system
                                     : QStandardPaths::findExecutable(QStringLiteral("python3"));
    }

    static QString script()
    {
        // The macro is a string literal joined to the path at compile time, so the script is found
        // whatever the working directory is.
        return QStringLiteral(SNAPVALE_SOURCE_DIR "/tests/services/zipcheck.py");
    }

    // `unzip -t`: every entry decompresses with the right CRC.
    static bool unzipTest(const QString &archive, QByteArray *report = nullptr)
    {
        // Only exit code 0 passes, so an archive that unzip merely warns about, with code 1, fails
        // too. The report joins both streams because the message may be on either.
        const Result result = run(QStringLiteral("unzip"), {QStringLiteral("-tqq"), archive});
        if (report)
            *report = result.output + result.errors;
        return result.exitCode == 0;
    }

    // The entries as Python's zipfile sees them; an empty array with ok = false when it cannot
    // read the archive.
    static QJsonArray pythonList(const QString &archive, bool *ok = nullptr)
    {
        const Result result = run(python(), {script(), QStringLiteral("list"), archive});
        if (ok)
            *ok = result.exitCode == 0;
        // Output that is not a JSON array also ends up as an empty array, so only `ok` can tell an
        // unreadable archive from one without entries.
        return QJsonDocument::fromJson(result.output).array();
    }

    // The first entry of that name wins and a missing name gives an empty object. To check for
    // duplicates use pythonNames(), which keeps every entry in list order.
    static QJsonObject pythonEntry(const QJsonArray &list, const QString &name)
    {
        for (const auto &value : list) {
            if (value.toObject().value(QStringLiteral("name")).toString() == name)
                return value.toObject();
        }
        return QJsonObject();
    }

    static QStringList pythonNames(const QJsonArray &list)
    {
        QStringList names;
        for (const auto &value : list)
            names.append(value.toObject().value(QStringLiteral("name")).toString());
        return names;
    }

    static QByteArray pythonData(const QJsonObject &entry)
    {
        // File contents travel as base64 because JSON strings cannot hold arbitrary bytes. An
        // entry without "data" gives an empty array.
        return QByteArray::fromBase64(entry.value(QStringLiteral("data")).toString().toLatin1());
    }

    // One entry of a Python-made archive: kind is "file", "dir" or "link" (data = link target).
    static QJsonObject entry(const QString &name, const QByteArray &data,
                             const QString &method = QStringLiteral("deflated"),
                             const QString &kind = QStringLiteral("file"), int mode = 0644)
    {
        // JSON has no octal numbers, so the mode travels as a plain integer: 0644 is written as
        // 420.
        return QJsonObject{{QStringLiteral("name"), name},
                           {QStringLiteral("data"), QString::fromLatin1(data.toBase64())},
                           {QStringLiteral("method"), method},
                           {QStringLiteral("kind"), kind},
                           {QStringLiteral("mode"), mode}};
    }

    static bool pythonMake(const QString &archive, const QJsonArray &entries, bool stream = false,
                           const QString &comment = QString())
    {
        // Must outlive the run() call below, because the file is deleted from disk when this
        // object is destroyed.
        QTemporaryFile layout;
        if (!layout.open())
            return false;
        layout.write(QJsonDocument(QJsonObject{{QStringLiteral("stream"), stream},
                                               {QStringLiteral("comment"), comment},
                                               {QStringLiteral("entries"), entries}})
                         .toJson());
        // The script opens the file by name from another process, so bytes still held in this
        // process's buffer would be missing from what it reads.
        layout.flush();
        const Result result =
            run(python(), {script(), QStringLiteral("make"), archive, layout.fileName()});
        return result.exitCode == 0;
    }

    static QString sha256(const QByteArray &data)
    {
        return QString::fromLatin1(
            QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
    }

    static QByteArray readAll(const QString &path)
    {
        QFile file(path);
        // A file that cannot be opened and an empty file both give an empty array.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static bool writeAll(const QString &path, const QByteArray &data)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
               file.write(data) == data.size();
    }

    // Deterministic bytes: compressible text or, with `noisy`, bytes deflate cannot shrink.
    static QByteArray sample(int size, bool noisy = false, quint32 seed = 1)
    {
        QByteArray data(size, Qt::Uninitialized);
        quint32 state = seed * 2654435761u + 1;
        for (int i = 0; i < size; ++i) {
            // A linear congruential step that wraps at 32 bits, so the same size, kind and seed
            // give the same bytes on every machine.
            state = state * 1664525u + 1013904223u;
            // Uses the top bits, as the low bits of such a generator repeat quickly. Text is one
            // of the letters a to h, (state >> 28) % 8, and every 61st byte is moved up by ten, to
            // k to r.
            data[i] =
                noisy ? char(state >> 24) : char('a' + (state >> 28) % 8 + (i % 61 == 0) * 10);
        }
        return data;
    }
};
