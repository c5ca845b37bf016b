// SPDX-License-Identifier: GPL-3.0-or-later
// The window on a small capture: every toolbar button whole and the title readable, the
// picture in the middle of the view; the zoom shown in the toolbar and typed there; colour
// swatches of at least 16 pixels; the close question's buttons with icons that say what they
// do, answered without the window waiting for it.
#include "EditorWindowHarness.h"
#include "SimpleMenuEx.h"
#include "ViewZoom.h"

#include <QAbstractButton>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStyle>

namespace {

// Compares icons by what they draw at 16 by 16 pixels, since QIcon has no equality operator. Both
// images are brought to one format first, so that a different pixel storage doesn't count as a
// difference. A null icon matches nothing, so a positive result also proves that both icons exist.
bool sameIcon(const QIcon &a, const QIcon &b)
{
    return !a.isNull() && !b.isNull() &&
           a.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32) ==
               b.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace

// The harness and its private home last for the whole run, while each test gets a new editor,
// opened on the same 40 by 24 picture with empty settings. The home must be set up before the
// first editor is created, hence initTestCase.
class EditorFaceTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(h.setUpHome());
        small = QPixmap(40, 24);
        small.fill(QColor(30, 160, 90));
    }

    void init()
    {
        // Must come before the editor is created, so that it starts from defaults and not from
        // what the previous test stored.
        QSettings().clear();
        h.createEditor();
        QVERIFY(h.open(small, h.path("shots/Screen shot 2026-12-15 at 9.05.07 AM.png")));
    }

    // Destroying the window sends no close event, so the close question can't appear here even
    // after a test has drawn something.
    void cleanup() { h.editor.reset(); }

    void aSmallCaptureGetsTheWholeToolbarAndTitle()
    {
        QWidget *toolbar = h.editor->findChild<QWidget *>(QStringLiteral("toolbarWidget"));
        QVERIFY(toolbar);
        // The picture is far narrower than the toolbar, so the window can't take its width from
        // the image alone.
        QVERIFY(h.editor->width() >= toolbar->layout()->minimumSize().width());
        const auto buttons = toolbar->findChildren<QAbstractButton *>();
        QVERIFY(buttons.size() >= 10);
        for (QAbstractButton *button : buttons) {
            if (!button->isVisible())
                continue;
            QVERIFY2(toolbar->rect().contains(button->geometry()),
                     qPrintable(button->objectName()));
            QVERIFY2(button->width() >= qMax(16, button->minimumWidth()),
                     qPrintable(button->objectName()));
        }
        // The image's name shows whole.
        auto *name = h.editor->findChild<QLineEdit *>(QStringLiteral("imageNameLineEdit"));
        QVERIFY(name);
        // The folder and the last suffix are dropped, but the dots within "9.05.07" stay.
        QCOMPARE(name->text(), QStringLiteral("Screen shot 2026-12-15 at 9.05.07 AM"));
        QVERIFY(name->width() >= name->fontMetrics().horizontalAdvance(name->text()));
        // The title, bold as window managers draw it, beside a title bar's buttons.
        QFont bold = h.editor->font();
        bold.setBold(true);
        QVERIFY(h.editor->width() >=
                QFontMetrics(bold).horizontalAdvance(h.editor->windowTitle()) + 100);
    }

    void aSmallPictureSitsInTheMiddleOfTheView()
    {
        const QRect picture = h.view()->mapFromScene(QRectF(0, 0, 40, 24)).boundingRect();
        // One pixel of difference is allowed because QRect::center() rounds to whole pixels: a
        // span of 40 pixels from 0 has its centre at 19.
        const QPoint offset = h.viewport()->rect().center() - picture.center();
        QVERIFY2(qAbs(offset.x()) <= 1 && qAbs(offset.y()) <= 1,
                 qPrintable(QStringLiteral("%1,%2").arg(offset.x()).arg(offset.y())));
        // Makes sure there is real space around the picture; in a view that just fits it, the
        // centring check would prove little.
        QVERIFY(h.viewport()->width() > 40 * 2);
    }

    void theZoomIsShownAndCanBeTyped()
    {
        auto *box = h.editor->findChild<QSpinBox *>(QStringLiteral("zoomSpinBox"));
        QVERIFY(box);
        QVERIFY(box->isVisible());
        QCOMPARE(box->value(), 100);
        QCOMPARE(box->text(), QStringLiteral("100 %"));

        h.editor->viewZoom()->zoomIn();
        QCOMPARE(box->value(), qRound(h.editor->viewZoom()->factor() * 100));
        QVERIFY(box->value() > 100);

        box->setFocus();
        box->selectAll();
        // The selected number is replaced, so the box holds 250 and Return applies 250 / 100 = 2.5
        // as the factor. Typing a zoom also ends the fitted state.
        QTest::keyClicks(box, QStringLiteral("250"));
        QTest::keyClick(box, Qt::Key_Return);
        QCOMPARE(h.editor->viewZoom()->factor(), 2.5);
        QVERIFY(!h.editor->viewZoom()->isFitted());
    }

    void colourSwatchesAreAtLeastSixteenPixels()
    {
        auto *menu = qobject_cast<SimpleMenuEx *>(h.button("colorToolButton")->menu());
        QVERIFY(menu);
        const QAction *first = menu->entryList().first();
        const QList<QSize> sizes = first->icon().availableSizes();
        QVERIFY(!sizes.isEmpty());
        QVERIFY(sizes.first().width() >= 16 && sizes.first().height() >= 16);
        // With no sizes, value(0) gives an invalid QSize of -1 by -1, which fails the check below
        // instead of reading past the list.
        const QSize onButton = h.button("colorToolButton")->icon().availableSizes().value(0);
        QVERIFY(onButton.width() >= 16 && onButton.height() >= 16);
    }

    void theCloseQuestionsButtonsShowWhatTheyDo()
    {
        h.scene()->setMode(ImageEditorScene::SquareMode);
        // Leaves an annotation that hasn't been exported, which is what makes close() ask.
        h.drag(QPointF(5, 5), QPointF(30, 20));
        QIcon save;
        QIcon force;
        QIcon keep;
        QStyle *style = h.editor->style();
        // Set up before close(), but run later from the event loop. It copies the icons out while
        // the box exists, because they are compared after it has been answered.
        EditorWindowHarness::whenModalDialog([&](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            QVERIFY(box);
            for (QAbstractButton *button : box->buttons()) {
                if (button->text() == QLatin1String("Save and Close"))
                    save = button->icon();
                else if (button->text() == QLatin1String("Force Close"))
                    force = button->icon();
                else if (button->text() == QLatin1String("Continue editing"))
                    keep = button->icon();
            }
            box->button(QMessageBox::Ok)->click(); // "Continue editing"
        });
        // Connected before close(), so that the answer can't be missed.
        QSignalSpy answered(h.editor.get(), &ImageEditor::closeAnswered);
        // close() returns false at once, with the question still open. QTRY_COMPARE then runs the
        // event loop, in which the watcher finds the box and clicks, and closeAnswered delivers
        // false: the window stays.
        QVERIFY(!h.editor->close());
        QTRY_COMPARE(answered.size(), 1);
        QCOMPARE(answered.first().first().toBool(), false);
        QVERIFY(h.editor->isVisible());

        QVERIFY(sameIcon(save, style->standardIcon(QStyle::SP_DialogSaveButton)));
        QVERIFY(!sameIcon(save, style->standardIcon(QStyle::SP_DialogCancelButton)));
        QVERIFY(sameIcon(force, style->standardIcon(QStyle::SP_DialogDiscardButton)));
        // "Continue editing" sits on the box's Ok button, yet must show neither the standard OK
        // icon nor the Cancel one.
        QVERIFY(!sameIcon(keep, style->standardIcon(QStyle::SP_DialogOkButton)));
        QVERIFY(!sameIcon(keep, style->standardIcon(QStyle::SP_DialogCancelButton)));
    }

private:
    EditorWindowHarness h;
    QPixmap small;
};

QTEST_MAIN(EditorFaceTest)
#include "tst_EditorFace.moc"
