// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SingleApplication.h"

class PowerEvents;

// The program's application object: one instance per user, the locale set-up, and the machine's
// sleep and resume as two signals that the cloud client listens to.
class ApplicationEx : public SingleApplication
{
    Q_OBJECT

public:
    ApplicationEx(int &argc, char **argv);
    ~ApplicationEx() override;

    // Starts listening for sleep and resume on the system bus. Kept out of the constructor so
    // that a second launch, which only hands over its arguments, never touches the bus.
    void watchPowerEvents();

signals:
    void powerResume();
    void powerSleep();

private:
    static void setupLocale();
    void onAboutToSleep();

    PowerEvents *power = nullptr;
};
