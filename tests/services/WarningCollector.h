// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QtGlobal>

// Collects the warnings written while it lives, from any thread, so that a test can check the
// exact texts (and that no others appeared).
class WarningCollector
{
public:
    // The handler is process-wide and the list of texts is static, so a new collector still sees
    // what an earlier one gathered until clear() is called.
    WarningCollector() { previous = qInstallMessageHandler(&WarningCollector::handle); }
    ~WarningCollector() { qInstallMessageHandler(previous); }

    // A copy would put the previous handler back a second time when it is destroyed.
    WarningCollector(const WarningCollector &) = delete;
    WarningCollector &operator=(const WarningCollector &) = delete;

    static QStringList warnings()
    {
        QMutexLocker lock(&mutex());
        return store();
    }

    static void clear()
    {
        QMutexLocker lock(&mutex());
        store().clear();
    }

    static bool contains(const QString &prefix)
    {
        // Works on a copy, and takes no lock here: warnings() locks the mutex itself, and a second
        // lock from the same thread would deadlock.
        const QStringList all = warnings();
        for (const QString &warning : all) {
            if (warning.startsWith(prefix))
                return true;
        }
        return false;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &, const QString &text)
    {
        // Critical messages are kept along with warnings. Other types are dropped, and nothing is
        // passed on to the previous handler.
        if (type != QtWarningMsg && type != QtCriticalMsg)
            return;
        QMutexLocker lock(&mutex());
        store().append(text);
    }

    static QMutex &mutex()
    {
        static QMutex instance;
        return instance;
    }

    static QStringList &store()
    {
        static QStringList instance;
        return instance;
    }

    QtMessageHandler previous = nullptr;
};
