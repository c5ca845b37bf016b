// SPDX-License-Identifier: GPL-3.0-or-later
#include "SettingsMigration.h"

#include "Options.h"

#include <QCoreApplication>
#include <QSettings>

#include <memory>

namespace {
const QString currentName = QStringLiteral("Snapvale");
const QString legacyName = QStringLiteral("snapvaleshot");
// The predecessor's spelling; the cloud client reads the same key.
const QString defaultUserKey = QStringLiteral("defaltuser");
} // namespace

void migrateLegacySettings()
{
    QCoreApplication::setApplicationName(legacyName);
    bool present = false;
    QString defaultUser;
    {
        QSettings legacy;
        present = legacy.contains(defaultUserKey) ||
                  legacy.contains(QStringLiteral("data/recentUpload0"));
        defaultUser = legacy.value(defaultUserKey, QString()).toString();
    }

    if (present) {
        // Loaded under the legacy name: options, recent list and the legacy recent entries.
        auto options = std::make_unique<Options>();

        QCoreApplication::setApplicationName(currentName);
        options->save();
        {
            QSettings current;
            current.setValue(defaultUserKey, defaultUser);
        }

        QCoreApplication::setApplicationName(legacyName);
        {
            QSettings legacy;
            legacy.remove(defaultUserKey);
            legacy.remove(QStringLiteral("data"));
            legacy.remove(QStringLiteral("options"));
        }

        QCoreApplication::setApplicationName(currentName);
        options.reset(); // saves once more, into the current scope
    }
    QCoreApplication::setApplicationName(currentName);
}
