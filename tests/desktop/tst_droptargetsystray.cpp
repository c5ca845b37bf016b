// SPDX-License-Identifier: GPL-3.0-or-later
#include <QtTest>
class TestDropTargetSysTray : public QObject
{
    Q_OBJECT
};
QTEST_MAIN(TestDropTargetSysTray)
#include "tst_droptargetsystray.moc"
