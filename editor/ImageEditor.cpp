// SPDX-License-Identifier: GPL-3.0-or-later
#include "ImageEditor.h"
#include "ImageEditorScene.h"
#include "SimpleMenu.h"
#include "SimpleMenuEx.h"
#include "ui_ImageEditor.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsItem>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleFactory>

namespace {

// Scene modes the window switches to; the numbers are the scene's Mode values.
enum : int
{
    SelectMode = 0,
    HighlightMode = 1,
    OutlinedSquareMode = 2,
    LineMode = 8,
    ArrowMode = 9,
    TextMode = 10,
    BlurMode = 11,
    StampMode = 12,
    CropMode = 13,
};

// Shape entries whose data is not a scene mode but a stamp picture.
constexpr int IcanhasStamp = 1001;
constexpr int MustacheStamp = 1002;

const char *const saveModeKey = "imageeditor/saveMode";
const char *const shapeKey = "imageeditor/shape";
const char *const colorKey = "imageeditor/color";
const char *const directoryKey = "imageeditor/directory";

// Five rows of eight, dark to light.
const QRgb colors[40] = {
    0x000000, 0x853D00, 0x333200, 0x193000, 0x143366, 0x000C80, 0x2D379A, 0x323232,
    0x6D1B00, 0xE17500, 0x817F00, 0x497B00, 0x467D80, 0x0025FF, 0x646799, 0x808080,
    0xDB4102, 0xE89F00, 0xACC800, 0x619565, 0x7BC7CC, 0x3A6AFF, 0x6B2181, 0x999999,
    0xD84CFF, 0xF3CE00, 0xFFFD00, 0x97F700, 0x92F9FF, 0x71C8FF, 0x853F66, 0xC0C0C0,
    0xE7A2CD, 0xF2CE98, 0xFFFD97, 0xDEFCCB, 0xDCFDFF, 0xA8CBFF, 0xBD9FFF, 0xFFFFFF,
};

struct ShapeEntry
{
    const char *icon;
    const char *toolTip;
    int data;
};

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

int packColor(const QColor &color)
{
    return color.red() * 65536 + color.green() * 256 + color.blue();
}

QColor unpackColor(int rgb)
{
    return QColor(qRed(QRgb(rgb)), qGreen(QRgb(rgb)), qBlue(QRgb(rgb)));
}

QPixmap swatch(const QColor &color, bool selected)
{
    QPixmap pixmap = selected ? QPixmap(16, 14) : QPixmap(14, 12);
    pixmap.fill(color);
    if (selected) {
        QPainter painter(&pixmap);
        painter.setPen(Qt::black);
        painter.drawRect(QRect(QPoint(0, 0), QPoint(14, 12)));
    }
    return pixmap;
}

void setSceneMode(ImageEditorScene *scene, int mode)
{
    scene->setMode(static_cast<ImageEditorScene::Mode>(mode));
}

} // namespace

ImageEditor::ImageEditor(QWidget *parent) : QWidget(parent), ui(new Ui::ImageEditor)
{
    ui->setupUi(this);
    pointCursor = QCursor(QPixmap(QStringLiteral(":/res/point_selector.png")));
    ui->graphicsView->viewport()->setCursor(pointCursor);

    scene = new ImageEditorScene(this);
    scene->setBackgroundBrush(QBrush(QColor(38, 38, 38), Qt::SolidPattern));
    connect(scene, &QGraphicsScene::selectionChanged, this, &ImageEditor::onSelectionChanged);
    connect(scene, &ImageEditorScene::modeChanged, this, &ImageEditor::onModeChanged);
    connect(scene, &ImageEditorScene::newItemCreated, this, &ImageEditor::onNewItemCreated);

    createColorMenu();
    createShapeMenu();
    ui->colorToolButton->setMenu(colorMenu);
    ui->colorToolButton->setDefaultAction(ui->colorAction);
    ui->shapeToolButton->setMenu(shapeMenu);
    ui->shapeToolButton->setDefaultAction(ui->actionShapeButton);

    loadSettings();
    setSceneMode(scene, SelectMode);
    if (directory.isEmpty())
        directory = desktopFolder();

    createSaveMenu();
    // A default action lends the button its own tooltip; the form's tooltip names the save
    // destination and stays.
    const QString saveToolTip = ui->saveToolButton->toolTip();
    ui->saveToolButton->setMenu(saveMenu);
    ui->saveToolButton->setDefaultAction(ui->actionSave);
    ui->saveToolButton->setToolTip(saveToolTip);
    ui->graphicsView->setScene(scene);
}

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
        action->setData(int(rgb));
    }
    colorMenu->setColumnCount(8);
    colorMenu->setCellSize(14, 12);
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
    currentShapeAction = shapeActions.first();
    shapeMenu->setCellSize(22, 22);
    shapeMenu->setColumnCount(3);
}

void ImageEditor::createSaveMenu()
{
    saveMenu = new SimpleMenu(ui->saveToolButton, this);
    saveActions.append(
        saveMenu->addAction(QIcon(), tr("Save to Nimbo"), this, SLOT(onSaveToNimbo())));
    saveActions.append(
        saveMenu->addAction(QIcon(), tr("Save to desktop"), this, SLOT(onSaveToDesktop())));
    saveActions.append(saveMenu->addAction(QIcon(), tr("Select folder to save to"), this,
                                           SLOT(onSaveToDirectory())));
    saveActions.append(
        saveMenu->addAction(QIcon(), tr("Copy to clipboard"), this, SLOT(onSaveToClipboard())));
    saveActions[SaveToNimbo]->setToolTip(ui->saveToolButton->toolTip());
    saveActions[SaveToDesktop]->setToolTip(tr("Save image to desktop"));
    saveActions[SaveToDirectory]->setToolTip(tr("Save image to selected folder"));
    saveActions[SaveToClipboard]->setToolTip(tr("Copy to clipboard"));
    saveMenu->setToolTipsVisible(true);

    checkmarkIcon = QIcon(QStringLiteral(":/res/checkmark.png"));
    updateCheckmarks();

    // The save menu keeps the toolbar's dark look whatever the desktop's style is.
    menuStyle = QStyleFactory::create(QStringLiteral("Fusion"));
    if (menuStyle)
        saveMenu->setStyle(menuStyle);
    QPalette palette = saveMenu->palette();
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
    if (mode >= SaveToNimbo && mode <= SaveToClipboard)
        saveMode = mode;
    const int shape = settings.value(QLatin1String(shapeKey), 0).toInt();
    if (shape >= 0 && shape < shapeActions.size())
        shapeActions.at(shape)->activate(QAction::Trigger);
    else
        selectShapeAction(currentShapeAction); // the button still shows what its click selects
    const QColor color =
        unpackColor(settings.value(QLatin1String(colorKey), packColor(scene->lineColor())).toInt());
    scene->setLineColor(color);
    scene->setFillColor(color);
    scene->setTextColor(color);
    directory = settings.value(QLatin1String(directoryKey)).toString();
    updateColorIcon();
}

void ImageEditor::saveSettings() const
{
    QSettings settings;
    settings.setValue(QLatin1String(saveModeKey), saveMode);
    const int shape = int(shapeActions.indexOf(currentShapeAction));
    if (shape >= 0)
        settings.setValue(QLatin1String(shapeKey), shape);
    settings.setValue(QLatin1String(colorKey), packColor(scene->lineColor()));
    settings.setValue(QLatin1String(directoryKey), directory);
}

QString ImageEditor::desktopFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}

void ImageEditor::openImage(QPixmap &pixmap, const QString &name)
{
    resultPixmap = QPixmap();

    // Room for the image inside the view's 4-pixel border, below the toolbar.
    const int w = pixmap.width() + 8 + (frameGeometry().width() - width()) / 2;
    const int h = ui->toolbarWidget->height() + 8 + pixmap.height() +
                  (frameGeometry().height() - height()) / 2;
    // The window's bottom-right corner lands near the pointer.
    QPoint pos = QCursor::pos() - QPoint(w, h);
    pos.setX(qMax(0, pos.x()) + 8);
    pos.setY(qMax(0, pos.y()) + 8);

    resize(100, 100);
    hide();
    QRect desktop;
    if (QScreen *screen = QGuiApplication::primaryScreen())
        desktop = screen->virtualGeometry();
    if (desktop.right() - desktop.left() < w || desktop.bottom() - desktop.top() < h) {
        showMaximized();
    } else {
        showNormal();
        resize(w, h);
        move(pos);
    }
    setImageName(name);
    scene->setImage(pixmap);
}

void ImageEditor::clearImage()
{
    imageName = QString();
    scene->setImage(QPixmap());
}

void ImageEditor::setImageName(const QString &name)
{
    imageName = name;
    ui->imageNameLineEdit->setText(QFileInfo(name).completeBaseName());
}

void ImageEditor::on_imageNameLineEdit_editingFinished()
{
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
    for (int i = 0; i < saveActions.size(); ++i)
        saveActions.at(i)->setIcon(i == saveMode ? checkmarkIcon : QIcon());
}

void ImageEditor::updateColorIcon()
{
    ui->colorToolButton->setIcon(QIcon(swatch(scene->lineColor(), true)));
}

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

void ImageEditor::onModeChanged(int mode)
{
    ui->graphicsView->viewport()->setCursor(mode == HighlightMode ? highlighterCursor()
                                                                  : pointCursor);
    SimpleButton *activeButton = nullptr;
    if (mode == HighlightMode)
        activeButton = ui->highlightToolButton;
    else if ((mode >= OutlinedSquareMode && mode <= LineMode) || mode == StampMode)
        activeButton = ui->shapeToolButton;
    else if (mode == ArrowMode)
        activeButton = ui->arrowToolButton;
    else if (mode == TextMode)
        activeButton = ui->textToolButton;
    else if (mode == BlurMode)
        activeButton = ui->blurToolButton;
    else if (mode == CropMode)
        activeButton = ui->cropToolButton;
    for (SimpleButton *button : {ui->highlightToolButton, ui->shapeToolButton, ui->arrowToolButton,
                                 ui->textToolButton, ui->blurToolButton, ui->cropToolButton})
        button->setActive(button == activeButton);
}

void ImageEditor::onNewItemCreated(QGraphicsItem *) {}

void ImageEditor::onSelectionChanged()
{
    const QList<QGraphicsItem *> selected = scene->selectedItems();
    if (selected.size() == 1)
        scene->bringToFront(selected.first());
}

void ImageEditor::onSetColor()
{
    auto *action = qobject_cast<QAction *>(sender());
    if (!action)
        return;
    const QColor color = unpackColor(action->data().toInt());
    scene->setLineColor(color);
    scene->setFillColor(color);
    scene->setTextColor(color);
    updateColorIcon();
    if (scene->mode() == HighlightMode)
        ui->graphicsView->viewport()->setCursor(highlighterCursor());
}

void ImageEditor::on_colorToolButton_clicked()
{
    // Re-applying the current colour restyles whatever is selected now.
    const QColor color = scene->lineColor();
    scene->setLineColor(color);
    scene->setFillColor(color);
    scene->setTextColor(color);
}

void ImageEditor::on_colorAction_triggered()
{
    on_colorToolButton_clicked();
}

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
    ui->shapeToolButton->setToolTip(action->toolTip());
}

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
    applyShape(false);
}

void ImageEditor::onSetShape()
{
    selectShapeAction(qobject_cast<QAction *>(sender()));
    applyShape(true);
}

void ImageEditor::on_shapeToolButton_clicked()
{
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
    toggleMode(BlurMode);
}

// No cancelCrop here: switching to crop mode drops a pending crop anyway, and a second click
// while cropping returns to select mode with the drawn crop still pending.
void ImageEditor::on_cropToolButton_clicked()
{
    toggleMode(CropMode);
}

void ImageEditor::prepareExport()
{
    scene->cancelCrop();
    scene->clearSelection();
    scene->setFocusItem(nullptr);
}

void ImageEditor::renderResult()
{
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
    scene->render(&painter, QRectF(), QRectF(), Qt::KeepAspectRatio);
    painter.end();
    resultPixmap = pixmap;
}

void ImageEditor::saveWithMode(int mode)
{
    if (mode < SaveToNimbo || mode > SaveToClipboard)
        return;
    prepareExport();
    renderResult();
    const QString fileName = QFileInfo(imageName).fileName();
    switch (mode) {
    case SaveToNimbo:
        emit uploadToNet(resultPixmap, false, false);
        break;
    case SaveToDesktop:
        emit saveToFile(resultPixmap, desktopFolder() + QLatin1Char('/') + fileName);
        break;
    case SaveToDirectory:
        emit saveToFile(resultPixmap, directory + QLatin1Char('/') + fileName);
        break;
    case SaveToClipboard:
        emit copyToClipboard(resultPixmap);
        break;
    }
}

void ImageEditor::onUploadClicked()
{
    saveWithMode(saveMode);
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
    saveMode = SaveToDirectory;
    updateCheckmarks();
    const QString chosen = QFileDialog::getExistingDirectory(this, tr("Select directory"),
                                                             directory, QFileDialog::ShowDirsOnly);
    // A cancelled dialog keeps the folder and saves nothing.
    if (chosen.isEmpty())
        return;
    directory = chosen;
    onUploadClicked();
}

void ImageEditor::onSaveToClipboard()
{
    saveMode = SaveToClipboard;
    updateCheckmarks();
    prepareExport();
    renderResult();
    emit copyToClipboard(resultPixmap);
}

void ImageEditor::closeEvent(QCloseEvent *event)
{
    if (scene->backgroundImage().isNull() || !resultPixmap.isNull()) {
        event->accept();
        return;
    }
    if (isMinimized())
        showNormal();

    QMessageBox box;
    box.setWindowTitle(QCoreApplication::applicationName() + QLatin1Char(' ') +
                       QCoreApplication::applicationVersion());
    box.setText(tr("About to Close"));
    box.setInformativeText(tr("The image that you editing not saved. Force close?"));
    const QPixmap icon = QIcon(QStringLiteral(":/res/icon.ico")).pixmap(64, 64);
    if (!icon.isNull())
        box.setIconPixmap(icon);
    else
        box.setIcon(QMessageBox::Question);
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Abort | QMessageBox::Cancel);
    box.button(QMessageBox::Ok)->setText(tr("Continue editing"));
    box.button(QMessageBox::Abort)->setText(tr("Force Close"));
    box.button(QMessageBox::Cancel)->setText(tr("Save and Close"));
    // Enter and Escape both save: closing in a hurry must not lose the annotations.
    box.setDefaultButton(QMessageBox::Cancel);
    box.setEscapeButton(QMessageBox::Cancel);

    switch (box.exec()) {
    case QMessageBox::Abort:
        scene->setImage(QPixmap());
        event->accept();
        break;
    case QMessageBox::Cancel:
        onUploadClicked();
        scene->setImage(QPixmap());
        event->accept();
        break;
    default:
        raise();
        activateWindow();
        event->ignore();
        break;
    }
}
