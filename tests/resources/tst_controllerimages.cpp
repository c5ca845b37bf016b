// SPDX-License-Identifier: GPL-3.0-or-later
// The tray controller's images as the program sees them: each resource name the controller
// loads exists under ":/res/" at the size it is drawn for, and every icon of the tray and the
// menus has enough pixels that stand out from a white panel and from a dark one.
#include <QFile>
#include <QImage>
#include <QTest>
#include <QtMath>

namespace {
// Relative luminance of an sRGB colour, as the WCAG contrast ratio defines it.
qreal luminance(QRgb rgb)
{
    auto channel = [](int value) {
        const qreal c = value / 255.0;
        return c <= 0.04045 ? c / 12.92 : qPow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) +
           0.0722 * channel(qBlue(rgb));
}

qreal contrast(qreal a, qreal b)
{
    return (qMax(a, b) + 0.05) / (qMin(a, b) + 0.05);
}

// Opaque pixels whose contrast with the panel colour is at least 3:1 (the usual floor for
// graphical objects).
int standingOut(const QImage &image, QRgb panel)
{
    const qreal background = luminance(panel);
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    int count = 0;
    for (int y = 0; y < argb.height(); ++y) {
        for (int x = 0; x < argb.width(); ++x) {
            const QRgb pixel = argb.pixel(x, y);
            if (qAlpha(pixel) >= 192 && contrast(luminance(pixel), background) >= 3.0)
                ++count;
        }
    }
    return count;
}

const QStringList &smallIcons()
{
    static const QStringList names = [] {
        QStringList list{"snapvale_capture-16x16.png",
                         "nointernet_grey-16x16.png",
                         "icon_quit.png",
                         "icon_settings.png",
                         "icon_capturedesktop.png",
                         "icon_captureregion.png",
                         "icon_upload.png",
                         "icon_disable-upload.png",
                         "icon_screencast.png",
                         "icon_account.png",
                         "icon_preferences.png",
                         "f1.png",
                         "reset.png",
                         "icon_folder.PNG",
                         "loading_14_checkmark.png"};
        for (int frame = 1; frame <= 13; ++frame)
            list << QStringLiteral("loading_%1.png").arg(frame);
        return list;
    }();
    return names;
}
} // namespace

class TestControllerImages : public QObject
{
    Q_OBJECT

private slots:
    void everyNameIsThereAtItsSize_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size");
        const QSize icon(16, 16);
        for (int side : {16, 22, 24, 32, 48})
            QTest::newRow(qPrintable(QStringLiteral("tray icon %1").arg(side)))
                << QStringLiteral("snapvale_capture-%1x%1.png").arg(side) << QSize(side, side);
        QTest::newRow("grey tray icon") << "nointernet_grey.png" << QSize(32, 32);
        QTest::newRow("grey tray icon 16") << "nointernet_grey-16x16.png" << icon;
        QTest::newRow("grey tray icon 22") << "nointernet_grey-22x22.png" << QSize(22, 22);
        for (int frame = 1; frame <= 13; ++frame)
            QTest::newRow(qPrintable(QStringLiteral("upload frame %1").arg(frame)))
                << QStringLiteral("loading_%1.png").arg(frame) << QSize(32, 32);
        QTest::newRow("upload done") << "loading_14_checkmark.png" << QSize(32, 32);
        for (const char *name :
             {"icon_quit.png", "icon_settings.png", "icon_capturedesktop.png",
              "icon_captureregion.png", "icon_upload.png", "icon_disable-upload.png",
              "icon_screencast.png", "icon_account.png", "icon_preferences.png", "f1.png",
              "reset.png", "icon_folder.PNG"})
            QTest::newRow(name) << QString::fromLatin1(name) << icon;
        QTest::newRow("how-to step 1") << "image_howto_step1.png" << QSize(96, 64);
        QTest::newRow("how-to step 2") << "image_howto_step2.png" << QSize(96, 64);
        QTest::newRow("hot key region") << "image_hotkey_drawregion.png" << QSize(48, 32);
        QTest::newRow("hot key screen") << "image_hotkey_fullscreen.png" << QSize(48, 32);
        QTest::newRow("hot key screencast") << "image_hotkey_screencast.png" << QSize(48, 32);
        QTest::newRow("avatar") << "avatar.png" << QSize(48, 48);
        QTest::newRow("log-in background") << "nimboNetLoginArrow.png" << QSize(520, 150);
        QTest::newRow("program icon") << "icon.png" << QSize(256, 256);
    }

    void everyNameIsThereAtItsSize()
    {
        QFETCH(QString, name);
        QFETCH(QSize, size);
        const QImage image(QStringLiteral(":/res/") + name);
        QVERIFY2(!image.isNull(), qPrintable(name));
        QCOMPARE(image.size(), size);
    }

    void programIconHasItsScalableForm()
    {
        QFile svg(QStringLiteral(":/res/icon.svg"));
        QVERIFY(svg.open(QIODevice::ReadOnly));
        QVERIFY(svg.readAll().contains("<svg"));
    }

    // A 16 px icon reads on a panel when a good part of it differs clearly from the panel: a
    // few pixels of outline are not enough, a fifth of the icon's area (about 50 pixels) is.
    void smallIconsStandOutFromLightAndDarkPanels_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRgb>("panel");
        for (const QString &name : smallIcons()) {
            QTest::newRow(qPrintable(name + " on white")) << name << qRgb(0xff, 0xff, 0xff);
            QTest::newRow(qPrintable(name + " on dark")) << name << qRgb(0x2d, 0x2d, 0x2d);
        }
    }

    void smallIconsStandOutFromLightAndDarkPanels()
    {
        QFETCH(QString, name);
        QFETCH(QRgb, panel);
        const QImage image = QImage(QStringLiteral(":/res/") + name)
                                 .scaled(16, 16, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        QVERIFY2(standingOut(image, panel) >= 50,
                 qPrintable(QStringLiteral("%1 pixels").arg(standingOut(image, panel))));
    }
};

QTEST_MAIN(TestControllerImages)
#include "tst_controllerimages.moc"
