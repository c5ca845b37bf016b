// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ImageEditor.h"
#include "ImageEditorScene.h"
#include "SimpleButton.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGraphicsView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

// The annotation window as the tray program uses it, opened on a test image with a private
// settings store, desktop and pictures folder, and driven through its real view: presses,
// drags and keys are given in image pixels and land wherever the view's zoom puts them.
class EditorWindowHarness
{
public:
    // What the window handed on through its three signals.
    struct Export
    {
        QString kind; // "file", "clipboard", "upload"
        QString fileName;
        QPixmap pixmap;
    };

    // Call once, before any window exists: points the user folders into a private home.
    bool setUpHome()
    {
        if (!home.isValid())
            return false;
        qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
        qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
        QDir().mkpath(home.filePath("config"));
        QFile dirs(home.filePath("config/user-dirs.dirs"));
        if (!dirs.open(QIODevice::WriteOnly))
            return false;
        // Neither folder exists yet: saving must make them.
        dirs.write("XDG_DESKTOP_DIR=\"" + desktop().toUtf8() + "\"\n");
        dirs.write("XDG_PICTURES_DIR=\"" + pictures().toUtf8() + "\"\n");
        dirs.close();
        QCoreApplication::setOrganizationName(QStringLiteral("NimboNet"));
        QCoreApplication::setApplicationName(QStringLiteral("Snapvale"));
        QCoreApplication::setApplicationVersion(QStringLiteral("1.0.42"));
        return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation) == desktop();
    }

    QString desktop() const { return home.filePath("Desktop"); }
    QString pictures() const { return home.filePath("Pictures"); }
    QString path(const QString &name) const { return home.filePath(name); }

    void createEditor()
    {
        exports.clear();
        editor.reset(new ImageEditor);
        QObject::connect(editor.get(), &ImageEditor::saveToFile,
                         [this](QPixmap &pixmap, const QString &fileName) {
                             exports.append({QStringLiteral("file"), fileName, pixmap});
                         });
        QObject::connect(editor.get(), &ImageEditor::copyToClipboard, [this](QPixmap &pixmap) {
            exports.append({QStringLiteral("clipboard"), QString(), pixmap});
        });
        QObject::connect(editor.get(), &ImageEditor::uploadToNet,
                         [this](QPixmap &pixmap, bool, bool) {
                             exports.append({QStringLiteral("upload"), QString(), pixmap});
                         });
    }

    // As the controller does it, each time an image is to be edited.
    bool open(const QPixmap &image, const QString &name, QPoint pointer = QPoint(1000, 800))
    {
        QCursor::setPos(pointer);
        QPixmap copy = image;
        editor->clearImage();
        editor->resize(100, 100);
        editor->move(100, 100);
        editor->openImage(copy, name);
        editor->show();
        editor->raise();
        editor->activateWindow();
        if (!QTest::qWaitForWindowExposed(editor.get()))
            return false;
        waitUntilPlaced();
        if (!QTest::qWaitForWindowActive(editor.get()))
            return false;
        view()->setFocus();
        return true;
    }

    // The window manager places, sizes and decorates the window after it is shown.
    void waitUntilPlaced()
    {
        QRect last;
        int unchanged = 0;
        for (int i = 0; i < 150 && unchanged < 5; ++i) {
            QTest::qWait(20);
            const QRect now(editor->mapToGlobal(QPoint(0, 0)), editor->size());
            unchanged = now == last ? unchanged + 1 : 0;
            last = now;
        }
    }

    ImageEditorScene *scene() const { return editor->findChild<ImageEditorScene *>(); }
    QGraphicsView *view() const { return editor->findChild<QGraphicsView *>(); }
    QWidget *viewport() const { return view()->viewport(); }
    SimpleButton *button(const char *name) const
    {
        return editor->findChild<SimpleButton *>(QLatin1String(name));
    }

    // Where an image pixel is on the viewport at the present zoom.
    QPoint onView(QPointF imagePoint) const { return view()->mapFromScene(imagePoint); }

    void send(QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons,
              Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QMouseEvent event(type, pos, viewport()->mapToGlobal(pos), button, buttons, modifiers);
        QApplication::sendEvent(viewport(), &event);
    }
    void press(QPointF at)
    {
        send(QEvent::MouseButtonPress, onView(at), Qt::LeftButton, Qt::LeftButton);
    }
    void release(QPointF at)
    {
        send(QEvent::MouseButtonRelease, onView(at), Qt::LeftButton, Qt::NoButton);
    }
    void click(QPointF at)
    {
        send(QEvent::MouseMove, onView(at), Qt::NoButton, Qt::NoButton);
        press(at);
        release(at);
    }
    void drag(QPointF from, QPointF to)
    {
        send(QEvent::MouseMove, onView(from), Qt::NoButton, Qt::NoButton);
        press(from);
        for (int i = 1; i <= 8; ++i)
            send(QEvent::MouseMove, onView(from + (to - from) * i / 8), Qt::NoButton,
                 Qt::LeftButton);
        release(to);
    }
    void doubleClick(QPointF at)
    {
        press(at);
        release(at);
        send(QEvent::MouseButtonDblClick, onView(at), Qt::LeftButton, Qt::LeftButton);
        release(at);
    }
    // A key as the user presses it: window shortcuts first, then the focused view.
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : view(),
                        Qt::Key(key), modifiers);
    }
    void type(const QString &text) { QTest::keyClicks(QApplication::focusWidget(), text); }

    // The picture as an export renders it, nothing selected and nothing focused.
    QImage picture()
    {
        ImageEditorScene *s = scene();
        s->clearSelection();
        QImage out(s->sceneRect().size().toSize(), QImage::Format_RGB32);
        out.fill(Qt::black);
        QPainter painter(&out);
        s->render(&painter, QRectF(), s->sceneRect(), Qt::KeepAspectRatio);
        painter.end();
        return out;
    }

    // Runs `handle` on the first modal dialog that shows up (a dialog's exec() runs its own
    // loop). The returned watcher deletes itself once it has fired.
    // With `other`, a dialog that is still closing (another one than the one awaited) is
    // passed over.
    static QPointer<QTimer> whenModalDialog(const std::function<void(QWidget *)> &handle,
                                            QWidget *other = nullptr)
    {
        auto *timer = new QTimer;
        timer->setInterval(20);
        QPointer<QWidget> previous(other);
        QObject::connect(timer, &QTimer::timeout, [timer, handle, previous, other] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible() || (other && modal == previous.data()))
                return;
            timer->stop();
            timer->deleteLater();
            handle(modal);
        });
        timer->start();
        return timer;
    }

    // Types a whole path into a file dialog's name field, as a user may: unlike selectFile(),
    // this does not wait for the dialog's folder listing.
    static void typeFileName(QFileDialog *dialog, const QString &path)
    {
        auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        if (field)
            field->setText(path);
        else
            dialog->selectFile(path);
    }

    QTemporaryDir home;
    std::unique_ptr<ImageEditor> editor;
    QList<Export> exports;
};
