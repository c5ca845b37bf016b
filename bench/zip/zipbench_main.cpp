// SPDX-License-Identifier: GPL-3.0-or-later
// zipbench ARCHIVE INPUT...: packs the inputs with ZipHelper, exactly as the program does for an
// upload, and exits once compressed() has arrived (status 1 when the archive is incomplete).
#include "ZipHelper.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    if (arguments.size() < 2) {
        std::fprintf(stderr, "usage: zipbench ARCHIVE INPUT...\n");
        return 2;
    }
    const QString archive = arguments.takeFirst();
    ZipHelper helper(archive);
    QObject::connect(&helper, &ZipHelper::compressed, &app,
                     [&helper] { QCoreApplication::exit(helper.succeeded() ? 0 : 1); });
    helper.compress(arguments);
    return app.exec();
}
