// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCursor>
#include <QIcon>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <functional>

class ImageEditorScene;
class QAction;
class QMessageBox;
class QSpinBox;
class QGraphicsItem;
class QStyle;
class SimpleButton;
class SimpleMenu;
class SimpleMenuEx;
class ViewZoom;

namespace Ui {
class ImageEditor;
}

// The annotation window: a toolbar of tools, colours, shapes and save destinations above a view
// of the annotation scene. Its owner hands it an image and a path-like name; each save mode
// renders the scene into one pixmap and hands it on through a signal, and the owner does the
// saving, copying or uploading.
//
// Per use: clearImage(), resize(100, 100), move(100, 100), openImage(pixmap, name), show(),
// raise(), activateWindow(). The window is reused for the whole run.
class ImageEditor : public QWidget
{
    Q_OBJECT

public:
    // Save destinations, in save-menu order; the value is stored as "imageeditor/saveMode".
    enum SaveMode
    {
        SaveToNimbo = 0,     // uploadToNet(pixmap, false, false)
        SaveToDesktop = 1,   // saveToFile(pixmap, <desktop>/<file name>)
        SaveToDirectory = 2, // saveToFile(pixmap, <chosen folder>/<file name>)
        SaveToClipboard = 3, // copyToClipboard(pixmap)
        SaveToFile = 4,      // saveToFile(pixmap, <file chosen in a save dialog>)
    };

    explicit ImageEditor(QWidget *parent = nullptr);
    ~ImageEditor() override;

    void openImage(QPixmap &pixmap, const QString &name);
    void clearImage();
    void setImageName(const QString &name);
    // The path-like name given by openImage or setImageName, or changed in the name field; its
    // last component is the file name of saves.
    QString imageFileName() const { return imageName; }
    int currentSaveMode() const { return saveMode; }
    // The last rendered result; null until the current image has been exported once.
    QPixmap result() const { return resultPixmap; }
    // Without the tray program there is no account to upload to: the "Save to Nimbo" entry is
    // hidden, and saving with it chosen saves to a file chosen in a dialog instead.
    void setUploadAvailable(bool available);
    // Called by a receiver of saveToFile (or uploadToNet) whose writing failed: the window stays
    // open with its picture and annotations, counts as not saved (closing asks again), and says
    // why in a message window that does not wait for its answer.
    void reportSaveFailure(const QString &path, const QString &reason);
    ViewZoom *viewZoom() const { return zoom; }
    ImageEditorScene *editorScene() const { return scene; }

signals:
    // The "About to Close" question was answered: `closed` when the window closed (forced, or
    // saved first), false when the user went on editing or the save did not go out.
    void closeAnswered(bool closed);
    void saveToFile(QPixmap &pixmap, const QString &fileName);
    void copyToClipboard(QPixmap &pixmap);
    void uploadToNet(QPixmap &pixmap, bool facebook, bool twitter);

public slots:
    void onModeChanged(int mode);
    void onNewItemCreated(QGraphicsItem *item);
    void onSelectionChanged();
    void onSetColor();
    void onSetShape();
    void onSetShapeMenu();
    void onUploadClicked();
    void onSaveToNimbo();
    void onSaveToDesktop();
    void onSaveToDirectory();
    void onSaveToClipboard();
    void onSaveToFile();
    // Ctrl+Shift+S: saves to a file chosen in a dialog, leaving the save mode as it is.
    void saveAs();
    // Ctrl+C: the rendered picture to the clipboard, leaving the save mode as it is.
    void copyImage();
    void undo();
    void redo();

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    void on_arrowToolButton_clicked();
    void on_highlightToolButton_clicked();
    void on_textToolButton_clicked();
    void on_blurToolButton_clicked();
    void on_cropToolButton_clicked();
    void on_colorToolButton_clicked();
    void on_shapeToolButton_clicked();
    void on_saveToolButton_clicked();
    void on_imageNameLineEdit_editingFinished();
    void on_colorAction_triggered();
    void on_actionShapeButton_triggered();
    void on_actionSave_triggered();
    void onPenTool();
    void onStepTool();
    void onRedactTool();
    void onChooseRedaction();
    void onSetLineWidth();
    void onMoreColors();

private:
    void createColorMenu();
    void createShapeMenu();
    void createSaveMenu();
    void loadSettings();
    void saveSettings() const;
    void updateCheckmarks();
    void updateColorIcon();
    QCursor highlighterCursor() const;
    void selectShapeAction(QAction *action);
    void applyShape(bool toggle);
    void toggleMode(int mode);
    // Cancels a pending crop and clears selection and focus, so that neither handles, crop
    // shading nor a text caret end up in the rendered result.
    void prepareExport();
    void renderResult();
    // Saves in `mode`; `done` learns whether the picture went out (a cancelled question or
    // dialog sends nothing). Questions and file dialogs are opened, never run in a loop of
    // their own, so `done` may be called after this returns.
    void saveWithMode(int mode, const std::function<void(bool saved)> &done = nullptr);
    // Renders and sends the picture; whether it went out.
    bool writeResult(int mode, const QString &target);
    // `then` gets the file to write for path: path itself when nothing is there; when a file
    // is, the user decides to replace it, keep both (a free numbered name) or not save (empty).
    // The folder is created when missing.
    void confirmTarget(const QString &path, const std::function<void(const QString &target)> &then);
    // `then` gets a file chosen in a save dialog; empty when cancelled.
    void chooseSaveFile(const std::function<void(const QString &target)> &then);
    // "About to Close": continue editing, force close, or save and close.
    void askBeforeClosing();
    void addCustomColor(const QColor &chosen);
    void emitSaveToFile(const QString &path);
    void applyColor(const QColor &color);
    void addToolButtons();
    void addShortcuts();
    void createRedactionMenu();
    void createWidthMenu();
    void updateCustomColorEntries();
    void updateRedactionButton();
    void placeWindow(const QSize &imageSize);
    // At least the form's width, and wide enough for the whole toolbar and the title.
    void updateMinimumSize();
    static constexpr int MinimumEditorWidth = 350;
    static QString desktopFolder();
    static QString picturesFolder();

    Ui::ImageEditor *ui;
    SimpleMenuEx *colorMenu = nullptr;
    SimpleMenuEx *shapeMenu = nullptr;
    SimpleMenu *saveMenu = nullptr;
    QStyle *menuStyle = nullptr; // owned; the save menu's style
    int saveMode = SaveToNimbo;
    QIcon checkmarkIcon;
    QCursor pointCursor;
    ImageEditorScene *scene = nullptr;
    QString imageName;
    QString directory;
    QPixmap resultPixmap;
    QList<QAction *> saveActions;
    QList<QAction *> shapeActions;
    QAction *currentShapeAction = nullptr;
    int shapeMode = 4;
    QString stampPath;

    ViewZoom *zoom = nullptr;
    QSpinBox *zoomBox = nullptr;
    QPointer<QMessageBox> closeQuestion; // open while "About to Close" waits for an answer
    SimpleButton *undoButton = nullptr;
    SimpleButton *redoButton = nullptr;
    SimpleButton *penButton = nullptr;
    SimpleButton *stepButton = nullptr;
    SimpleButton *widthButton = nullptr;
    SimpleMenu *widthMenu = nullptr;
    SimpleMenu *redactionMenu = nullptr;
    QAction *redactAction = nullptr;
    QList<QAction *> widthActions;
    QList<QAction *> customColorActions;
    QList<QColor> customColors;
    int redactionMode = 11; // the scene mode the blur button switches to: blur or pixelate
    bool uploadAvailable = true;
    bool nimboReplaced = false; // saveMode stands in for a stored "Save to Nimbo"
    QString saveFileFolder;     // folder of the last save to a chosen file
    bool saveFailed = false;    // a receiver reported that the save just handed on failed
};
