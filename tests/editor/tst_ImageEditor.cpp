// SPDX-License-Identifier: GPL-3.0-or-later
#include "EditableLabel.h"
#include "GraphicsRectItem.h"
#include "ImageEditor.h"
#include "ImageEditorScene.h"
#include "PointerDriver.h"
#include "SimpleButton.h"
#include "SimpleMenu.h"
#include "SimpleMenuEx.h"

#include <QAbstractButton>
#include <QApplication>
#include <QColorDialog>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QGraphicsRectItem>
#include <QGraphicsView>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// What the window handed on through its three signals.
struct Export
{
    QString kind; // "file", "clipboard", "upload"
    QString fileName;
    // A copy of the emitted pixmap. QPixmap is implicitly shared, so keeping it is cheap, and it
    // stays valid after the reference passed by the signal is gone.
    QPixmap pixmap;
    // Filled from the signal's arguments for uploads. The file and clipboard handlers leave both
    // flags at false, so a test can check them whatever the kind.
    bool facebook = false;
    bool twitter = false;
};

// Runs `handle` on the first modal dialog that shows up (a dialog's exec() runs its own loop).
// The returned watcher deletes itself once it has fired; delete it to stop waiting.
QPointer<QTimer> whenModalDialog(const std::function<void(QWidget *)> &handle)
{
    auto *timer = new QTimer;
    // Polling works here because the nested loop of an open dialog or menu still delivers timer
    // events. If no dialog turns up, the timer goes on ticking until its owner deletes it.
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, handle] {
        QWidget *modal = QApplication::activeModalWidget();
        // A dialog can already be the active modal widget before it is on screen. Waiting for
        // visibility lets the handler send keys and clicks to a widget that can take them.
        if (!modal || !modal->isVisible())
            return;
        // Stopped before the handler runs, because the handler may process events itself and a
        // second tick would then answer the dialog twice. deleteLater() is used instead of delete
        // since this code runs inside the timer's own signal.
        timer->stop();
        timer->deleteLater();
        handle(modal);
    });
    timer->start();
    // The QPointer turns null when the timer deletes itself, so a caller's later delete of a
    // watcher that has fired does nothing.
    return timer;
}

// Flat colour of the test image. It differs from the blue of addSelectedAnnotation() in all three
// channels, so one exact pixel comparison tells image from annotation.
const QColor imageColor(200, 60, 40);

} // namespace

class ImageEditorTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void formShowsEveryToolWithItsTooltip_data();
    void formShowsEveryToolWithItsTooltip();
    void windowAndToolbarFollowTheForm();
    void menusHaveTheirFixedSizes();
    void saveMenuListsFiveDestinationsWithACheckmark();
    void clickOnAMenuButtonsArrowOpensItsMenu_data();
    void clickOnAMenuButtonsArrowOpensItsMenu();
    void saveModesEmitTheRenderedPixmap_data();
    void saveModesEmitTheRenderedPixmap();
    void saveToSelectedFolderAsksForTheFolder();
    void cancelledFolderDialogSavesNothing();
    void plainClickOnSaveUsesTheCurrentMode();
    void clickOnShapeButtonTogglesTheCurrentShape();
    void choosingAShapeEntrySelectsThatShape();
    void toolButtonsToggleTheirModeAndLookActive_data();
    void toolButtonsToggleTheirModeAndLookActive();
    void choosingAColourRecolours();
    void moreColoursPicksACustomColourAndKeepsIt();
    void lineWidthRestylesTheSelectionAndNewShapes();
    void exportDropsAPendingCropButKeepsAnAppliedOne_data();
    void exportDropsAPendingCropButKeepsAnAppliedOne();
    void singleSelectedItemComesToTheFront();
    void renamingChangesTheFileNameOfSaves_data();
    void renamingChangesTheFileNameOfSaves();
    void closingAnUnexportedImageAsks_data();
    void closingAnUnexportedImageAsks();
    void closingAfterAnExportDoesNotAsk();
    void closingWithoutImageDoesNotAsk();
    void settingsSurviveARestart();
    void unknownStoredValuesAreIgnored();
    void windowEndsNearThePointer();
    void imageLargerThanTheDesktopOpensMaximised();

private:
    // Root of everything the tests store: settings, data, the desktop folder and chosen folders.
    // It is declared before the editor and so destroyed after it.
    QTemporaryDir home;
    QString desktop;
    // Rebuilt by init() for each test function and each data row. Tests that play a restart call
    // reset() and then createEditor(); pointers to the old scene, menus, buttons and items dangle
    // from then on.
    std::unique_ptr<ImageEditor> editor;
    // Appended to by the handlers that createEditor() connects. Only init() and the tests
    // themselves empty it; createEditor() does not, so exports made before a simulated restart
    // stay in the list.
    QList<Export> exports;
    QPixmap image;

    // Looked up on each call and not cached, because restart tests replace the editor and its
    // scene halfway through.
    ImageEditorScene *scene() const { return editor->findChild<ImageEditorScene *>(); }
    template <class T>
    T *child(const char *name) const
    {
        // A missing child gives a warning with its name and a null pointer. Callers that use the
        // result directly rely on the object name being present in the form.
        T *widget = editor->findChild<T *>(QLatin1String(name));
        if (!widget)
            qWarning() << "no child" << name;
        return widget;
    }
    SimpleButton *button(const char *name) const { return child<SimpleButton>(name); }

    void createEditor();
    void waitUntilPlaced();
    void waitUntilReachable(QWidget *target);
    void openShot(const QString &name = QString());
    // The entry is a callback and not a point, because a menu's position on the screen is known
    // only once it has opened.
    void chooseFromMenu(SimpleButton *owner, const std::function<QPoint()> &entry);
    void chooseSaveEntry(int index);
    void chooseGridEntry(SimpleButton *owner, int index);
    bool clickMenuButton(SimpleButton *owner);
    QGraphicsRectItem *addSelectedAnnotation();
    void dragOnView(const QPoint &from, const QPoint &to);
};

void ImageEditorTest::initTestCase()
{
    QVERIFY(home.isValid());
    // Must come before the first use of settings or standard paths. It sends both into the
    // temporary directory, so the clear() in init() does not wipe the settings of the person
    // running the tests.
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
    QDir().mkpath(home.filePath("config"));
    desktop = home.filePath("Desktop");
    QDir().mkpath(desktop);
    // QStandardPaths reads the desktop folder from this file in the configuration directory.
    // Without the entry the editor would save to a default desktop path and the comparisons with
    // `desktop` would fail.
    QFile dirs(home.filePath("config/user-dirs.dirs"));
    QVERIFY(dirs.open(QIODevice::WriteOnly));
    dirs.write("XDG_DESKTOP_DIR=\"" + desktop.toUtf8() + "\"\n");
    // Closing flushes the buffered line to disk, so that the lookup below finds it.
    dirs.close();
    QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation), desktop);
    // Organization and application name select the store that a plain QSettings object opens, in
    // the editor and in the tests alike. Name and version also make up the message box title that
    // closingAnUnexportedImageAsks() expects.
    QCoreApplication::setOrganizationName(QStringLiteral("NimboNet"));
    QCoreApplication::setApplicationName(QStringLiteral("Snapvale"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.42"));

    // Other tests depend on this size. With a view frame of 4 on each side, the window is expected
    // to be at least 480 + 8 = 488 wide and 320 + 8 + 32 = 360 high.
    image = QPixmap(480, 320);
    image.fill(imageColor);
}

void ImageEditorTest::init()
{
    // Cleared before the editor is built, because a new editor takes its save mode, shape, colour
    // and line width from the settings. Every test therefore starts with upload as the save mode
    // and the first shape.
    QSettings().clear();
    exports.clear();
    createEditor();
}

void ImageEditorTest::cleanup()
{
    // The editor goes here and not in the next createEditor(), so that it is gone before init()
    // clears the settings and cannot leave anything behind for the next test.
    editor.reset();
}

void ImageEditorTest::createEditor()
{
    // The new editor is constructed before reset() destroys the old one. A restart test must
    // therefore empty the pointer first, or the new editor would read the settings while the old
    // one still exists.
    editor.reset(new ImageEditor);
    // The connections end with the editor, so each new editor needs them made again. The handlers
    // only record what was emitted; nothing is written to disk, the clipboard or the network here.
    connect(editor.get(), &ImageEditor::saveToFile, this,
            [this](QPixmap &pixmap, const QString &fileName) {
                exports.append({QStringLiteral("file"), fileName, pixmap});
            });
    connect(editor.get(), &ImageEditor::copyToClipboard, this, [this](QPixmap &pixmap) {
        exports.append({QStringLiteral("clipboard"), QString(), pixmap});
    });
    connect(editor.get(), &ImageEditor::uploadToNet, this,
            [this](QPixmap &pixmap, bool facebook, bool twitter) {
                exports.append({QStringLiteral("upload"), QString(), pixmap, facebook, twitter});
            });
}

// As the controller does it, each time an image is to be edited.
void ImageEditorTest::openShot(const QString &name)
{
    // The window is placed relative to the pointer, so the pointer needs a fixed position first.
    // windowEndsNearThePointer() calculates with the same 1000 and 800.
    QCursor::setPos(1000, 800);
    editor->clearImage();
    // Both values lie below the window's minimum of at least 350 x 200, so resize() stops at the
    // minimum. Every shot starts from the same small window, whatever the size was before.
    editor->resize(100, 100);
    editor->move(100, 100);
    // The file need not exist, since the pixels come from `image`. Only the path matters:
    // "shots/shot.png" shows as "shot" in the name field and becomes "shot.png" in the folder that
    // is saved to.
    editor->openImage(image, name.isEmpty() ? home.filePath("shots/shot.png") : name);
    editor->show();
    editor->raise();
    editor->activateWindow();
    QVERIFY(QTest::qWaitForWindowExposed(editor.get()));
    waitUntilPlaced();
}

// A dialog that just closed may still cover the window for a moment.
void ImageEditorTest::waitUntilReachable(QWidget *target)
{
    const QPoint centre = target->mapToGlobal(target->rect().center());
    // Waits at most 100 x 20 ms, about two seconds. On a timeout it only warns, and the caller's
    // own check then reports the failure.
    for (int i = 0; i < 100; ++i) {
        // All conditions must hold together: no dialog or popup takes the input, no other widget
        // of the application lies over the target's centre, and the window is active. Otherwise
        // the real pointer would press something else.
        if (!QApplication::activeModalWidget() && !QApplication::activePopupWidget() &&
            QApplication::widgetAt(centre) == target && editor->isActiveWindow())
            return;
        QTest::qWait(20);
    }
    qWarning() << "still not reachable:" << target->objectName();
}

// The window manager places, sizes and decorates the window after it is shown; the pointer may
// only aim at the buttons once the window stays where it is.
void ImageEditorTest::waitUntilPlaced()
{
    QRect last;
    int unchanged = 0;
    // Ends after five readings in a row that equal the one before. The first reading differs from
    // the null rectangle, so a window at rest takes six rounds, about 120 ms; a restless one is
    // given up after 150 rounds, about three seconds.
    for (int i = 0; i < 150 && unchanged < 5; ++i) {
        QTest::qWait(20);
        // The mapped client origin is used because it also shifts when the window manager adds a
        // title bar or border.
        const QRect now(editor->mapToGlobal(QPoint(0, 0)), editor->size());
        unchanged = now == last ? unchanged + 1 : 0;
        last = now;
    }
}

void ImageEditorTest::chooseFromMenu(SimpleButton *owner, const std::function<QPoint()> &entry)
{
    // Like the other checks in helpers, a failure here leaves only this helper. The test is marked
    // as failed, but the calling function runs on.
    QVERIFY(owner && owner->menu());
    QMenu *menu = owner->menu();
    const QPoint centre = owner->mapToGlobal(owner->rect().center());
    waitUntilReachable(owner);
    // One gesture does it all: press on the button, wait until the menu is visible, then release
    // over the entry. The button's menu opens on the press, so a separate second click is not
    // needed.
    const bool opened = PointerDriver::pressThenReleaseAt(
        centre, [menu] { return menu->isVisible(); }, entry);
    if (!opened)
        qWarning() << "menu did not open; button at" << centre << "pointer" << QCursor::pos()
                   << "widget there" << QApplication::widgetAt(centre) << "active"
                   << QApplication::activeWindow() << "popup" << QApplication::activePopupWidget()
                   << "modal" << QApplication::activeModalWidget() << editor->frameGeometry();
    QVERIFY(opened);
    // The menu closes through the event loop after the release, so it is waited for. Returning
    // earlier would let the next step aim at a button that the menu still blocks.
    QTRY_VERIFY(!menu->isVisible());
}

void ImageEditorTest::chooseSaveEntry(int index)
{
    SimpleButton *save = button("saveToolButton");
    QMenu *menu = save->menu();
    // The geometry is read inside the callback, when the menu is open and laid out. Index 0
    // uploads, 1 saves to the desktop, 2 asks for a folder, 3 copies to the clipboard and 4 asks
    // for a file.
    chooseFromMenu(save, [menu, index] {
        return menu->mapToGlobal(menu->actionGeometry(menu->actions().at(index)).center());
    });
}

void ImageEditorTest::chooseGridEntry(SimpleButton *owner, int index)
{
    auto *menu = qobject_cast<SimpleMenuEx *>(owner->menu());
    QVERIFY(menu);
    // Aims at the middle of a cell; the 1 skips the menu's frame. The colour menu has 8 columns of
    // 20-pixel cells, so index 9 is column 1, row 1, and the point is (1 + 20 + 10, 1 + 20 + 10) =
    // (31, 31).
    chooseFromMenu(owner, [menu, index] {
        const QSize cell = menu->cellSize();
        const int column = index % menu->columnCount();
        const int row = index / menu->columnCount();
        return menu->mapToGlobal(QPoint(1 + column * cell.width() + cell.width() / 2,
                                        1 + row * cell.height() + cell.height() / 2));
    });
}

// A plain click on a button whose menu opens on the press.
bool ImageEditorTest::clickMenuButton(SimpleButton *owner)
{
    QMenu *menu = owner->menu();
    const QPoint centre = owner->mapToGlobal(owner->rect().center());
    waitUntilReachable(owner);
    // Press and release at the same point, away from a menu entry. The menu opens, closes again on
    // the release, and the button then performs its own action.
    const bool opened = PointerDriver::pressThenReleaseAt(
        centre, [menu] { return menu->isVisible(); }, [centre] { return centre; });
    for (int i = 0; i < 100 && menu->isVisible(); ++i)
        QTest::qWait(20);
    // False if the menu failed to open, or if it is still open about two seconds after the
    // release. The second case is what a release on the arrow area would give.
    return opened && !menu->isVisible();
}

QGraphicsRectItem *ImageEditorTest::addSelectedAnnotation()
{
    // Without a pen the square covers exactly the pixels 50 to 89 in both directions; an outline
    // would spill over. The export test relies on this when it expects blue at (50, 50) and the
    // image colour at (49, 49). The scene owns the item.
    QGraphicsRectItem *item =
        scene()->addRect(QRectF(50, 50, 40, 40), QPen(Qt::NoPen), QBrush(QColor(0, 0, 255)));
    item->setFlag(QGraphicsItem::ItemIsSelectable);
    // Selected on purpose: the export has to drop the selection, or its handles would be painted
    // into the result.
    item->setSelected(true);
    return item;
}

void ImageEditorTest::formShowsEveryToolWithItsTooltip_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("toolTip");
    QTest::addColumn<bool>("hasIcon");
    QTest::addColumn<bool>("hasMenu");
    QTest::newRow("colour") << "colorToolButton"
                            << "Color" << true << true;
    QTest::newRow("highlighter") << "highlightToolButton"
                                 << "Highlighter tool (H)" << true << false;
    QTest::newRow("text") << "textToolButton"
                          << "Text tool (T)" << true << false;
    QTest::newRow("arrow") << "arrowToolButton"
                           << "Draw Arrow (A)" << true << false;
    QTest::newRow("shape shows the outlined circle first")
        << "shapeToolButton"
        << "Draw Outlined Circle (S)" << true << true;
    QTest::newRow("blur") << "blurToolButton"
                          << "Blur tool (B)" << true << true;
    QTest::newRow("crop") << "cropToolButton"
                          << "Crop tool (C)" << true << false;
    QTest::newRow("save") << "saveToolButton"
                          << "Saving image to Nimbo" << false << true;
}

void ImageEditorTest::formShowsEveryToolWithItsTooltip()
{
    QFETCH(QString, name);
    QFETCH(QString, toolTip);
    QFETCH(bool, hasIcon);
    QFETCH(bool, hasMenu);

    auto *tool = editor->findChild<SimpleButton *>(name);
    QVERIFY(tool);
    QCOMPARE(tool->toolTip(), toolTip);
    QCOMPARE(!tool->icon().isNull(), hasIcon);
    QCOMPARE(tool->menu() != nullptr, hasMenu);
    QVERIFY(tool->autoRaise());
    QVERIFY(!tool->isCheckable());
    // The save button shows bold text instead of an icon, so its width depends on the font and
    // only its height is limited. The other tools are fixed squares of 22 pixels.
    if (name == "saveToolButton") {
        QCOMPARE(tool->text(), QStringLiteral("Save"));
        QVERIFY(tool->font().bold());
        QCOMPARE(tool->maximumHeight(), 22);
    } else {
        QCOMPARE(tool->minimumSize(), QSize(22, 22));
        QCOMPARE(tool->maximumSize(), QSize(22, 22));
    }
    // InstantPopup opens the menu on the press. chooseFromMenu() and clickMenuButton() both depend
    // on that.
    if (hasMenu)
        QCOMPARE(tool->popupMode(), QToolButton::InstantPopup);
}

void ImageEditorTest::windowAndToolbarFollowTheForm()
{
    QCOMPARE(editor->windowTitle(), QStringLiteral("Nimbo Snapvale - Annotate"));
    // The form's 350 x 200 at least, and wide enough for the whole toolbar and the title.
    QCOMPARE(editor->minimumHeight(), 200);
    QVERIFY(editor->minimumWidth() >= 350);
    // The minimum width is compared as a lower bound because the layout's own minimum depends on
    // fonts and style, and may be larger than 350.
    QVERIFY(editor->minimumWidth() >=
            child<QWidget>("toolbarWidget")->layout()->minimumSize().width());
    QVERIFY(editor->styleSheet().contains("QScrollBar:vertical"));
    auto *toolbar = child<QWidget>("toolbarWidget");
    QCOMPARE(toolbar->minimumHeight(), 32);
    QCOMPARE(toolbar->maximumHeight(), 32);
    auto *name = child<EditableLabel>("imageNameLineEdit");
    QCOMPARE(name->text(), QStringLiteral("NAME"));
    QVERIFY(name->isReadOnly());
    QVERIFY(!name->hasFrame());
    auto *view = child<QGraphicsView>("graphicsView");
    QCOMPARE(view->scene(), scene());
    QCOMPARE(view->lineWidth(), 4);
    QCOMPARE(view->resizeAnchor(), QGraphicsView::AnchorViewCenter);
    QVERIFY(view->renderHints().testFlag(QPainter::Antialiasing));
    QCOMPARE(scene()->backgroundBrush().color(), QColor(38, 38, 38));

    // Toolbar order, left to right.
    const char *order[] = {"imageNameLineEdit",   "line_3",         "colorToolButton",
                           "highlightToolButton", "textToolButton", "arrowToolButton",
                           "shapeToolButton",     "line_2",         "blurToolButton",
                           "cropToolButton",      "line",           "saveToolButton"};
    // The window must be shown first, since the layout gives the widgets their final positions
    // only then.
    openShot();
    // Starts at -1 so that a first widget at x = 0 passes. Each widget must begin to the right of
    // the last pixel column of the one before, which checks the order and rules out overlaps.
    int previousRight = -1;
    for (const char *objectName : order) {
        auto *widget = child<QWidget>(objectName);
        QVERIFY2(widget && widget->x() > previousRight, objectName);
        previousRight = widget->geometry().right();
    }
}

void ImageEditorTest::menusHaveTheirFixedSizes()
{
    openShot();
    // The sizes follow from the grids plus a frame of one pixel on each side: 48 colours in 8
    // columns and 6 rows of 20 pixels give 162 x 122, and 9 shapes in 3 x 3 cells of 22 pixels
    // give 68 x 68.
    struct
    {
        const char *button;
        QSize size;
        int entries;
    } menus[] = {{"colorToolButton", QSize(162, 122), 48}, {"shapeToolButton", QSize(68, 68), 9}};
    for (const auto &expected : menus) {
        SimpleButton *owner = button(expected.button);
        auto *menu = qobject_cast<SimpleMenuEx *>(owner->menu());
        QVERIFY(menu);
        QCOMPARE(menu->entryList().size(), expected.entries);
        // Noted while the button is held down, because the menu has closed again by the time the
        // gesture returns.
        QMenu *shown = nullptr;
        QSize shownSize;
        const QPoint centre = owner->mapToGlobal(owner->rect().center());
        waitUntilReachable(owner);
        // Hold the button down and look at the open menu; release over the frame corner,
        // which has no entry.
        QVERIFY(PointerDriver::pressThenReleaseAt(
            centre,
            [&] {
                if (menu->isVisible()) {
                    shown = menu;
                    shownSize = menu->size();
                }
                return menu->isVisible();
            },
            [&] { return menu->mapToGlobal(QPoint(menu->width() - 1, menu->height() - 1)); }));
        QCOMPARE(shown, menu);
        QCOMPARE(shownSize, expected.size);
    }
    QVERIFY(exports.isEmpty());
}

void ImageEditorTest::saveMenuListsFiveDestinationsWithACheckmark()
{
    QMenu *menu = button("saveToolButton")->menu();
    QVERIFY(qobject_cast<SimpleMenu *>(menu));
    const QList<QAction *> actions = menu->actions();
    QCOMPARE(actions.size(), 5);
    const QStringList texts = {"Save to Nimbo", "Save to desktop", "Select folder to save to",
                               "Copy to clipboard", "Save to file..."};
    const QStringList tips = {"Saving image to Nimbo", "Save image to desktop",
                              "Save image to selected folder", "Copy to clipboard",
                              "Save image to a file you choose"};
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(actions.at(i)->text(), texts.at(i));
        QCOMPARE(actions.at(i)->toolTip(), tips.at(i));
        // The icon is the checkmark of the current mode. init() has cleared the settings, so entry
        // 0 is current and the only one with an icon.
        QCOMPARE(actions.at(i)->icon().isNull(), i != 0);
    }
    QCOMPARE(menu->palette().color(QPalette::Window), QColor(Qt::black));
    QCOMPARE(menu->palette().color(QPalette::WindowText), QColor(Qt::white));
    // The button's own font is bold; its menu must not take that over.
    QVERIFY(!menu->font().bold());
}

void ImageEditorTest::clickOnAMenuButtonsArrowOpensItsMenu_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("colour") << "colorToolButton";
    QTest::newRow("shape") << "shapeToolButton";
    QTest::newRow("save") << "saveToolButton";
}

void ImageEditorTest::clickOnAMenuButtonsArrowOpensItsMenu()
{
    QFETCH(QString, name);
    openShot();
    SimpleButton *owner = button(name.toLatin1().constData());
    QMenu *menu = owner->menu();
    const int modeBefore = scene()->mode();
    // The arrow has its own area within the button. A release there keeps the menu open, while a
    // release at the centre, as in clickMenuButton(), closes it and triggers the button.
    const QPoint arrow = owner->mapToGlobal(SimpleMenu::arrowArea(owner->size()).center());
    waitUntilReachable(owner);
    // The open menu runs its own loop: it is looked at, and closed, from within it, a while
    // after the release.
    bool openAfterRelease = false;
    QVERIFY(PointerDriver::pressThenReleaseAt(
        arrow, [menu] { return menu->isVisible(); },
        [&] {
            // The delay gives a menu that wrongly closes on the release the time to do so.
            // Visibility is recorded before hide(), which would make it false in any case.
            QTimer::singleShot(400, menu, [&] {
                openAfterRelease = menu->isVisible();
                menu->hide();
            });
            return arrow;
        }));
    QTRY_VERIFY(!menu->isVisible());
    // Released on the arrow: the menu stayed open for a choice and nothing else happened.
    QVERIFY(openAfterRelease);
    QVERIFY(exports.isEmpty());
    QCOMPARE(int(scene()->mode()), modeBefore);
}

void ImageEditorTest::saveModesEmitTheRenderedPixmap_data()
{
    // The number is the index in the save menu and also the save mode the editor reports
    // afterwards. Entries 2 and 4 are left out because they ask the user for a place first.
    QTest::addColumn<int>("entry");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("fileName"); // relative to the desktop
    QTest::newRow("save to Nimbo uploads without sharing flags") << 0 << "upload"
                                                                 << "";
    QTest::newRow("save to desktop writes the image's file name on the desktop") << 1 << "file"
                                                                                 << "shot.png";
    QTest::newRow("copy to clipboard") << 3 << "clipboard"
                                       << "";
}

void ImageEditorTest::saveModesEmitTheRenderedPixmap()
{
    QFETCH(int, entry);
    QFETCH(QString, kind);
    QFETCH(QString, fileName);

    openShot();
    addSelectedAnnotation();
    chooseSaveEntry(entry);

    QCOMPARE(exports.size(), 1);
    const Export &result = exports.first();
    QCOMPARE(result.kind, kind);
    if (!fileName.isEmpty())
        QCOMPARE(result.fileName, desktop + "/" + fileName);
    QVERIFY(!result.facebook && !result.twitter);
    // The whole image with the annotation painted in, and no selection handles.
    const QImage rendered = result.pixmap.toImage();
    QCOMPARE(rendered.size(), QSize(480, 320));
    // The four points are chosen for what could go wrong: (5, 5) is plain image, (70, 70) the
    // middle of the annotation, (50, 50) its corner, where a selection handle would sit, and (49,
    // 49) the pixel just outside.
    QCOMPARE(rendered.pixelColor(5, 5), imageColor);
    QCOMPARE(rendered.pixelColor(70, 70), QColor(0, 0, 255));
    QCOMPARE(rendered.pixelColor(50, 50), QColor(0, 0, 255));
    QCOMPARE(rendered.pixelColor(49, 49), imageColor);
    QVERIFY(scene()->selectedItems().isEmpty());
    // The editor keeps the last rendering as its result. Closing later depends on it: with no
    // result, the window asks before it closes.
    QCOMPARE(editor->result().toImage(), rendered);
    // Choosing an entry does two things: it exports at once and becomes the mode for plain clicks.
    // The checkmark moves with it.
    QCOMPARE(editor->currentSaveMode(), entry);
    const QList<QAction *> actions = button("saveToolButton")->menu()->actions();
    for (int i = 0; i < actions.size(); ++i)
        QCOMPARE(actions.at(i)->icon().isNull(), i != entry);
}

void ImageEditorTest::saveToSelectedFolderAsksForTheFolder()
{
    const QString folder = home.filePath("chosen");
    QDir().mkpath(folder);
    openShot();
    QString caption;
    // Must be set up before the menu choice, because the choice opens the dialog and the test has
    // no other way to answer it.
    whenModalDialog([&](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        QVERIFY(dialog);
        caption = dialog->windowTitle();
        dialog->setDirectory(folder);
        dialog->selectFile(folder);
        // QFileDialog declares accept() as protected, while it is public in QDialog. The cast
        // makes it callable, and as it is virtual the file dialog's own version still runs.
        static_cast<QDialog *>(dialog)->accept();
    });
    chooseSaveEntry(2);
    // The dialog is opened, not waited for: the save follows its answer.
    QTRY_COMPARE(exports.size(), 1);

    QCOMPARE(caption, QStringLiteral("Select directory"));
    QCOMPARE(exports.first().kind, QStringLiteral("file"));
    QCOMPARE(exports.first().fileName, folder + "/shot.png");
    QCOMPARE(editor->currentSaveMode(), 2);

    // The folder is remembered for the next plain save.
    exports.clear();
    // No watcher is running now. If the editor asked again, nobody would answer and the list of
    // exports would stay empty.
    QVERIFY(clickMenuButton(button("saveToolButton")));
    QCOMPARE(exports.size(), 1);
    QCOMPARE(exports.first().fileName, folder + "/shot.png");
}

void ImageEditorTest::cancelledFolderDialogSavesNothing()
{
    openShot();
    bool answered = false;
    whenModalDialog([&](QWidget *modal) {
        qobject_cast<QDialog *>(modal)->reject();
        answered = true;
    });
    chooseSaveEntry(2);
    QTRY_VERIFY(answered);

    QVERIFY(exports.isEmpty());
    QVERIFY(editor->result().isNull());
    // The mode changes with the choice in the menu, even though the dialog was cancelled and
    // nothing was exported.
    QCOMPARE(editor->currentSaveMode(), 2);
    exports.clear();
    QVERIFY(clickMenuButton(button("saveToolButton")));
    QCOMPARE(exports.size(), 1);
    // The cancelled dialog left the folder at its starting value, the desktop. The next plain
    // click in this mode saves there without asking.
    QCOMPARE(exports.first().fileName, desktop + "/shot.png");
}

void ImageEditorTest::plainClickOnSaveUsesTheCurrentMode()
{
    openShot();
    QVERIFY(clickMenuButton(button("saveToolButton")));
    QCOMPARE(exports.size(), 1);
    QCOMPARE(exports.first().kind, QStringLiteral("upload"));
}

void ImageEditorTest::clickOnShapeButtonTogglesTheCurrentShape()
{
    openShot();
    SimpleButton *shape = button("shapeToolButton");
    QCOMPARE(scene()->mode(), 0);

    QVERIFY(clickMenuButton(shape));
    // Mode 0 means that no tool is on, and 4 is the mode of the first shape, the outlined circle.
    // The clicks go 0, 4, 0, 4: the button switches off without forgetting its shape.
    QCOMPARE(int(scene()->mode()), 4);
    QVERIFY(shape->isActive());

    QVERIFY(clickMenuButton(shape));
    QCOMPARE(int(scene()->mode()), 0);
    QVERIFY(!shape->isActive());

    QVERIFY(clickMenuButton(shape));
    QCOMPARE(int(scene()->mode()), 4);
}

void ImageEditorTest::choosingAShapeEntrySelectsThatShape()
{
    openShot();
    SimpleButton *shape = button("shapeToolButton");
    auto *menu = qobject_cast<SimpleMenuEx *>(shape->menu());

    chooseGridEntry(shape, 7); // filled star
    // Entry index and scene mode are separate numberings: entry 7 gives mode 6. Stamps share a
    // mode, so entry 8 here and entry 5 in settingsSurviveARestart() both give 12.
    QCOMPARE(int(scene()->mode()), 6);
    QCOMPARE(shape->toolTip(), QStringLiteral("Draw Star (S)"));
    QCOMPARE(shape->icon().pixmap(16, 16).toImage(),
             menu->entryList().at(7)->icon().pixmap(16, 16).toImage());
    QVERIFY(shape->isActive());

    // Choosing the same entry again keeps the tool; the button toggles it.
    chooseGridEntry(shape, 7);
    QCOMPARE(int(scene()->mode()), 6);
    QVERIFY(clickMenuButton(shape));
    QCOMPARE(int(scene()->mode()), 0);

    chooseGridEntry(shape, 8); // mustache stamp
    QCOMPARE(int(scene()->mode()), 12);
    QCOMPARE(shape->toolTip(), QStringLiteral("Draw 'Mustache' (S)"));
    QVERIFY(shape->isActive());
    QVERIFY(exports.isEmpty());
}

void ImageEditorTest::toolButtonsToggleTheirModeAndLookActive_data()
{
    QTest::addColumn<QString>("name");
    // The scene mode each button switches on. The shape button is missing because its mode depends
    // on the chosen shape.
    QTest::addColumn<int>("mode");
    QTest::newRow("highlighter") << "highlightToolButton" << 1;
    QTest::newRow("arrow") << "arrowToolButton" << 9;
    QTest::newRow("text") << "textToolButton" << 10;
    QTest::newRow("blur") << "blurToolButton" << 11;
    QTest::newRow("crop") << "cropToolButton" << 13;
}

void ImageEditorTest::toolButtonsToggleTheirModeAndLookActive()
{
    QFETCH(QString, name);
    QFETCH(int, mode);

    openShot();
    auto *tool = editor->findChild<SimpleButton *>(name);
    QWidget *viewport = child<QGraphicsView>("graphicsView")->viewport();
    // All buttons of the window are collected, so the loops below also catch a tool that stays lit
    // next to the clicked one.
    const QList<SimpleButton *> tools = editor->findChildren<SimpleButton *>();

    // A button with a menu (blur: blur or pixelate) opens it on the press; a plain click still
    // toggles the tool.
    auto click = [&] {
        if (tool->menu())
            QVERIFY(clickMenuButton(tool));
        else
            QTest::mouseClick(tool, Qt::LeftButton, Qt::NoModifier, tool->rect().center());
    };
    click();
    QCOMPARE(int(scene()->mode()), mode);
    for (SimpleButton *other : tools)
        QCOMPARE(other->isActive(), other == tool);
    QCOMPARE(viewport->cursor().shape(), Qt::BitmapCursor);
    // The highlighter has a larger cursor than the other tools. Switching a tool off goes back to
    // 21 x 21, so the check at the end also shows that the highlighter's cursor does not stay
    // behind.
    QCOMPARE(viewport->cursor().pixmap().size(), mode == 1 ? QSize(27, 27) : QSize(21, 21));

    click();
    QCOMPARE(int(scene()->mode()), 0);
    for (SimpleButton *other : tools)
        QVERIFY(!other->isActive());
    QCOMPARE(viewport->cursor().pixmap().size(), QSize(21, 21));
}

void ImageEditorTest::choosingAColourRecolours()
{
    openShot();
    // Annotations as the scene draws them take the colour while selected.
    auto *item = new GraphicsRectItem(QRectF(50, 50, 40, 40));
    // Pen and brush start in colours other than the one chosen below, so an item that was not
    // recoloured would show up.
    item->setPen(QPen(Qt::black, 4));
    item->setBrush(Qt::blue);
    scene()->addItem(item);
    item->setSelected(true);
    SimpleButton *color = button("colorToolButton");

    chooseGridEntry(color, 9); // #E17500
    const QColor orange(0xE1, 0x75, 0x00);
    QCOMPARE(scene()->lineColor(), orange);
    QCOMPARE(scene()->fillColor(), orange);
    QCOMPARE(scene()->textColor(), orange);
    const QImage icon = color->icon().pixmap(16, 16).toImage();
    QCOMPARE(icon.size(), QSize(16, 16));
    // The icon is a swatch of the colour with a black border: (7, 7) lies inside it, and (0, 0) on
    // the border.
    QCOMPARE(icon.pixelColor(7, 7), orange);
    QCOMPARE(icon.pixelColor(0, 0), QColor(Qt::black));

    QCOMPARE(item->brush().color(), orange);
    QCOMPARE(item->pen().color(), orange);

    // A plain click on the button re-applies the colour to what is selected now.
    auto *second = new GraphicsRectItem(QRectF(150, 50, 40, 40));
    second->setPen(QPen(Qt::black, 4));
    second->setBrush(Qt::blue);
    scene()->addItem(second);
    // Leaves only the second item selected, so its new colour must come from the plain click and
    // not from the menu choice made earlier.
    scene()->clearSelection();
    second->setSelected(true);
    QVERIFY(clickMenuButton(color));
    QCOMPARE(second->brush().color(), orange);
    QCOMPARE(scene()->lineColor(), orange);
}

void ImageEditorTest::moreColoursPicksACustomColourAndKeepsIt()
{
    openShot();
    auto *item = new GraphicsRectItem(QRectF(50, 50, 40, 40));
    item->setPen(QPen(Qt::black, 4));
    item->setBrush(Qt::blue);
    scene()->addItem(item);
    item->setSelected(true);
    const QColor custom(0x12, 0x34, 0x56);

    QString title;
    whenModalDialog([&](QWidget *modal) {
        auto *dialog = qobject_cast<QColorDialog *>(modal);
        QVERIFY(dialog);
        title = dialog->windowTitle();
        dialog->setCurrentColor(custom);
        dialog->accept();
    });
    // "More colours..." is the first cell of the colour menu's last row.
    chooseGridEntry(button("colorToolButton"), 40);
    // The dialog is opened, not waited for: the colour follows its answer.
    QTRY_COMPARE(title, QStringLiteral("Choose a colour"));
    QCOMPARE(scene()->lineColor(), custom);
    QCOMPARE(item->brush().color(), custom);

    // The colour now has a cell of its own, also after a restart.
    auto *menu = qobject_cast<SimpleMenuEx *>(button("colorToolButton")->menu());
    // The entry stores the colour as a 24-bit number. The mask removes the alpha byte: 0xFF123456
    // becomes 0x123456. Cell 41 is the one right after "More colours...".
    QCOMPARE(menu->entryList().at(41)->data().toInt(), int(custom.rgb() & 0xFFFFFF));
    editor.reset();
    createEditor();
    // The old menu was destroyed with the old editor, so the pointer must be fetched again before
    // it is used.
    menu = qobject_cast<SimpleMenuEx *>(button("colorToolButton")->menu());
    QCOMPARE(menu->entryList().at(41)->data().toInt(), int(custom.rgb() & 0xFFFFFF));
    // Empty cells choose nothing.
    const QColor before = scene()->lineColor();
    menu->entryList().at(42)->trigger();
    QCOMPARE(scene()->lineColor(), before);
}

void ImageEditorTest::lineWidthRestylesTheSelectionAndNewShapes()
{
    openShot();
    auto *item = new GraphicsRectItem(QRectF(50, 50, 40, 40));
    item->setPen(QPen(Qt::black, 4));
    scene()->addItem(item);
    // Closes the undo step that adds the item. Without it, the single Ctrl+Z below could take back
    // the item together with the width.
    scene()->commitChange();
    item->setSelected(true);
    SimpleButton *width = button("widthToolButton");
    QVERIFY(width && width->menu());
    QAction *eight = nullptr;
    const QList<QAction *> entries = width->menu()->actions();
    for (QAction *entry : entries) {
        // Found by the width it stores and not by its position, so entries may be added or moved
        // without breaking the test.
        if (entry->data().toInt() == 8)
            eight = entry;
    }
    QVERIFY(eight);
    chooseFromMenu(width, [&] {
        return width->menu()->mapToGlobal(width->menu()->actionGeometry(eight).center());
    });
    QCOMPARE(scene()->penWidth(), 8);
    QCOMPARE(item->pen().widthF(), 8.0);
    // One step back restores the old width.
    QTest::keyClick(child<QGraphicsView>("graphicsView"), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(item->pen().widthF(), 4.0);

    // Remembered for the next start.
    editor.reset();
    createEditor();
    // The undo gave the item its old pen but did not change the width chosen for new shapes, so
    // the next editor starts with 8.
    QCOMPARE(scene()->penWidth(), 8);
}

// A press, a drag in small steps and a release on the view, in image coordinates.
void ImageEditorTest::dragOnView(const QPoint &from, const QPoint &to)
{
    auto *view = child<QGraphicsView>("graphicsView");
    QWidget *viewport = view->viewport();
    // Tests give positions on the image, while mouse events need viewport positions. The view's
    // own mapping takes care of scrolling and centring.
    const QPoint a = view->mapFromScene(from);
    const QPoint b = view->mapFromScene(to);
    auto send = [viewport](QEvent::Type type, const QPoint &pos, Qt::MouseButtons buttons) {
        QMouseEvent event(type, pos, viewport->mapToGlobal(pos), Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(viewport, &event);
    };
    send(QEvent::MouseButtonPress, a, Qt::LeftButton);
    // Multiplying before dividing avoids rounding errors that add up, and step 10 lands exactly on
    // b. For a move of (200, 150) the first step is (20, 15).
    for (int i = 1; i <= 10; ++i)
        send(QEvent::MouseMove, a + (b - a) * i / 10, Qt::LeftButton);
    // The buttons argument is the state after the event, so the release reports that no button is
    // held.
    send(QEvent::MouseButtonRelease, b, Qt::NoButton);
}

void ImageEditorTest::exportDropsAPendingCropButKeepsAnAppliedOne_data()
{
    QTest::addColumn<bool>("apply");
    QTest::addColumn<QSize>("resultSize");
    QTest::newRow("crop not applied is dropped") << false << QSize(480, 320);
    // The size follows from the drag in the test, from (100, 100) to (300, 250), which gives 200 x
    // 150.
    QTest::newRow("crop applied by double click is kept") << true << QSize(200, 150);
}

void ImageEditorTest::exportDropsAPendingCropButKeepsAnAppliedOne()
{
    QFETCH(bool, apply);
    QFETCH(QSize, resultSize);

    openShot();
    SimpleButton *crop = button("cropToolButton");
    QTest::mouseClick(crop, Qt::LeftButton, Qt::NoModifier, crop->rect().center());
    QCOMPARE(int(scene()->mode()), 13);
    QVERIFY(crop->isActive());
    dragOnView(QPoint(100, 100), QPoint(300, 250));
    QVERIFY(scene()->isCropPending());
    // Finishing the drag already switches the tool off, while the crop area stays pending. A
    // pending crop can therefore not be recognised by the scene's mode.
    QCOMPARE(int(scene()->mode()), 0);
    if (apply) {
        auto *view = child<QGraphicsView>("graphicsView");
        // The double click lands at the centre of the crop area, (100 + 300) / 2 = 200 and (100 +
        // 250) / 2 = 175, and applies the crop.
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                           view->mapFromScene(QPoint(200, 175)));
        QVERIFY(!scene()->isCropPending());
    }

    chooseSaveEntry(3);
    QCOMPARE(exports.size(), 1);
    const QImage rendered = exports.first().pixmap.toImage();
    QCOMPARE(rendered.size(), resultSize);
    // No crop shading anywhere.
    QCOMPARE(rendered.pixelColor(5, 5), imageColor);
    // Checks near the far corner as well, since shading lies outside the crop area. The point is
    // (475, 315) for the full image and (195, 145) for the cropped one.
    QCOMPARE(rendered.pixelColor(resultSize.width() - 5, resultSize.height() - 5), imageColor);
    QVERIFY(!scene()->isCropPending());
}

void ImageEditorTest::singleSelectedItemComesToTheFront()
{
    openShot();
    QGraphicsRectItem *lower = scene()->addRect(QRectF(10, 10, 50, 50));
    QGraphicsRectItem *upper = scene()->addRect(QRectF(30, 30, 50, 50));
    lower->setFlag(QGraphicsItem::ItemIsSelectable);
    upper->setFlag(QGraphicsItem::ItemIsSelectable);
    // The items overlap and start with a clear order, 1 below 2. Selecting the lower one alone
    // must lift it above the other.
    lower->setZValue(1);
    upper->setZValue(2);

    lower->setSelected(true);
    QVERIFY(lower->zValue() > upper->zValue());
}

void ImageEditorTest::renamingChangesTheFileNameOfSaves_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("fileName");
    QTest::newRow("new base name keeps the suffix") << "x"
                                                    << "x.png";
    QTest::newRow("empty name keeps the old one") << ""
                                                  << "shot.png";
    QTest::newRow("slash cannot lead into a folder") << "a/b"
                                                     << "a_b.png";
}

void ImageEditorTest::renamingChangesTheFileNameOfSaves()
{
    QFETCH(QString, typed);
    QFETCH(QString, fileName);

    openShot();
    auto *field = child<EditableLabel>("imageNameLineEdit");
    QCOMPARE(field->text(), QStringLiteral("shot"));
    // The field is read-only until it is double-clicked, which also selects the whole name.
    QTest::mouseDClick(field, Qt::LeftButton, Qt::NoModifier, QPoint(10, field->height() / 2));
    QVERIFY(!field->isReadOnly());
    QCOMPARE(field->selectedText(), QStringLiteral("shot"));
    // Deletes the selected name first. In the row with the empty name keyClicks() then sends
    // nothing, and Return confirms a field that really is empty.
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClicks(field, typed);
    QTest::keyClick(field, Qt::Key_Return);
    QVERIFY(field->isReadOnly());

    // Only the base name changes: folder and suffix come from the opened path, so "x" becomes
    // "shots/x.png". The slash in "a/b" turns into an underscore, which keeps the file in the same
    // folder.
    QCOMPARE(editor->imageFileName(), home.filePath("shots/") + fileName);
    chooseSaveEntry(1);
    QCOMPARE(exports.size(), 1);
    QCOMPARE(exports.first().fileName, desktop + "/" + fileName);
}

void ImageEditorTest::closingAnUnexportedImageAsks_data()
{
    QTest::addColumn<QString>("answer"); // a key or a button text
    QTest::addColumn<bool>("closes");
    QTest::addColumn<int>("saves");
    QTest::newRow("Enter saves and closes") << "Return" << true << 1;
    // Escape counts as saving, not as cancelling; only "Continue editing" keeps the window open.
    QTest::newRow("Escape saves and closes") << "Escape" << true << 1;
    QTest::newRow("Save and Close") << "Save and Close" << true << 1;
    QTest::newRow("Force Close drops the image") << "Force Close" << true << 0;
    QTest::newRow("Continue editing keeps the window") << "Continue editing" << false << 0;
}

void ImageEditorTest::closingAnUnexportedImageAsks()
{
    QFETCH(QString, answer);
    QFETCH(bool, closes);
    QFETCH(int, saves);

    openShot();
    QString title;
    QString text;
    QString informative;
    QStringList buttons;
    whenModalDialog([&](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        QVERIFY(box);
        title = box->windowTitle();
        text = box->text();
        informative = box->informativeText();
        for (QAbstractButton *b : box->buttons())
            buttons.append(b->text());
        if (answer == "Return")
            QTest::keyClick(box, Qt::Key_Return);
        else if (answer == "Escape")
            QTest::keyClick(box, Qt::Key_Escape);
        else
            for (QAbstractButton *b : box->buttons())
                if (b->text() == answer)
                    b->click();
    });
    // Created before close(), so that the answer cannot be missed.
    QSignalSpy answered(editor.get(), &ImageEditor::closeAnswered);
    // The question is opened, not waited for: the window stays until it is answered.
    QVERIFY(!editor->close());
    QTRY_COMPARE(answered.size(), 1);
    const bool closed = answered.first().first().toBool();

    QCOMPARE(title, QStringLiteral("Snapvale 1.0.42"));
    QCOMPARE(text, QStringLiteral("About to Close"));
    QCOMPARE(informative, QStringLiteral("The image you are editing is not saved. Force close?"));
    // The style decides the order of the buttons in a message box, so the texts are sorted before
    // they are compared.
    buttons.sort();
    QCOMPARE(buttons, QStringList({"Continue editing", "Force Close", "Save and Close"}));
    QCOMPARE(closed, closes);
    QCOMPARE(editor->isVisible(), !closes);
    QCOMPARE(exports.size(), saves);
    // Saving from the question uses the current save mode, which is upload after init().
    if (saves)
        QCOMPARE(exports.first().kind, QStringLiteral("upload"));
    // The image is dropped exactly when the window closes; with "Continue editing" it must still
    // be there.
    QCOMPARE(scene()->backgroundImage().isNull(), closes);
}

void ImageEditorTest::closingAfterAnExportDoesNotAsk()
{
    openShot();
    chooseSaveEntry(3);
    QCOMPARE(exports.size(), 1);
    bool asked = false;
    // Answers a dialog that should not appear, so that a failure ends in a clear check and not in
    // a dialog left open.
    QPointer<QTimer> watcher = whenModalDialog([&](QWidget *modal) {
        asked = true;
        qobject_cast<QDialog *>(modal)->reject();
    });
    QVERIFY(editor->close());
    QVERIFY(!asked);
    // This watcher has not fired and would otherwise answer the dialog of the second half with its
    // own handler.
    delete watcher;

    // A new image must be exported again before the window closes without asking.
    openShot();
    // Opening an image clears the earlier result, and that makes the editor ask again.
    QVERIFY(editor->result().isNull());
    whenModalDialog([&](QWidget *modal) {
        asked = true;
        for (QAbstractButton *b : qobject_cast<QMessageBox *>(modal)->buttons())
            if (b->text() == "Force Close")
                b->click();
    });
    QSignalSpy answered(editor.get(), &ImageEditor::closeAnswered);
    QVERIFY(!editor->close());
    QTRY_COMPARE(answered.size(), 1);
    QVERIFY(answered.first().first().toBool());
    QVERIFY(!editor->isVisible());
    QVERIFY(asked);
}

void ImageEditorTest::closingWithoutImageDoesNotAsk()
{
    editor->show();
    QVERIFY(QTest::qWaitForWindowExposed(editor.get()));
    bool asked = false;
    QPointer<QTimer> watcher = whenModalDialog([&](QWidget *modal) {
        asked = true;
        qobject_cast<QDialog *>(modal)->reject();
    });
    QVERIFY(editor->close());
    QVERIFY(!asked);
    delete watcher;
    QVERIFY(exports.isEmpty());
}

void ImageEditorTest::settingsSurviveARestart()
{
    openShot();
    chooseSaveEntry(1);
    chooseGridEntry(button("colorToolButton"), 9);
    chooseGridEntry(button("shapeToolButton"), 5); // "I Can Has" stamp
    // Destroys the editor before the settings are read, so the values below are what a finished
    // session leaves behind.
    editor.reset();

    QSettings settings;
    QCOMPARE(settings.value("imageeditor/saveMode").toInt(), 1);
    QCOMPARE(settings.value("imageeditor/shape").toInt(), 5);
    QCOMPARE(settings.value("imageeditor/color").toInt(), 0xE17500);
    // No folder was chosen in this test; the stored value is the desktop, which is the starting
    // folder.
    QCOMPARE(settings.value("imageeditor/directory").toString(), desktop);

    createEditor();
    QCOMPARE(editor->currentSaveMode(), 1);
    const QList<QAction *> saves = button("saveToolButton")->menu()->actions();
    QVERIFY(!saves.at(1)->icon().isNull());
    QVERIFY(saves.at(0)->icon().isNull());
    QCOMPARE(scene()->lineColor(), QColor(0xE1, 0x75, 0x00));
    QCOMPARE(scene()->fillColor(), QColor(0xE1, 0x75, 0x00));
    SimpleButton *shape = button("shapeToolButton");
    QCOMPARE(shape->toolTip(), QStringLiteral("Draw 'I Can Has...' image (S)"));
    // The shape is remembered but its tool is not switched on. The first click on the button then
    // starts the stamp mode.
    QCOMPARE(int(scene()->mode()), 0);
    QVERIFY(!shape->isActive());

    openShot();
    QVERIFY(clickMenuButton(shape));
    QCOMPARE(int(scene()->mode()), 12);
}

void ImageEditorTest::unknownStoredValuesAreIgnored()
{
    editor.reset();
    {
        QSettings settings;
        // There are five save modes, 0 to 4, and nine shapes, 0 to 8, so 7 and 9 are out of range
        // and both fall back to 0. Any 24-bit number is a valid colour, so that one is kept.
        settings.setValue("imageeditor/saveMode", 7);
        settings.setValue("imageeditor/shape", 9);
        settings.setValue("imageeditor/color", 0x123456);
        settings.setValue("imageeditor/directory", home.filePath("kept"));
    }
    createEditor();
    QCOMPARE(editor->currentSaveMode(), 0);
    // The button still shows the first shape, the one its click selects.
    QCOMPARE(button("shapeToolButton")->toolTip(), QStringLiteral("Draw Outlined Circle (S)"));
    QVERIFY(!button("shapeToolButton")->icon().isNull());
    QCOMPARE(scene()->lineColor(), QColor(0x12, 0x34, 0x56));
    editor.reset();
    // The folder was not created, yet its path is left alone. The invalid shape has been replaced
    // in the store by the 0 that the editor really used.
    QCOMPARE(QSettings().value("imageeditor/directory").toString(), home.filePath("kept"));
    QCOMPARE(QSettings().value("imageeditor/shape").toInt(), 0);
}

void ImageEditorTest::windowEndsNearThePointer()
{
    openShot();
    QVERIFY(!editor->isMaximized());
    // Image plus the view's border below the 32-pixel toolbar, plus half the decoration; never
    // narrower than the whole toolbar.
    const int decorationX = (editor->frameGeometry().width() - editor->width()) / 2;
    const int decorationY = (editor->frameGeometry().height() - editor->height()) / 2;
    const int width = qMax(488, editor->minimumWidth());
    // A range and not one value, because the decoration depends on the window manager. The extra 1
    // allows for halving an odd decoration width.
    QVERIFY2(editor->width() >= width && editor->width() <= width + decorationX + 1,
             qPrintable(QString::number(editor->width())));
    QVERIFY2(editor->height() >= 360 && editor->height() <= 360 + decorationY + 1,
             qPrintable(QString::number(editor->height())));
    // Opened with the pointer at (1000, 800): the bottom-right corner is near it.
    const QRect frame = editor->frameGeometry();
    // For a window 488 wide and 360 high the expected corner is 1000 - 488 + 8 = 520 and 800 - 360
    // + 8 = 448. Twice the half decoration plus 8 is allowed as a deviation.
    QVERIFY2(qAbs(frame.left() - (1000 - editor->width() + 8)) <= decorationX * 2 + 8,
             qPrintable(QString("%1,%2").arg(frame.left()).arg(frame.top())));
    QVERIFY(qAbs(frame.top() - (800 - editor->height() + 8)) <= decorationY * 2 + 8);
}

void ImageEditorTest::imageLargerThanTheDesktopOpensMaximised()
{
    // The virtual geometry spans all screens together, so an image 100 pixels wider cannot fit,
    // however many screens there are.
    const QRect desktopRect = QGuiApplication::primaryScreen()->virtualGeometry();
    QPixmap big(desktopRect.width() + 100, 300);
    big.fill(Qt::darkGreen);
    editor->clearImage();
    editor->openImage(big, home.filePath("big.png"));
    editor->show();
    // Waited for because the window manager maximises the window some time after show().
    QTRY_VERIFY(editor->isMaximized());
    // The scene keeps the full image size; the image is not scaled down to the window.
    QCOMPARE(scene()->sceneRect().size(), QSizeF(big.size()));
}

// Creates the QApplication and runs the private slots as tests. The generated moc file is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(ImageEditorTest)
#include "tst_ImageEditor.moc"
