// SPDX-License-Identifier: GPL-3.0-or-later
#include "ImageEditor.h"
#include "ImageEditorScene.h"
#include "PlainMessageBox.h"
#include "SceneHistory.h"
#include "SimpleButton.h"
#include "SimpleMenu.h"
#include "SimpleMenuEx.h"
#include "ToolIcons.h"
#include "ViewZoom.h"
#include "ui_ImageEditor.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QColorDialog>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGraphicsItem>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>
#include <QUndoStack>

#include <algorithm>
#include <iterator>

namespace {

// Scene modes the window switches to; the numbers are the scene's Mode values.
enum : int
{
    // These numbers are cast to the scene's Mode, so they must stay equal to it. The values 3 to 7
    // appear only as data in the shape table below, and onModeChanged treats the whole range from
    // 2 to 8 as shapes.
    SelectMode = 0,
    HighlightMode = 1,
    OutlinedSquareMode = 2,
    LineMode = 8,
    ArrowMode = 9,
    TextMode = 10,
    BlurMode = 11,
    StampMode = 12,
    CropMode = 13,
    PixelateMode = 14,
    StepMode = 15,
    PenMode = 16,
};

// Shape entries whose data is not a scene mode but a stamp picture.
constexpr int IcanhasStamp = 1001;
// Both stamp numbers lie outside the mode values, so selectShapeAction can tell a stamp from a
// mode although they share one integer field.
constexpr int MustacheStamp = 1002;

// loadSettings and saveSettings share these keys. Renaming one makes the value stored under the
// old name unreachable, and the default is used instead.
const char *const saveModeKey = "imageeditor/saveMode";
const char *const shapeKey = "imageeditor/shape";
const char *const colorKey = "imageeditor/color";
const char *const directoryKey = "imageeditor/directory";
const char *const penWidthKey = "imageeditor/penWidth";
const char *const customColorsKey = "imageeditor/customColors";

// The width menu gets one entry for each of these, and loadSettings ignores a stored width that is
// not in the list.
const int lineWidths[] = {2, 4, 6, 8, 12};
// Cells of the colour menu's last row after "More colours...": the custom colours chosen last.
constexpr int CustomColorSlots = 7;

// A tool's tooltip with the key that picks it, as "Text tool (T)".
QString withKey(const QString &text, const QKeySequence &key)
{
    return QStringLiteral("%1 (%2)").arg(text, key.toString(QKeySequence::NativeText));
}

// Five rows of eight, dark to light.
const QRgb colors[40] = {
    0x000000, 0x853D00, 0x333200, 0x193000, 0x143366, 0x000C80, 0x2D379A, 0x323232,
    0x6D1B00, 0xE17500, 0x817F00, 0x497B00, 0x467D80, 0x0025FF, 0x646799, 0x808080,
    0xDB4102, 0xE89F00, 0xACC800, 0x619565, 0x7BC7CC, 0x3A6AFF, 0x6B2181, 0x999999,
    0xD84CFF, 0xF3CE00, 0xFFFD00, 0x97F700, 0x92F9FF, 0x71C8FF, 0x853F66, 0xC0C0C0,
    0xE7A2CD, 0xF2CE98, 0xFFFD97, 0xDEFCCB, 0xDCFDFF, 0xA8CBFF, 0xBD9FFF, 0xFFFFFF,
};

// A row of the shape menu. The tooltip is kept untranslated here and passed through tr() when the
// menu is built; data holds either a scene mode or one of the stamp numbers above.
struct ShapeEntry
{
    const char *icon;
    const char *toolTip;
    int data;
};

// The position in this table is what saveSettings stores for the current shape, so reordering the
// rows changes which shape an existing setting brings back.
const ShapeEntry shapes[9] = {
    {":/res/16x16_circle_outline.png", QT_TRANSLATE_NOOP("ImageEditor", "Draw Outlined Circle"), 4},
    {":/res/16x16_circle_filled.png", QT_TRANSLATE_NOOP("ImageEditor", "Draw Circle"), 5},
    {":/res/16x16_line.png", QT_TRANSLATE_NOOP("ImageEditor", "Draw Line"), 8},
    {":/res/16x16_square_outline.png", QT_TRANSLATE_NOOP("ImageEditor", "Draw Outlined Square"), 2},
    {":/res/16x16_square_filled.png", QT_TRANSLATE_NOOP("ImageEditor", "Draw Square"), 3},
    {":/res/16x16_icanhas.png", QT_TRANSLATE_NOOP("ImageEditor", "Draw 'I Can Has...' image"),
     IcanhasStamp},
    {":/res/16x16_star_outline.png", QT_TRANSLATE_NOOP("ImageEditor", "Draw Outlined Star"), 7},
    {":/res/16x16_star_filled.png", QT_TRANSLATE_NOOP("ImageEditor", "Draw Star"), 6},
    {":/res/16x16_mustache.png", QT_TRANSLATE_NOOP("ImageEditor", "Draw 'Mustache'"),
     MustacheStamp},
};

// Packs the colour as 0xRRGGBB and drops its alpha. For red 133, green 61 and blue 0 the result is
// 8716288 + 15616 + 0 = 8731904, which is 0x853D00.
int packColor(const QColor &color)
{
    return color.red() * 65536 + color.green() * 256 + color.blue();
}

// The reverse of packColor. Bits above the lowest three bytes are ignored and the result is
// opaque, so an odd stored number still gives a usable colour.
QColor unpackColor(int rgb)
{
    return QColor(qRed(QRgb(rgb)), qGreen(QRgb(rgb)), qBlue(QRgb(rgb)));
}

// Colour swatches are 16 x 16, large enough to tell colours apart and to hit; the one on the
// colour button is framed.
constexpr int SwatchSize = 16;

QPixmap swatch(const QColor &color, bool selected)
{
    QPixmap pixmap(SwatchSize, SwatchSize);
    pixmap.fill(color);
    if (selected) {
        QPainter painter(&pixmap);
        painter.setPen(Qt::black);
        // A one-pixel outline covers a pixel more than the rectangle's width and height, so 15 is
        // used to keep the frame inside the 16 pixels.
        painter.drawRect(QRect(0, 0, SwatchSize - 1, SwatchSize - 1));
    }
    return pixmap;
}

// Converts the plain integer modes used in this window to the scene's type. The cast checks
// nothing, so callers must pass a real mode number and not a stamp number.
void setSceneMode(ImageEditorScene *scene, int mode)
{
    scene->setMode(static_cast<ImageEditorScene::Mode>(mode));
}

} // namespace

// The order of these steps matters. The scene comes first because the tool buttons read its pen
// width and undo stack, the buttons come before the width menu that is attached to one of them,
// and the menus come before loadSettings, which triggers a shape action and fills the custom
// colour cells.
ImageEditor::ImageEditor(QWidget *parent) : QWidget(parent), ui(new Ui::ImageEditor)
{
    ui->setupUi(this);
    setWindowIcon(QIcon(QStringLiteral(":/res/icon.png")));
    pointCursor = QCursor(QPixmap(QStringLiteral(":/res/point_selector.png")));
    ui->graphicsView->viewport()->setCursor(pointCursor);

    scene = new ImageEditorScene(this);
    scene->setBackgroundBrush(QBrush(QColor(38, 38, 38), Qt::SolidPattern));
    connect(scene, &QGraphicsScene::selectionChanged, this, &ImageEditor::onSelectionChanged);
    connect(scene, &ImageEditorScene::modeChanged, this, &ImageEditor::onModeChanged);
    connect(scene, &ImageEditorScene::newItemCreated, this, &ImageEditor::onNewItemCreated);

    addToolButtons();
    createColorMenu();
    createShapeMenu();
    createRedactionMenu();
    createWidthMenu();
    // Setting a default action replaces the button's icon and tooltip with the action's. This is
    // done before loadSettings, which puts the current colour and shape on the buttons.
    ui->colorToolButton->setMenu(colorMenu);
    ui->colorToolButton->setDefaultAction(ui->colorAction);
    ui->shapeToolButton->setMenu(shapeMenu);
    ui->shapeToolButton->setDefaultAction(ui->actionShapeButton);

    loadSettings();
    // Restoring the stored shape can switch the scene into that drawing mode, so the window is put
    // back into select mode afterwards.
    setSceneMode(scene, SelectMode);
    if (directory.isEmpty())
        directory = desktopFolder();

    // Built after loadSettings, because the menu marks the entry of the restored save mode while
    // it is being created.
    createSaveMenu();
    // A default action lends the button its own tooltip; the form's tooltip names the save
    // destination and stays.
    const QString saveToolTip = ui->saveToolButton->toolTip();
    ui->saveToolButton->setMenu(saveMenu);
    ui->saveToolButton->setDefaultAction(ui->actionSave);
    ui->saveToolButton->setToolTip(saveToolTip);
    ui->graphicsView->setScene(scene);
    zoom = new ViewZoom(ui->graphicsView);
    // The box takes the current factor before its own signal is connected, so this first value
    // does not change the zoom.
    zoomBox->setValue(qRound(zoom->factor() * 100));
    connect(zoom, &ViewZoom::factorChanged, this, [this](qreal factor) {
        // Without the blocker the rounded percentage would come back as a new factor: 0.333 would
        // show as 33 and then set the zoom to 0.33.
        const QSignalBlocker quiet(zoomBox);
        zoomBox->setValue(qRound(factor * 100));
    });
    connect(zoomBox, QOverload<int>::of(&QSpinBox::valueChanged), this,
            [this](int percent) { zoom->setFactor(percent / 100.0); });
    addShortcuts();
    updateMinimumSize();
}

// Settings are written first, while the scene and the actions they are read from still exist. The
// button lets go of the save menu before the menu is deleted, and the menu goes before the style
// it uses.
ImageEditor::~ImageEditor()
{
    ui->graphicsView->viewport()->setCursor(Qt::ArrowCursor);
    saveSettings();
    ui->saveToolButton->setMenu(nullptr);
    delete saveMenu;
    delete menuStyle;
    delete ui;
}

void ImageEditor::createColorMenu()
{
    colorMenu = new SimpleMenuEx(ui->colorToolButton, this);
    for (QRgb rgb : colors) {
        QAction *action = colorMenu->addAction(QIcon(swatch(QColor(rgb), false)), QString(), this,
                                               SLOT(onSetColor()));
        // Black is stored as 0, which is still a valid QVariant. onSetColor relies on that to tell
        // black from an empty custom cell, which has no data.
        action->setData(int(rgb));
    }
    QAction *more =
        colorMenu->addAction(ToolIcons::moreColors(), QString(), this, SLOT(onMoreColors()));
    more->setToolTip(tr("More colours..."));
    // These cells start empty and are filled by updateCustomColorEntries. Forty swatches, the
    // entry for more colours and seven slots make 48 cells, six full rows of eight.
    for (int i = 0; i < CustomColorSlots; ++i)
        customColorActions.append(
            colorMenu->addAction(QIcon(), QString(), this, SLOT(onSetColor())));
    colorMenu->setColumnCount(8);
    colorMenu->setCellSize(SwatchSize + 4, SwatchSize + 4);
}

void ImageEditor::createShapeMenu()
{
    shapeMenu = new SimpleMenuEx(ui->shapeToolButton, this);
    for (const ShapeEntry &shape : shapes) {
        QAction *action = shapeMenu->addAction(QIcon(QString::fromLatin1(shape.icon)), QString(),
                                               this, SLOT(onSetShapeMenu()));
        action->setToolTip(tr(shape.toolTip));
        action->setData(shape.data);
        shapeActions.append(action);
    }
    // The outlined circle, first in the table, is the current shape until loadSettings finds a
    // stored one.
    currentShapeAction = shapeActions.first();
    shapeMenu->setCellSize(22, 22);
    shapeMenu->setColumnCount(3);
}

void ImageEditor::createSaveMenu()
{
    // The entries are appended in the order of the save mode values, because a mode is used
    // directly as an index into saveActions, both for the tooltips below and in updateCheckmarks.
    saveMenu = new SimpleMenu(ui->saveToolButton, this);
    saveActions.append(
        saveMenu->addAction(QIcon(), tr("Save to Nimbo"), this, SLOT(onSaveToNimbo())));
    saveActions.append(
        saveMenu->addAction(QIcon(), tr("Save to desktop"), this, SLOT(onSaveToDesktop())));
    saveActions.append(saveMenu->addAction(QIcon(), tr("Select folder to save to"), this,
                                           SLOT(onSaveToDirectory())));
    saveActions.append(
        saveMenu->addAction(QIcon(), tr("Copy to clipboard"), this, SLOT(onSaveToClipboard())));
    saveActions.append(
        saveMenu->addAction(QIcon(), tr("Save to file..."), this, SLOT(onSaveToFile())));
    saveActions[SaveToNimbo]->setToolTip(ui->saveToolButton->toolTip());
    saveActions[SaveToDesktop]->setToolTip(tr("Save image to desktop"));
    saveActions[SaveToDirectory]->setToolTip(tr("Save image to selected folder"));
    saveActions[SaveToClipboard]->setToolTip(tr("Copy to clipboard"));
    saveActions[SaveToFile]->setToolTip(tr("Save image to a file you choose"));
    saveMenu->setToolTipsVisible(true);

    checkmarkIcon = QIcon(QStringLiteral(":/res/checkmark.png"));
    updateCheckmarks();

    // The save menu keeps the toolbar's dark look whatever the desktop's style is.
    menuStyle = QStyleFactory::create(QStringLiteral("Fusion"));
    // A widget does not take ownership of a style set on it, so the pointer is kept and deleted in
    // the destructor, after the menu.
    if (menuStyle)
        saveMenu->setStyle(menuStyle);
    QPalette palette = saveMenu->palette();
    // The colours are set for each group, since otherwise an inactive or disabled menu would fall
    // back to the colours of the surrounding palette.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Window, Qt::black);
        palette.setColor(group, QPalette::WindowText, Qt::white);
    }
    saveMenu->setPalette(palette);
    QFont font = ui->saveToolButton->font();
    font.setBold(false);
    saveMenu->setFont(font);
}

void ImageEditor::loadSettings()
{
    QSettings settings;
    // An unknown save mode would make every save, including "Save and Close", do nothing.
    const int mode = settings.value(QLatin1String(saveModeKey), saveMode).toInt();
    if (mode >= SaveToNimbo && mode <= SaveToFile)
        saveMode = mode;
    const int shape = settings.value(QLatin1String(shapeKey), 0).toInt();
    // The action is triggered rather than its slot called, because onSetShapeMenu finds the chosen
    // entry through sender(). An index outside the list, as after rows were removed from the
    // table, takes the other branch.
    if (shape >= 0 && shape < shapeActions.size())
        shapeActions.at(shape)->activate(QAction::Trigger);
    else
        selectShapeAction(currentShapeAction); // the button still shows what its click selects
    // A colour is three bytes; text that is no number keeps the current colour.
    bool colorOk = false;
    // A missing entry also leaves colorOk false, so a first start keeps the scene's own colour.
    const int packed = settings.value(QLatin1String(colorKey)).toInt(&colorOk);
    const QColor color = colorOk ? unpackColor(packed) : scene->lineColor();
    scene->setLineColor(color);
    scene->setFillColor(color);
    scene->setTextColor(color);
    directory = settings.value(QLatin1String(directoryKey)).toString();
    const int width = settings.value(QLatin1String(penWidthKey), scene->penWidth()).toInt();
    // A width that the menu does not offer is ignored and the scene keeps the one it has.
    if (std::find(std::begin(lineWidths), std::end(lineWidths), width) != std::end(lineWidths))
        scene->setPenWidth(width);
    const QStringList custom = settings.value(QLatin1String(customColorsKey)).toStringList();
    // Names that do not parse as a colour are skipped without using up a slot. The stored order is
    // kept, with the latest choice first.
    for (const QString &name : custom) {
        if (customColors.size() >= CustomColorSlots)
            break; // a list stored by someone else may be any length
        const QColor c(name);
        if (c.isValid())
            customColors.append(c);
    }
    updateCustomColorEntries();
    updateColorIcon();
}

// Writes back what loadSettings reads, in the same formats: the shape as an index, the colour as a
// packed integer and the custom colours as names such as #853d00.
void ImageEditor::saveSettings() const
{
    QSettings settings;
    // The stand-alone editor's stand-in for uploading is not the tray program's choice.
    settings.setValue(QLatin1String(saveModeKey),
                      nimboReplaced && saveMode == SaveToFile ? int(SaveToNimbo) : saveMode);
    // An action that is not in the list gives -1, and then the previously stored shape is left
    // alone.
    const int shape = int(shapeActions.indexOf(currentShapeAction));
    if (shape >= 0)
        settings.setValue(QLatin1String(shapeKey), shape);
    settings.setValue(QLatin1String(colorKey), packColor(scene->lineColor()));
    settings.setValue(QLatin1String(directoryKey), directory);
    settings.setValue(QLatin1String(penWidthKey), scene->penWidth());
    QStringList custom;
    for (const QColor &c : customColors)
        custom.append(c.name());
    settings.setValue(QLatin1String(customColorsKey), custom);
}

QString ImageEditor::desktopFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}

QString ImageEditor::picturesFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
}

void ImageEditor::openImage(QPixmap &pixmap, const QString &name)
{
    // Drops the result of the previous picture. closeEvent takes a kept result as a sign that
    // nothing needs asking, which must not carry over to the new image.
    resultPixmap = QPixmap();
    // The name first: the window's smallest width depends on it.
    setImageName(name);
    placeWindow(pixmap.size());
    scene->setImage(pixmap);
    // Larger than the view: fitted, and kept fitted while the window settles.
    zoom->fit();
    ui->graphicsView->setFocus(Qt::OtherFocusReason);
}

// Sizes the window for the image and shows it, either maximised or near the pointer. It must run
// after setImageName, because the minimum width computed there enters the outer size used here.
void ImageEditor::placeWindow(const QSize &imageSize)
{
    // Room for the image inside the view's 4-pixel border, below the toolbar.
    const int w = imageSize.width() + 8 + (frameGeometry().width() - width()) / 2;
    const int h = ui->toolbarWidget->height() + 8 + imageSize.height() +
                  (frameGeometry().height() - height()) / 2;

    // The window opens on the screen that holds the pointer, wholly inside the part of it
    // that panels leave free. Before the window was first shown its decoration is unknown;
    // a common title bar and border are assumed.
    QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect avail = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    QMargins decoration(frameGeometry().left() - geometry().left(),
                        geometry().top() - frameGeometry().top(),
                        frameGeometry().right() - geometry().right(),
                        frameGeometry().bottom() - geometry().bottom());
    decoration = QMargins(qAbs(decoration.left()), qAbs(decoration.top()), qAbs(decoration.right()),
                          qAbs(decoration.bottom()));
    // All four margins are zero when frame and client area coincide, as before the first showing;
    // the assumed values then stand in for the decoration.
    if (decoration.isNull())
        decoration = QMargins(4, 30, 4, 4);
    const QSize outer(qMax(w, minimumWidth()) + decoration.left() + decoration.right(),
                      qMax(h, minimumHeight()) + decoration.top() + decoration.bottom());

    resize(100, 100);
    hide();
    // The outer size, decoration included, is compared. Being too large in one direction is enough
    // to maximise the window.
    if (avail.width() < outer.width() || avail.height() < outer.height()) {
        // Maximised on the pointer's screen, the picture fitted into it. Moved there only when
        // it is elsewhere: a window manager may take a late move as the end of maximising.
        if (!avail.contains(frameGeometry().center()))
            move(avail.topLeft());
        showMaximized();
        // A window manager that handles the hide above only after the new map forgets the
        // maximised state with the withdrawn window (it must drop that property on
        // withdrawal); the request is made again once the window is back.
        for (int delay : {250, 750}) {
            // The editor is the timer's context object, so a pending call is dropped if the editor
            // is destroyed first. The conditions leave alone a window that has meanwhile been
            // hidden, minimised or made full screen.
            QTimer::singleShot(delay, this, [this] {
                if (isVisible() && !isMaximized() && !isMinimized() && !isFullScreen())
                    showMaximized();
            });
        }
        return;
    }
    // The window's bottom-right corner lands near the pointer, and no part of the window,
    // title bar included, leaves the screen.
    QPoint pos = QCursor::pos() - QPoint(w, h);
    // On a 1920 wide free area with w 808 and an outer width of 816, a pointer at x 500 gives
    // -308, raised to 0 and then 8. A pointer at 1900 gives 1092 and then 1100, still below the
    // limit of 1104 applied next.
    pos.setX(qMax(0, pos.x()) + 8);
    pos.setY(qMax(0, pos.y()) + 8);
    // The upper limit cannot fall below the lower one, because a window larger than the free area
    // has already returned above.
    pos.setX(qBound(avail.left(), pos.x(), avail.right() + 1 - outer.width()));
    pos.setY(qBound(avail.top(), pos.y(), avail.bottom() + 1 - outer.height()));
    showNormal();
    resize(w, h);
    move(pos);
}

// Hides or shows the upload entry. If uploading was the current mode and is not available, saving
// to a file takes its place, and nimboReplaced records that so that saveSettings does not store
// the substitute as the user's choice.
void ImageEditor::setUploadAvailable(bool available)
{
    uploadAvailable = available;
    if (saveActions.size() > SaveToNimbo)
        saveActions.at(SaveToNimbo)->setVisible(available);
    if (!available && saveMode == SaveToNimbo) {
        nimboReplaced = true;
        saveMode = SaveToFile;
        updateCheckmarks();
    }
}

void ImageEditor::clearImage()
{
    imageName = QString();
    scene->setImage(QPixmap());
}

void ImageEditor::setImageName(const QString &name)
{
    imageName = name;
    // The field shows the name without folder and last suffix, so /tmp/shot.v2.png appears as
    // shot.v2, while imageName keeps the full path for later saves.
    ui->imageNameLineEdit->setText(QFileInfo(name).completeBaseName());
    updateMinimumSize();
}

void ImageEditor::updateMinimumSize()
{
    // The name shows whole (up to a sensible length) beside every tool button, and the
    // window's title fits a common title bar beside its buttons. A smaller picture sits in
    // the middle of the view.
    const QFontMetrics nameMetrics(ui->imageNameLineEdit->font());
    // A name 200 pixels wide asks for 216. From 304 pixels on, the request stays at 320 and a
    // longer name scrolls inside the field.
    ui->imageNameLineEdit->setMinimumWidth(
        qMin(nameMetrics.horizontalAdvance(ui->imageNameLineEdit->text()) + 16, 320));
    // The layout must take in the new field width now; otherwise the minimum size read on the next
    // line could still be the old one.
    ui->toolbarWidget->layout()->activate();
    const int toolbar = ui->toolbarWidget->layout()->minimumSize().width();
    QFont titleFont = font();
    titleFont.setBold(true);
    const int title = QFontMetrics(titleFont).horizontalAdvance(windowTitle()) + 140;
    setMinimumWidth(qMax(MinimumEditorWidth, qMax(toolbar, title)));
}

void ImageEditor::on_imageNameLineEdit_editingFinished()
{
    // Folder and suffix come from the old name and only the base is replaced: with /tmp/shot.png,
    // typing a/b gives /tmp/a_b.png. Text of nothing but spaces brings the old base back into the
    // field.
    const QFileInfo old(imageName);
    // The typed text is one file name: an empty one would leave only the suffix, and a slash
    // would point saves into folders that do not exist.
    QString base = ui->imageNameLineEdit->text().trimmed();
    base.replace(QLatin1Char('/'), QLatin1Char('_'));
    if (base.isEmpty()) {
        ui->imageNameLineEdit->setText(old.completeBaseName());
        return;
    }
    if (base != ui->imageNameLineEdit->text())
        ui->imageNameLineEdit->setText(base);
    const QString suffix = old.suffix();
    imageName = old.absolutePath() + QLatin1Char('/') + base +
                (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
}

void ImageEditor::updateCheckmarks()
{
    // The index doubles as the save mode, so exactly the entry of the current mode gets the mark.
    // The others get an empty icon, which also removes an earlier mark.
    for (int i = 0; i < saveActions.size(); ++i)
        saveActions.at(i)->setIcon(i == saveMode ? checkmarkIcon : QIcon());
}

void ImageEditor::updateColorIcon()
{
    ui->colorToolButton->setIcon(QIcon(swatch(scene->lineColor(), true)));
}

// Draws a disc in the current colour, partly transparent so that the picture shows through. No hot
// spot is given, so Qt uses the centre of the pixmap. The colour is baked in, which is why a
// colour change needs a new cursor.
QCursor ImageEditor::highlighterCursor() const
{
    QPixmap pixmap(27, 27);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(115, 115, 115), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    QColor fill = scene->lineColor();
    fill.setAlpha(150);
    painter.setBrush(fill);
    painter.drawEllipse(QRect(1, 1, 25, 25));
    painter.end();
    return QCursor(pixmap);
}

// Runs on the scene's signal and not on the clicks, so the highlighted button and the cursor also
// follow mode changes made by shortcuts or by the scene itself.
void ImageEditor::onModeChanged(int mode)
{
    ui->graphicsView->viewport()->setCursor(mode == HighlightMode ? highlighterCursor()
                                                                  : pointCursor);
    SimpleButton *activeButton = nullptr;
    // Stamp mode is tested separately because its number, 12, lies outside the shape range of 2 to
    // 8. Select mode matches no branch, so the pointer stays null and no button is active.
    if (mode == HighlightMode)
        activeButton = ui->highlightToolButton;
    else if ((mode >= OutlinedSquareMode && mode <= LineMode) || mode == StampMode)
        activeButton = ui->shapeToolButton;
    else if (mode == ArrowMode)
        activeButton = ui->arrowToolButton;
    else if (mode == TextMode)
        activeButton = ui->textToolButton;
    else if (mode == BlurMode || mode == PixelateMode)
        activeButton = ui->blurToolButton;
    else if (mode == CropMode)
        activeButton = ui->cropToolButton;
    else if (mode == PenMode)
        activeButton = penButton;
    else if (mode == StepMode)
        activeButton = stepButton;
    // Each button is set, so the one that was active before is switched off in the same pass. The
    // test inside the loop covers the two buttons created in code, which are null if a mode change
    // arrives before addToolButtons.
    for (SimpleButton *button :
         {ui->highlightToolButton, ui->shapeToolButton, ui->arrowToolButton, ui->textToolButton,
          ui->blurToolButton, ui->cropToolButton, penButton, stepButton}) {
        if (button)
            button->setActive(button == activeButton);
    }
}

void ImageEditor::onNewItemCreated(QGraphicsItem *) {}

void ImageEditor::onSelectionChanged()
{
    const QList<QGraphicsItem *> selected = scene->selectedItems();
    // A single selected item is raised; with several selected their stacking order is left as it
    // is.
    if (selected.size() == 1)
        scene->bringToFront(selected.first());
}

void ImageEditor::onSetColor()
{
    // The colour travels in the action's data, so this slot serves both the fixed swatches and the
    // custom cells. It has to be reached through a signal, since sender() is null on a direct
    // call.
    auto *action = qobject_cast<QAction *>(sender());
    // An empty custom-colour cell carries no colour.
    if (!action || !action->data().isValid())
        return;
    applyColor(unpackColor(action->data().toInt()));
}

void ImageEditor::applyColor(const QColor &color)
{
    scene->setDrawingColor(color);
    updateColorIcon();
    // The highlighter cursor shows the drawing colour and has to be drawn again; in the other
    // modes the cursor does not depend on it.
    if (scene->mode() == HighlightMode)
        ui->graphicsView->viewport()->setCursor(highlighterCursor());
}

void ImageEditor::onMoreColors()
{
    // Opened, not run: the editor can be reached while the program is inside another slot.
    auto *dialog = new QColorDialog(scene->lineColor(), this);
    dialog->setWindowTitle(tr("Choose a colour"));
    // The dialog deletes itself through deleteLater once it has finished, so its selected colour
    // can still be read in this handler. Rejecting it leaves the colour and the custom list
    // unchanged.
    connect(dialog, &QDialog::finished, this, [this, dialog](int result) {
        dialog->deleteLater();
        if (result == QDialog::Accepted)
            addCustomColor(dialog->selectedColor());
    });
    dialog->open();
}

void ImageEditor::addCustomColor(const QColor &chosen)
{
    if (!chosen.isValid())
        return;
    // Alpha is dropped because packColor cannot keep it. It also lets removeAll find an earlier
    // entry that has the same red, green and blue.
    const QColor opaque(chosen.red(), chosen.green(), chosen.blue());
    // Removing before prepending moves a known colour to the front instead of listing it twice.
    // With seven colours stored, choosing the third again keeps seven, while a new one pushes out
    // the last.
    customColors.removeAll(opaque);
    customColors.prepend(opaque);
    while (customColors.size() > CustomColorSlots)
        customColors.removeLast();
    updateCustomColorEntries();
    applyColor(opaque);
}

void ImageEditor::updateCustomColorEntries()
{
    for (int i = 0; i < customColorActions.size(); ++i) {
        QAction *entry = customColorActions.at(i);
        if (i < customColors.size()) {
            entry->setIcon(QIcon(swatch(customColors.at(i), false)));
            entry->setData(packColor(customColors.at(i)));
            entry->setToolTip(customColors.at(i).name());
        } else {
            // Unused cells are cleared completely; the invalid data is what makes onSetColor
            // ignore a click on them.
            entry->setIcon(QIcon());
            entry->setData(QVariant());
            entry->setToolTip(QString());
        }
    }
}

void ImageEditor::on_colorToolButton_clicked()
{
    // Re-applying the current colour restyles whatever is selected now.
    scene->setDrawingColor(scene->lineColor());
}

void ImageEditor::on_colorAction_triggered()
{
    on_colorToolButton_clicked();
}

// Records the mode, stamp picture, icon and tooltip of the chosen shape without touching the
// scene; applyShape does that. Setting shapeMode again on each call matters, because applyShape
// may have overwritten it with select mode.
void ImageEditor::selectShapeAction(QAction *action)
{
    if (!action)
        return;
    currentShapeAction = action;
    const int data = action->data().toInt();
    if (data == IcanhasStamp) {
        shapeMode = StampMode;
        stampPath = QStringLiteral(":/res/shape_icanhas.png");
    } else if (data == MustacheStamp) {
        shapeMode = StampMode;
        stampPath = QStringLiteral(":/res/shape_mustache.png");
    } else {
        shapeMode = data;
    }
    ui->shapeToolButton->setIcon(action->icon());
    ui->shapeToolButton->setToolTip(withKey(action->toolTip(), QKeySequence(Qt::Key_S)));
}

// Ends a pending crop, text editing and the selection before the mode changes. With toggle set,
// choosing the shape whose mode is already active returns to select mode: in mode 2, a second
// click on the outlined square sets shapeMode to 0.
void ImageEditor::applyShape(bool toggle)
{
    scene->cancelCrop();
    scene->setFocusItem(nullptr);
    scene->clearSelection();
    if (!stampPath.isEmpty())
        scene->setStampImage(stampPath);
    if (toggle && scene->mode() == shapeMode)
        shapeMode = SelectMode;
    setSceneMode(scene, shapeMode);
}

void ImageEditor::onSetShapeMenu()
{
    selectShapeAction(qobject_cast<QAction *>(sender()));
    // A choice from the menu does not toggle, so picking the shape that is already active keeps
    // its tool on.
    applyShape(false);
}

void ImageEditor::onSetShape()
{
    selectShapeAction(qobject_cast<QAction *>(sender()));
    applyShape(true);
}

void ImageEditor::on_shapeToolButton_clicked()
{
    // Restores shapeMode from the current action first. After a click that switched the tool off,
    // shapeMode is 0, and without this step the next click could not switch the shape on again.
    if (currentShapeAction)
        selectShapeAction(currentShapeAction);
    else
        shapeMode = SelectMode;
    applyShape(true);
}

void ImageEditor::on_actionShapeButton_triggered()
{
    on_shapeToolButton_clicked();
}

// Switches to the mode, or back to select mode if it is already active. Focus and selection are
// dropped first, so a text being typed is finished. Cancelling a crop is left to the callers,
// because the crop button must not do it.
void ImageEditor::toggleMode(int mode)
{
    scene->setFocusItem(nullptr);
    scene->clearSelection();
    setSceneMode(scene, scene->mode() == mode ? SelectMode : mode);
}

void ImageEditor::on_arrowToolButton_clicked()
{
    scene->cancelCrop();
    toggleMode(ArrowMode);
}

void ImageEditor::on_highlightToolButton_clicked()
{
    scene->cancelCrop();
    toggleMode(HighlightMode);
}

void ImageEditor::on_textToolButton_clicked()
{
    scene->cancelCrop();
    toggleMode(TextMode);
}

void ImageEditor::on_blurToolButton_clicked()
{
    scene->cancelCrop();
    // redactionMode holds the blur or the pixelate mode, whichever was picked last, so one button
    // serves both tools.
    toggleMode(redactionMode);
}

void ImageEditor::onRedactTool()
{
    on_blurToolButton_clicked();
}

void ImageEditor::onChooseRedaction()
{
    auto *action = qobject_cast<QAction *>(sender());
    if (!action)
        return;
    redactionMode = action->data().toInt();
    updateRedactionButton();
    scene->cancelCrop();
    scene->setFocusItem(nullptr);
    scene->clearSelection();
    // Sets the mode directly instead of toggling it: picking the tool that is already active from
    // the menu leaves it on.
    setSceneMode(scene, redactionMode);
}

// Icon, name and key hint change together, so the button shows which of the two tools its click
// starts.
void ImageEditor::updateRedactionButton()
{
    const bool pixelate = redactionMode == PixelateMode;
    ui->blurToolButton->setIcon(pixelate ? ToolIcons::pixelate()
                                         : QIcon(QStringLiteral(":/res/16x16_blur.png")));
    ui->blurToolButton->setToolTip(pixelate ? withKey(tr("Pixelate tool"), Qt::Key_X)
                                            : withKey(tr("Blur tool"), Qt::Key_B));
}

void ImageEditor::onPenTool()
{
    scene->cancelCrop();
    toggleMode(PenMode);
}

void ImageEditor::onStepTool()
{
    scene->cancelCrop();
    toggleMode(StepMode);
}

void ImageEditor::onSetLineWidth()
{
    auto *action = qobject_cast<QAction *>(sender());
    if (!action)
        return;
    const int width = action->data().toInt();
    // The scene holds the width itself; the button just mirrors it in its icon, so both are
    // updated here.
    scene->setPenWidth(width);
    widthButton->setIcon(ToolIcons::lineWidth(width));
}

// No cancelCrop here: switching to crop mode drops a pending crop anyway, and a second click
// while cropping returns to select mode with the drawn crop still pending.
void ImageEditor::on_cropToolButton_clicked()
{
    toggleMode(CropMode);
}

// Removes what belongs to editing and not to the picture. Selection handles, a text cursor or a
// crop frame still in the scene could otherwise be rendered into the result.
void ImageEditor::prepareExport()
{
    scene->cancelCrop();
    scene->clearSelection();
    scene->setFocusItem(nullptr);
}

void ImageEditor::renderResult()
{
    // The result has the size of the scene rectangle, whatever the zoom of the view, with
    // fractions cut off: 640.8 gives 640. A scene without area gives a null pixmap, which must not
    // be painted on.
    const QRectF rect = scene->sceneRect();
    const int width = int(rect.width());
    const int height = int(rect.height());
    if (width <= 0 || height <= 0) {
        resultPixmap = QPixmap();
        return;
    }
    // Not cleared first: the scene's background brush covers every pixel.
    QPixmap pixmap(width, height);
    QPainter painter(&pixmap);
    // Empty source and target rectangles mean the whole scene rectangle and the whole pixmap.
    scene->render(&painter, QRectF(), QRectF(), Qt::KeepAspectRatio);
    painter.end();
    resultPixmap = pixmap;
}

// Saves in the given mode and reports the outcome through done, which may be empty. The answer can
// come before this returns or much later, after a dialog, so callers must not rely on the result
// right after the call. The mode is a local copy: falling back to a file does not change saveMode.
void ImageEditor::saveWithMode(int mode, const std::function<void(bool saved)> &done)
{
    const auto finish = [done](bool saved) {
        if (done)
            done(saved);
    };
    if (mode < SaveToNimbo || mode > SaveToFile) {
        finish(false);
        return;
    }
    if (mode == SaveToNimbo && !uploadAvailable)
        mode = SaveToFile;
    prepareExport();
    const QString fileName = QFileInfo(imageName).fileName();
    // The file modes may ask first; their answer arrives later, through the dialog's signal.
    const auto saveTo = [this, mode, finish](const QString &target) {
        if (target.isEmpty()) {
            finish(false);
            return;
        }
        finish(writeResult(mode, target));
    };
    switch (mode) {
    case SaveToDesktop:
        confirmTarget(desktopFolder() + QLatin1Char('/') + fileName, saveTo);
        break;
    case SaveToDirectory:
        confirmTarget(directory + QLatin1Char('/') + fileName, saveTo);
        break;
    case SaveToFile:
        chooseSaveFile(saveTo);
        break;
    default:
        // Uploading and copying need no target, so they finish at once.
        finish(writeResult(mode, QString()));
        break;
    }
}

// Renders now, after any question has been answered, and hands the pixmap to the receivers by
// signal.
bool ImageEditor::writeResult(int mode, const QString &target)
{
    renderResult();
    // Reset before the signal goes out, because reportSaveFailure can set it while the receivers
    // are running. The return value therefore covers failures reported before the emit returns,
    // and not those that turn up later.
    saveFailed = false;
    switch (mode) {
    case SaveToNimbo:
        emit uploadToNet(resultPixmap, false, false);
        break;
    case SaveToClipboard:
        emit copyToClipboard(resultPixmap);
        break;
    default:
        emitSaveToFile(target);
        break;
    }
    return !saveFailed;
}

void ImageEditor::reportSaveFailure(const QString &path, const QString &reason)
{
    // Tells writeResult, which may be waiting further up the call chain, that the save failed.
    saveFailed = true;
    // Nothing was kept: closing must ask again rather than drop the annotations.
    resultPixmap = QPixmap();
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
    auto *box = new PlainMessageBox(
        QMessageBox::Warning, QCoreApplication::applicationName(),
        tr("The image could not be saved to %1.").arg(QDir::toNativeSeparators(path)),
        QMessageBox::Ok, this);
    box->setInformativeText(reason);
    connect(box, &QDialog::finished, box, &QObject::deleteLater);
    box->open();
}

void ImageEditor::emitSaveToFile(const QString &path)
{
    emit saveToFile(resultPixmap, path);
}

// Finds the path to write to and passes it on through then: the path itself, a free name beside
// it, or an empty string if the user cancelled.
void ImageEditor::confirmTarget(const QString &path,
                                const std::function<void(const QString &target)> &then)
{
    const QFileInfo info(path);
    // A desktop or pictures folder that was never made (a fresh account, a minimal desktop)
    // is made now rather than failing the save.
    QDir().mkpath(info.absolutePath());
    // With no file in the way, then is called at once, before this returns. Otherwise it is called
    // from the dialog's handler.
    if (!info.exists()) {
        then(path);
        return;
    }

    auto *box = new PlainMessageBox(this);
    box->setWindowTitle(QCoreApplication::applicationName());
    box->setIcon(QMessageBox::Question);
    box->setText(tr("A file named \"%1\" already exists in %2.")
                     .arg(info.fileName(), QDir::toNativeSeparators(info.absolutePath())));
    box->setInformativeText(tr("Replace it, or keep it and save under a new name?"));
    QPushButton *replace = box->addButton(tr("Replace"), QMessageBox::DestructiveRole);
    QPushButton *keepBoth = box->addButton(tr("Keep Both"), QMessageBox::AcceptRole);
    QPushButton *cancel = box->addButton(QMessageBox::Cancel);
    // Enter never destroys the existing file.
    box->setDefaultButton(keepBoth);
    box->setEscapeButton(cancel);
    // The captured copies keep the path and the callback alive until the answer. Closing the box
    // by any other way than the first two buttons counts as a cancel.
    connect(box, &QDialog::finished, this, [box, replace, keepBoth, info, path, then] {
        box->deleteLater();
        if (box->clickedButton() == replace) {
            then(path);
            return;
        }
        if (box->clickedButton() != keepBoth) {
            then(QString());
            return;
        }
        const QString base = info.completeBaseName();
        const QString suffix =
            info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
        // Takes the first free number: if shot.png and shot-1.png exist, the result is shot-2.png.
        // A name such as a.b.png becomes a.b-1.png, because the number goes before the last
        // suffix.
        for (int n = 1;; ++n) {
            const QString candidate = info.absolutePath() + QLatin1Char('/') + base +
                                      QStringLiteral("-%1").arg(n) + suffix;
            if (!QFileInfo::exists(candidate)) {
                then(candidate);
                return;
            }
        }
    });
    box->open();
}

void ImageEditor::chooseSaveFile(const std::function<void(const QString &target)> &then)
{
    QString folder = saveFileFolder;
    // The folder used last may have been removed meanwhile, so it is checked each time, with the
    // pictures folder as the fallback.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        folder = picturesFolder();
        QDir().mkpath(folder);
    }
    QString name = QFileInfo(imageName).fileName();
    if (name.isEmpty())
        name = QStringLiteral("annotated.png");
    // The dialog itself asks before replacing a file.
    auto *dialog = new QFileDialog(this, tr("Save image"), folder + QLatin1Char('/') + name,
                                   tr("Images (*.png *.jpg *.jpeg *.bmp *.webp)"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->selectFile(name);
    connect(dialog, &QDialog::finished, this, [this, dialog, name, then](int result) {
        dialog->deleteLater();
        // Asking for value(0) gives an empty string for an empty list, so a dialog accepted
        // without a file is handled like a cancelled one.
        QString chosen = result == QDialog::Accepted ? dialog->selectedFiles().value(0) : QString();
        if (chosen.isEmpty()) {
            then(QString());
            return;
        }
        // The folder is remembered once a target is settled, so cancelling the question about an
        // existing file leaves the previous folder in place.
        const auto remember = [this, then](const QString &target) {
            if (!target.isEmpty())
                saveFileFolder = QFileInfo(target).absolutePath();
            then(target);
        };
        if (QFileInfo(chosen).suffix().isEmpty()) {
            // The dialog asked about the name typed, not about the one with the suffix added.
            const QString suffix = QFileInfo(name).suffix();
            // The typed name photo becomes photo.jpg when the image is called shot.jpg, and
            // photo.png when the image name has no suffix. That new name may already exist, so it
            // gets its own question.
            chosen += QLatin1Char('.') + (suffix.isEmpty() ? QStringLiteral("png") : suffix);
            confirmTarget(chosen, remember);
            return;
        }
        remember(chosen);
    });
    dialog->open();
}

void ImageEditor::onUploadClicked()
{
    // The common path of the save button, its shortcut and the menu entries that set a mode first.
    // No callback is passed, so a cancelled save has no further effect here.
    saveWithMode(saveMode);
}

void ImageEditor::onSaveToFile()
{
    saveMode = SaveToFile;
    updateCheckmarks();
    onUploadClicked();
}

void ImageEditor::saveAs()
{
    // Saves to a file this once; saveMode and the mark in the menu stay as they were, unlike with
    // the menu entry.
    saveWithMode(SaveToFile);
}

void ImageEditor::copyImage()
{
    // Copies without making the clipboard the current save mode.
    saveWithMode(SaveToClipboard);
}

void ImageEditor::undo()
{
    // A pending crop is no change yet: it goes first, and a text being typed is finished (and
    // recorded) before the step back.
    if (scene->isCropPending()) {
        scene->cancelCrop();
        return;
    }
    scene->setFocusItem(nullptr);
    scene->history()->undo();
}

void ImageEditor::redo()
{
    // Unlike undo, which stops after dropping a pending crop, this cancels the crop and goes on to
    // the redo in one step.
    scene->cancelCrop();
    scene->setFocusItem(nullptr);
    scene->history()->redo();
}

void ImageEditor::on_saveToolButton_clicked()
{
    onUploadClicked();
}

void ImageEditor::on_actionSave_triggered()
{
    onUploadClicked();
}

void ImageEditor::onSaveToNimbo()
{
    saveMode = SaveToNimbo;
    updateCheckmarks();
    onUploadClicked();
}

void ImageEditor::onSaveToDesktop()
{
    saveMode = SaveToDesktop;
    updateCheckmarks();
    onUploadClicked();
}

void ImageEditor::onSaveToDirectory()
{
    // The mode changes before the folder is chosen, so it stays selected even if the dialog is
    // cancelled.
    saveMode = SaveToDirectory;
    updateCheckmarks();
    auto *dialog = new QFileDialog(this, tr("Select directory"), directory);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    connect(dialog, &QDialog::finished, this, [this, dialog](int result) {
        dialog->deleteLater();
        const QString chosen =
            result == QDialog::Accepted ? dialog->selectedFiles().value(0) : QString();
        // A cancelled dialog keeps the folder and saves nothing.
        if (chosen.isEmpty())
            return;
        directory = chosen;
        // The new folder is in place by now, so the normal save path uses it, including the
        // question about an existing file.
        onUploadClicked();
    });
    dialog->open();
}

void ImageEditor::onSaveToClipboard()
{
    saveMode = SaveToClipboard;
    updateCheckmarks();
    // Goes through the steps of a clipboard save directly, as there is no target to ask for and no
    // caller waiting for the outcome.
    prepareExport();
    renderResult();
    emit copyToClipboard(resultPixmap);
}

void ImageEditor::closeEvent(QCloseEvent *event)
{
    // With no image loaded, or with a rendered result still kept, the window closes without a
    // question.
    if (scene->backgroundImage().isNull() || !resultPixmap.isNull()) {
        event->accept();
        return;
    }
    // The question is opened, not run, and the window stays until it is answered: a close can
    // come from a hotkey or a second launch while the program is inside a socket's slot.
    event->ignore();
    if (isMinimized())
        showNormal();
    askBeforeClosing();
}

void ImageEditor::askBeforeClosing()
{
    // A second close request while the question is open brings that question forward instead of
    // opening another.
    if (closeQuestion) {
        closeQuestion->raise();
        closeQuestion->activateWindow();
        return;
    }
    auto *box = new QMessageBox(this);
    closeQuestion = box;
    box->setWindowTitle(QCoreApplication::applicationName() + QLatin1Char(' ') +
                        QCoreApplication::applicationVersion());
    box->setText(tr("About to Close"));
    box->setInformativeText(tr("The image you are editing is not saved. Force close?"));
    const QPixmap icon = QIcon(QStringLiteral(":/res/icon.png")).pixmap(64, 64);
    if (!icon.isNull())
        box->setIconPixmap(icon);
    else
        box->setIcon(QMessageBox::Question);
    box->setStandardButtons(QMessageBox::Ok | QMessageBox::Abort | QMessageBox::Cancel);
    // The standard buttons get other meanings here: Ok goes on editing, Abort discards and Cancel
    // saves. The handler below therefore compares button pointers and must not read the dialog's
    // result code in its usual sense.
    QAbstractButton *keepEditing = box->button(QMessageBox::Ok);
    QAbstractButton *forceClose = box->button(QMessageBox::Abort);
    QAbstractButton *saveAndClose = box->button(QMessageBox::Cancel);
    keepEditing->setText(tr("Continue editing"));
    forceClose->setText(tr("Force Close"));
    saveAndClose->setText(tr("Save and Close"));
    // The standard buttons' own icons (a cross on Cancel) would say the opposite of what these
    // buttons do; each shows what it does instead.
    keepEditing->setIcon(QIcon::fromTheme(QStringLiteral("go-previous"),
                                          style()->standardIcon(QStyle::SP_ArrowBack)));
    forceClose->setIcon(style()->standardIcon(QStyle::SP_DialogDiscardButton));
    saveAndClose->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    // Enter and Escape both save: closing in a hurry must not lose the annotations.
    box->setDefaultButton(QMessageBox::Cancel);
    box->setEscapeButton(QMessageBox::Cancel);

    connect(box, &QDialog::finished, this, [this, box, forceClose, saveAndClose] {
        box->deleteLater();
        QAbstractButton *answer = box->clickedButton();
        if (answer == forceClose) {
            // Emptying the scene first lets closeEvent accept the close; otherwise the same
            // question would open again.
            scene->setImage(QPixmap());
            close();
            emit closeAnswered(true);
        } else if (answer == saveAndClose) {
            // A save that did not go out (a question or a file dialog cancelled) keeps the
            // window.
            saveWithMode(saveMode, [this](bool saved) {
                // This may run long after the question has closed, when a file dialog is answered.
                // closeAnswered then carries the real outcome: true once the window was told to
                // close, false if it stays open.
                if (saved) {
                    scene->setImage(QPixmap());
                    close();
                }
                emit closeAnswered(saved);
            });
        } else {
            raise();
            activateWindow();
            emit closeAnswered(false);
        }
    });
    box->open();
}

// Adds the controls that are created in code to the toolbar that comes from the form. Positions
// are looked up relative to the form's own widgets, so they follow if the form is rearranged.
void ImageEditor::addToolButtons()
{
    auto makeButton = [this](const char *name, const QIcon &icon, const QString &toolTip) {
        auto *button = new SimpleButton(ui->toolbarWidget);
        button->setObjectName(QLatin1String(name));
        button->setFixedSize(22, 22);
        button->setAutoRaise(true);
        button->setIcon(icon);
        button->setToolTip(toolTip);
        return button;
    };
    QHBoxLayout *bar = ui->horizontalLayout;

    widthButton =
        makeButton("widthToolButton", ToolIcons::lineWidth(scene->penWidth()), tr("Line width"));
    widthButton->setPopupMode(QToolButton::InstantPopup);
    bar->insertWidget(bar->indexOf(ui->colorToolButton) + 1, widthButton);

    penButton = makeButton("penToolButton", ToolIcons::pen(), withKey(tr("Pen tool"), Qt::Key_P));
    connect(penButton, &QToolButton::clicked, this, &ImageEditor::onPenTool);
    bar->insertWidget(bar->indexOf(ui->highlightToolButton) + 1, penButton);

    stepButton = makeButton("stepToolButton", ToolIcons::step(),
                            withKey(tr("Numbered step marker"), Qt::Key_N));
    connect(stepButton, &QToolButton::clicked, this, &ImageEditor::onStepTool);
    bar->insertWidget(bar->indexOf(ui->arrowToolButton) + 1, stepButton);

    undoButton =
        makeButton("undoToolButton", ToolIcons::undo(), withKey(tr("Undo"), QKeySequence::Undo));
    redoButton = makeButton("redoToolButton", ToolIcons::redo(),
                            withKey(tr("Redo"), QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_Z)));
    connect(undoButton, &QToolButton::clicked, this, &ImageEditor::undo);
    connect(redoButton, &QToolButton::clicked, this, &ImageEditor::redo);
    auto *separator = new QFrame(ui->toolbarWidget);
    separator->setFrameShape(QFrame::VLine);
    separator->setFrameShadow(QFrame::Plain);
    separator->setFixedSize(1, 16);
    separator->setStyleSheet(QStringLiteral("color: rgb(0, 0, 0);"));
    // With the crop button at position 9, the separator goes to 10, undo to 11 and redo to 12.
    const int at = bar->indexOf(ui->cropToolButton) + 1;
    bar->insertWidget(at, separator);
    bar->insertWidget(at + 1, undoButton);
    bar->insertWidget(at + 2, redoButton);

    // The zoom, shown and typed in percent; Ctrl+wheel, Ctrl+0 and Ctrl+9 change it too.
    zoomBox = new QSpinBox(ui->toolbarWidget);
    zoomBox->setObjectName(QStringLiteral("zoomSpinBox"));
    zoomBox->setRange(qRound(ViewZoom::MinimumFactor * 100), qRound(ViewZoom::MaximumFactor * 100));
    zoomBox->setSuffix(QStringLiteral(" %"));
    // Without this, typing 150 would already apply the values met on the way; now the zoom changes
    // when the entry is finished.
    zoomBox->setKeyboardTracking(false);
    zoomBox->setButtonSymbols(QAbstractSpinBox::NoButtons);
    zoomBox->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The width is measured on a four-digit sample so that the box does not change size as the
    // zoom changes.
    zoomBox->setFixedSize(zoomBox->fontMetrics().horizontalAdvance(QStringLiteral("1600 %")) + 14,
                          20);
    zoomBox->setToolTip(tr("Zoom"));
    zoomBox->setStyleSheet(QStringLiteral("QSpinBox { color: white; background-color: #333333; "
                                          "border: 1px solid #555555; }"));
    bar->insertWidget(bar->indexOf(ui->line), zoomBox);

    QUndoStack *stack = scene->history()->stack();
    // The stack's signals report changes only, so the starting state has to be read once here.
    undoButton->setEnabled(stack->canUndo());
    redoButton->setEnabled(stack->canRedo());
    connect(stack, &QUndoStack::canUndoChanged, undoButton, &QWidget::setEnabled);
    connect(stack, &QUndoStack::canRedoChanged, redoButton, &QWidget::setEnabled);

    ui->highlightToolButton->setToolTip(withKey(tr("Highlighter tool"), Qt::Key_H));
    ui->textToolButton->setToolTip(withKey(ui->textToolButton->toolTip(), Qt::Key_T));
    ui->arrowToolButton->setToolTip(withKey(ui->arrowToolButton->toolTip(), Qt::Key_A));
    ui->cropToolButton->setToolTip(withKey(ui->cropToolButton->toolTip(), Qt::Key_C));
}

void ImageEditor::createRedactionMenu()
{
    redactionMenu = new SimpleMenu(ui->blurToolButton, this);
    QAction *blur = redactionMenu->addAction(QIcon(QStringLiteral(":/res/16x16_blur.png")),
                                             tr("Blur"), this, SLOT(onChooseRedaction()));
    blur->setData(int(BlurMode));
    QAction *pixelate = redactionMenu->addAction(ToolIcons::pixelate(), tr("Pixelate"), this,
                                                 SLOT(onChooseRedaction()));
    pixelate->setData(int(PixelateMode));
    redactAction = new QAction(this);
    connect(redactAction, &QAction::triggered, this, &ImageEditor::onRedactTool);
    ui->blurToolButton->setMenu(redactionMenu);
    // This overwrites the button's icon and tooltip with those of the blank action, so
    // updateRedactionButton has to come after it.
    ui->blurToolButton->setDefaultAction(redactAction);
    updateRedactionButton();
}

void ImageEditor::createWidthMenu()
{
    // A plain menu: a click on the button opens it and it stays open for a choice.
    widthMenu = new SimpleMenu(nullptr, this);
    // The group makes the entries exclusive, so checking one width clears the previous one.
    auto *group = new QActionGroup(widthMenu);
    for (int width : lineWidths) {
        QAction *action = widthMenu->addAction(ToolIcons::lineWidth(width), tr("%1 px").arg(width),
                                               this, SLOT(onSetLineWidth()));
        action->setData(width);
        action->setCheckable(true);
        action->setChecked(width == scene->penWidth());
        group->addAction(action);
        widthActions.append(action);
    }
    widthButton->setMenu(widthMenu);
    // The pen width can change after the menu was built, for example when loadSettings restores
    // it, so the marks are matched to the scene each time the menu opens.
    connect(widthMenu, &QMenu::aboutToShow, this, [this] {
        for (QAction *action : qAsConst(widthActions))
            action->setChecked(action->data().toInt() == scene->penWidth());
    });
}

// Makes one action for each command and adds it to the window, which is what puts its keys into
// effect. The slot parameter takes member functions and lambdas alike.
void ImageEditor::addShortcuts()
{
    auto shortcut = [this](const QList<QKeySequence> &keys, auto slot) {
        auto *action = new QAction(this);
        action->setShortcuts(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, slot);
        addAction(action);
        return action;
    };
    shortcut({QKeySequence::Undo}, &ImageEditor::undo);
    shortcut({QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_Z), QKeySequence(Qt::CTRL + Qt::Key_Y)},
             &ImageEditor::redo);
    shortcut({QKeySequence::Copy}, &ImageEditor::copyImage);
    shortcut({QKeySequence(Qt::CTRL + Qt::Key_S)}, &ImageEditor::onUploadClicked);
    shortcut({QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_S)}, &ImageEditor::saveAs);
    shortcut({QKeySequence(Qt::Key_H)}, &ImageEditor::on_highlightToolButton_clicked);
    shortcut({QKeySequence(Qt::Key_P)}, &ImageEditor::onPenTool);
    shortcut({QKeySequence(Qt::Key_T)}, &ImageEditor::on_textToolButton_clicked);
    shortcut({QKeySequence(Qt::Key_A)}, &ImageEditor::on_arrowToolButton_clicked);
    shortcut({QKeySequence(Qt::Key_N)}, &ImageEditor::onStepTool);
    shortcut({QKeySequence(Qt::Key_S)}, &ImageEditor::on_shapeToolButton_clicked);
    shortcut({QKeySequence(Qt::Key_C)}, &ImageEditor::on_cropToolButton_clicked);
    // The tool is chosen before toggling: pressing B in pixelate mode switches to blur, and
    // pressing it again returns to select mode. X works the same way for pixelate.
    shortcut({QKeySequence(Qt::Key_B)}, [this] {
        redactionMode = BlurMode;
        updateRedactionButton();
        on_blurToolButton_clicked();
    });
    shortcut({QKeySequence(Qt::Key_X)}, [this] {
        redactionMode = PixelateMode;
        updateRedactionButton();
        on_blurToolButton_clicked();
    });
    // Goes straight to select mode without toggling, and without clearing the selection itself as
    // toggleMode does.
    shortcut({QKeySequence(Qt::Key_V)}, [this] {
        scene->cancelCrop();
        scene->setFocusItem(nullptr);
        setSceneMode(scene, SelectMode);
    });
    shortcut({QKeySequence::SelectAll}, [this] { scene->selectAll(); });
    shortcut({QKeySequence(Qt::CTRL + Qt::Key_BracketRight)}, [this] { scene->bringToFront(); });
    shortcut({QKeySequence(Qt::CTRL + Qt::Key_BracketLeft)}, [this] { scene->sendToBack(); });
    // Ctrl and the equals key is added because on many keyboards the plus sign shares that key and
    // would need Shift.
    shortcut({QKeySequence::ZoomIn, QKeySequence(Qt::CTRL + Qt::Key_Equal)},
             [this] { zoom->zoomIn(); });
    shortcut({QKeySequence::ZoomOut}, [this] { zoom->zoomOut(); });
    shortcut({QKeySequence(Qt::CTRL + Qt::Key_0)}, [this] { zoom->actualSize(); });
    shortcut({QKeySequence(Qt::CTRL + Qt::Key_9)}, [this] { zoom->fit(); });
}
