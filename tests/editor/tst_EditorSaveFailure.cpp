// SPDX-License-Identifier: GPL-3.0-or-later
// A save that fails keeps the editor open with its picture and annotations and says why; the
// writer refuses what it cannot write before touching anything.
#include "EditorWindowHarness.h"
#include "ImageFileWriter.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QSignalSpy>

// Checks failed saves at two levels: ImageFileWriter called directly on good and bad paths, and a
// whole editor whose save signal is wired to that writer. The writer returns an empty string for
// success or the reason for failure, and wireWriter() turns that into closing the window or
// reporting the failure. init() only clears the settings, because the editor test must store its
// save mode before it creates the editor. A plain file made once at the start stands where one
// save expects a folder.
class EditorSaveFailureTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void writerSavesOnlyWhatItCan_data();
    void writerSavesOnlyWhatItCan();
    void aFailedSaveKeepsTheEditorAndSaysWhy_data();
    void aFailedSaveKeepsTheEditorAndSaysWhy();

private:
    // The receiver every owner of the editor wires up: write, and report a failure back.
    void wireWriter();

    EditorWindowHarness h;
    QPixmap image;
};

void EditorSaveFailureTest::initTestCase()
{
    QVERIFY(h.setUpHome());
    image = QPixmap(320, 200);
    image.fill(QColor(40, 120, 200));
    // The desktop exists beforehand, so the gif row fails over its type and not over a missing
    // folder.
    QDir().mkpath(h.desktop());
    QFile notAFolder(h.path("not-a-folder"));
    // Opening for writing creates the file, and it closes when the function returns. No path can
    // lead through it as a folder.
    QVERIFY(notAFolder.open(QIODevice::WriteOnly));
}

void EditorSaveFailureTest::init()
{
    QSettings().clear();
}

void EditorSaveFailureTest::cleanup()
{
    // Also runs after the writer rows, which create no editor; there is then nothing to destroy.
    h.editor.reset();
}

// Has to be called after createEditor(), as it connects to the current editor. The lambda may hold
// a raw pointer because that editor is the sender, and the connection ends with it.
void EditorSaveFailureTest::wireWriter()
{
    ImageEditor *editor = h.editor.get();
    QObject::connect(editor, &ImageEditor::saveToFile,
                     [editor](QPixmap &pixmap, const QString &fileName) {
                         const QString why = ImageFileWriter::write(pixmap.toImage(), fileName);
                         if (why.isEmpty())
                             editor->close();
                         else
                             editor->reportSaveFailure(fileName, why);
                     });
}

void EditorSaveFailureTest::writerSavesOnlyWhatItCan_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("written");
    QTest::newRow("png") << "shot.png" << true;
    // The suffix has to be recognised whatever its case.
    QTest::newRow("jpeg, upper-case suffix") << "shot.JPG" << true;
    QTest::newRow("gif is a type the toolkit cannot write") << "diagram.gif" << false;
    QTest::newRow("no type at all") << "diagram" << false;
    QTest::newRow("an unknown type") << "diagram.xyz" << false;
    QTest::newRow("a folder that is a file") << "not-a-folder/shot.png" << false;
    QTest::newRow("a folder that does not exist") << "missing/shot.png" << false;
}

void EditorSaveFailureTest::writerSavesOnlyWhatItCan()
{
    QFETCH(QString, name);
    QFETCH(bool, written);
    const QString path = h.path(name);
    const QString why = ImageFileWriter::write(image.toImage(), path, 90);
    // The returned reason and the file on disk must agree: no reason exactly when the file exists.
    QCOMPARE(why.isEmpty(), written);
    QCOMPARE(QFileInfo(path).isFile(), written);
    if (written) {
        // Reading the file back proves it is a real image, not just a file of that name.
        QCOMPARE(QImage(path).size(), image.size());
        QVERIFY(QFile::remove(path));
    }
    // Nothing half-written is left beside it either.
    const QStringList left = QDir(QFileInfo(path).absolutePath())
                                 .entryList(QDir::Files | QDir::Hidden)
                                 .filter(QFileInfo(path).fileName());
    QVERIFY2(left.isEmpty(), qPrintable(left.join(' ')));
}

void EditorSaveFailureTest::aFailedSaveKeepsTheEditorAndSaysWhy_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("imageName");
    QTest::addColumn<QString>("folder"); // for the chosen-folder mode
    QTest::addColumn<QString>("reason");
    // The reason shown must name the suffix that could not be written.
    QTest::newRow("save to desktop as gif")
        << int(ImageEditor::SaveToDesktop) << "shots/diagram.gif" << QString() << ".gif";
    QTest::newRow("save into a folder that is a file")
        << int(ImageEditor::SaveToDirectory) << "shots/diagram.png"
        << "not-a-folder"
        << "";
}

void EditorSaveFailureTest::aFailedSaveKeepsTheEditorAndSaysWhy()
{
    QFETCH(int, mode);
    QFETCH(QString, imageName);
    QFETCH(QString, folder);
    QFETCH(QString, reason);
    // The mode and folder are stored first, so that the editor created below starts with them.
    QSettings().setValue("imageeditor/saveMode", mode);
    if (!folder.isEmpty())
        QSettings().setValue("imageeditor/directory", h.path(folder));
    h.createEditor();
    wireWriter();
    QVERIFY(h.open(image, h.path(imageName)));
    h.scene()->setMode(ImageEditorScene::SquareMode);
    h.drag(QPointF(20, 20), QPointF(120, 120));
    QCOMPARE(h.scene()->items().size(), 1);

    h.key(Qt::Key_S, Qt::ControlModifier);
    // Saving returned at once; the window that says why waits for its answer on its own.
    QMessageBox *box = nullptr;
    // Polls until the box is up; the extra parentheses keep the assignment as one condition.
    QTRY_VERIFY((box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())));
    // For the gif row this is the desktop folder plus "/diagram.gif"; only the file name of the
    // opened image is kept.
    const QString target = (folder.isEmpty() ? h.desktop() : h.path(folder)) + QLatin1Char('/') +
                           QFileInfo(imageName).fileName();
    QCOMPARE(box->text(), QStringLiteral("The image could not be saved to %1.").arg(target));
    QVERIFY2(!box->informativeText().isEmpty(), "no reason given");
    QVERIFY2(box->informativeText().contains(reason), qPrintable(box->informativeText()));
    // As plain text, a file name that looks like markup is shown as it is.
    QCOMPARE(box->textFormat(), Qt::PlainText);
    QVERIFY(!QFileInfo::exists(target));
    QVERIFY(h.editor->isVisible());
    QCOMPARE(h.scene()->items().size(), 1);
    // No result is recorded, which is why closing has to ask again below.
    QVERIFY(h.editor->result().isNull());
    // This box has to be gone before close(), or the handler below could meet it instead of the
    // question.
    box->button(QMessageBox::Ok)->click();
    QTRY_VERIFY(!QApplication::activeModalWidget());

    // Nothing was kept, so closing asks again instead of dropping the annotations.
    QString asked;
    EditorWindowHarness::whenModalDialog([&](QWidget *modal) {
        auto *question = qobject_cast<QMessageBox *>(modal);
        QVERIFY(question);
        asked = question->text();
        question->button(QMessageBox::Ok)->click(); // "Continue editing"
    });
    QSignalSpy answered(h.editor.get(), &ImageEditor::closeAnswered);
    // The question is opened, not waited for: the window stays until it is answered.
    QVERIFY(!h.editor->close());
    QTRY_COMPARE(answered.size(), 1);
    // False means the window was told to stay.
    QCOMPARE(answered.first().first().toBool(), false);
    QCOMPARE(asked, QStringLiteral("About to Close"));
    QVERIFY(h.editor->isVisible());
    QCOMPARE(h.scene()->items().size(), 1);
}

// Supplies main() with a QApplication, which the windows and message boxes here need.
QTEST_MAIN(EditorSaveFailureTest)
#include "tst_EditorSaveFailure.moc"
