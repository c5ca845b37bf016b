// SPDX-License-Identifier: GPL-3.0-or-later
#include "ApplicationEx.h"

#include "LogHandler.h"
#include "PowerEvents.h"

#include <QLocale>
#include <QTextCodec>

#include <clocale>

ApplicationEx::ApplicationEx(int &argc, char **argv) : SingleApplication(argc, argv)
{
    setupLocale();
}

ApplicationEx::~ApplicationEx()
{
    delete power;
    LogHandler::closeLogFile();
}

void ApplicationEx::setupLocale()
{
    std::setlocale(LC_ALL, "");
    // Numbers written through the C library always use a decimal point.
    std::setlocale(LC_NUMERIC, "POSIX");

    const QByteArray lang = qgetenv("LANG");
    if (!lang.isEmpty())
        QLocale::setDefault(QLocale(QString::fromLocal8Bit(lang)));

    if (QTextCodec *utf8 = QTextCodec::codecForName("UTF-8"))
        QTextCodec::setCodecForLocale(utf8);
}

void ApplicationEx::watchPowerEvents()
{
    if (power)
        return;
    power = new PowerEvents; // on the system bus
    connect(power, &PowerEvents::aboutToSleep, this, &ApplicationEx::onAboutToSleep);
    connect(power, &PowerEvents::resumed, this, &ApplicationEx::powerResume);
}

void ApplicationEx::onAboutToSleep()
{
    emit powerSleep();
    // Let what the handlers started (an aborted upload's signals, a saved file) run before the
    // inhibitor goes and the machine sleeps.
    processEvents();
}
