// SPDX-License-Identifier: GPL-3.0-or-later
// Saving never replaces a file without asking, makes a missing desktop or pictures folder, and
// the stand-alone editor (no tray program to upload with) saves to a chosen file by default.
#include "EditorWindowHarness.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QMessageBox>
#include <QSignalSpy>

class EditorSavingTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void saveIntoTheSourceFolderAsksFirst_data();
    void saveIntoTheSourceFolderAsksFirst();
    void missingDesktopFolderIsMade();
    void standAloneEditorSavesToAChosenFile();
    void saveAndCloseThatSavesNothingKeepsTheWindow();

private:
    EditorWindowHarness h;
    QPixmap image;
};

void EditorSavingTest::initTestCase()
{
    QVERIFY(h.setUpHome());
    image = QPixmap(320, 200);
    image.fill(QColor(40, 120, 200));
}

void EditorSavingTest::init()
{
    QSettings().clear();
    h.createEditor();
}

void EditorSavingTest::cleanup()
{
    h.editor.reset();
}

void EditorSavingTest::saveIntoTheSourceFolderAsksFirst_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("savedAs"); // empty: nothing saved
    QTest::newRow("cancel saves nothing") << "Cancel" << QString();
    QTest::newRow("keep both saves beside it") << "Keep Both"
                                               << "photo-1.png";
    QTest::newRow("replace overwrites") << "Replace"
                                        << "photo.png";
}

void EditorSavingTest::saveIntoTheSourceFolderAsksFirst()
{
    QFETCH(QString, answer);
    QFETCH(QString, savedAs);

    // The original lies in its folder, as when the stand-alone editor opened it, and that
    // folder is the one chosen for saving.
    const QString folder = h.path("source");
    QDir().mkpath(folder);
    QVERIFY(image.save(folder + "/photo.png"));
    QSettings().setValue("imageeditor/saveMode", int(ImageEditor::SaveToDirectory));
    QSettings().setValue("imageeditor/directory", folder);
    h.createEditor();
    QVERIFY(h.open(image, folder + "/photo.png"));

    QString question;
    EditorWindowHarness::whenModalDialog([&](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        QVERIFY(box);
        question = box->text();
        const QList<QAbstractButton *> buttons = box->buttons();
        for (QAbstractButton *button : buttons) {
            if (button->text().remove('&') == answer) {
                button->click();
                return;
            }
        }
        QFAIL("no such answer");
    });
    h.key(Qt::Key_S, Qt::ControlModifier);
    QTRY_VERIFY(!question.isEmpty());
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QVERIFY2(question.contains("photo.png"), qPrintable(question));

    if (savedAs.isEmpty()) {
        QVERIFY(h.exports.isEmpty());
        QVERIFY(h.editor->result().isNull());
    } else {
        QCOMPARE(h.exports.size(), 1);
        QCOMPARE(h.exports.first().fileName, folder + "/" + savedAs);
    }
}

void EditorSavingTest::missingDesktopFolderIsMade()
{
    QSettings().setValue("imageeditor/saveMode", int(ImageEditor::SaveToDesktop));
    h.createEditor();
    QDir(h.desktop()).removeRecursively();
    QVERIFY(h.open(image, h.path("shots/shot.png")));
    h.key(Qt::Key_S, Qt::ControlModifier);
    QVERIFY(QFileInfo(h.desktop()).isDir());
    QCOMPARE(h.exports.size(), 1);
    QCOMPARE(h.exports.first().fileName, h.desktop() + "/shot.png");

    // Saved once there, the next save to the same name asks instead of overwriting.
    QVERIFY(h.exports.first().pixmap.save(h.exports.first().fileName));
    bool asked = false;
    EditorWindowHarness::whenModalDialog([&](QWidget *modal) {
        asked = qobject_cast<QMessageBox *>(modal) != nullptr;
        qobject_cast<QDialog *>(modal)->reject();
    });
    h.key(Qt::Key_S, Qt::ControlModifier);
    QTRY_VERIFY(asked);
    QCOMPARE(h.exports.size(), 1);
}

void EditorSavingTest::standAloneEditorSavesToAChosenFile()
{
    h.editor->setUploadAvailable(false);
    QDir(h.pictures()).removeRecursively();
    QVERIFY(h.open(image, h.path("source/photo.png")));
    QCOMPARE(h.editor->currentSaveMode(), int(ImageEditor::SaveToFile));

    QString offered;
    const QString target = h.pictures() + "/annotated.png";
    EditorWindowHarness::whenModalDialog([&](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        QVERIFY(dialog);
        offered = dialog->selectedFiles().value(0);
        EditorWindowHarness::typeFileName(dialog, target);
        static_cast<QDialog *>(dialog)->accept();
    });
    h.key(Qt::Key_S, Qt::ControlModifier);
    // The dialog is opened, not waited for: the save follows its answer.
    QTRY_COMPARE(h.exports.size(), 1);
    QCOMPARE(offered, h.pictures() + "/photo.png");
    QVERIFY(QFileInfo(h.pictures()).isDir());
    QCOMPARE(h.exports.size(), 1);
    QCOMPARE(h.exports.first().fileName, target);

    // The tray program's stored choice is left as it was.
    h.editor.reset();
    QCOMPARE(QSettings().value("imageeditor/saveMode").toInt(), int(ImageEditor::SaveToNimbo));
}

void EditorSavingTest::saveAndCloseThatSavesNothingKeepsTheWindow()
{
    QSettings().setValue("imageeditor/saveMode", int(ImageEditor::SaveToDesktop));
    h.createEditor();
    QDir().mkpath(h.desktop());
    QVERIFY(image.save(h.desktop() + "/shot.png"));
    QVERIFY(h.open(image, h.path("shots/shot.png")));
    h.scene()->setMode(ImageEditorScene::SquareMode);
    h.drag(QPointF(20, 20), QPointF(120, 120));

    // "Save and Close", then the replace question is cancelled: nothing saved, still open.
    EditorWindowHarness::whenModalDialog([&](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        QVERIFY(box);
        EditorWindowHarness::whenModalDialog(
            [](QWidget *next) { qobject_cast<QDialog *>(next)->reject(); }, box);
        box->button(QMessageBox::Cancel)->click();
    });
    QSignalSpy answered(h.editor.get(), &ImageEditor::closeAnswered);
    // The question is opened, not waited for: the window stays until it is answered.
    QVERIFY(!h.editor->close());
    QTRY_COMPARE(answered.size(), 1);
    QCOMPARE(answered.first().first().toBool(), false);
    QVERIFY(h.exports.isEmpty());
    QVERIFY(h.editor->isVisible());
    QCOMPARE(h.scene()->items().size(), 1);
}

QTEST_MAIN(EditorSavingTest)
#include "tst_EditorSaving.moc"
