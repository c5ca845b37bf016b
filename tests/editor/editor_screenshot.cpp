// SPDX-License-Identifier: GPL-3.0-or-later
// Shows the annotation window with a few annotations drawn the way a user draws them (tool
// buttons, drags and typing on the view) and writes a picture of the screen area of the window,
// decoration included, to the file named by the first argument. Run by
// scripts/screenshot-editor.sh on a private display.
#include "ImageEditor.h"
#include "ImageEditorScene.h"
#include "SimpleButton.h"
#include "SimpleMenuEx.h"

#include <QApplication>
#include <QGraphicsView>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTest>
#include <QVBoxLayout>

namespace {

// Something worth annotating: a small report window, rendered off screen.
QPixmap sampleScreenshot()
{
    QWidget page;
    page.setFixedSize(560, 340);
    page.setAutoFillBackground(true);
    QPalette palette = page.palette();
    palette.setColor(QPalette::Window, QColor(0xf6, 0xf5, 0xf4));
    page.setPalette(palette);
    auto *layout = new QVBoxLayout(&page);
    auto *title = new QLabel(QStringLiteral("Quarterly figures"));
    QFont font = title->font();
    font.setPointSize(16);
    font.setBold(true);
    title->setFont(font);
    layout->addWidget(title);
    auto *contact = new QLineEdit(QStringLiteral("jane.doe@example.org  +1 555 0100"));
    layout->addWidget(contact);
    auto *table = new QTableWidget(5, 3);
    table->setHorizontalHeaderLabels({"Region", "Orders", "Revenue"});
    const char *rows[5][3] = {{"North", "1 204", "48 160"},
                              {"East", "987", "39 480"},
                              {"South", "1 530", "61 200"},
                              {"West", "842", "33 680"},
                              {"Total", "4 563", "182 520"}};
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 3; ++c)
            table->setItem(r, c, new QTableWidgetItem(QString::fromLatin1(rows[r][c])));
    table->horizontalHeader()->setStretchLastSection(true);
    table->verticalHeader()->hide();
    layout->addWidget(table);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(new QPushButton(QStringLiteral("Export")));
    buttons->addWidget(new QPushButton(QStringLiteral("Close")));
    layout->addLayout(buttons);
    page.ensurePolished();
    layout->activate();
    return page.grab();
}

void send(QWidget *target, QEvent::Type type, const QPoint &pos, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, pos, target->mapToGlobal(pos), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

void drag(QGraphicsView *view, const QPoint &from, const QPoint &to)
{
    QWidget *viewport = view->viewport();
    const QPoint a = view->mapFromScene(from);
    const QPoint b = view->mapFromScene(to);
    send(viewport, QEvent::MouseButtonPress, a, Qt::LeftButton);
    for (int i = 1; i <= 12; ++i)
        send(viewport, QEvent::MouseMove, a + (b - a) * i / 12, Qt::LeftButton);
    send(viewport, QEvent::MouseButtonRelease, b, Qt::NoButton);
    QTest::qWait(30);
    // Deselected, so that the next colour choice does not restyle it.
    view->scene()->clearSelection();
}

void clickOn(QGraphicsView *view, const QPoint &at)
{
    const QPoint p = view->mapFromScene(at);
    send(view->viewport(), QEvent::MouseButtonPress, p, Qt::LeftButton);
    send(view->viewport(), QEvent::MouseButtonRelease, p, Qt::NoButton);
    QTest::qWait(30);
    view->scene()->clearSelection();
}

void click(QWidget *button)
{
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
    QTest::qWait(30);
}

// Chooses a grid entry as if from the menu: the entry's own action, which is what a release
// over that cell triggers.
void choose(ImageEditor &editor, const char *button, int entry)
{
    auto *owner = editor.findChild<SimpleButton *>(QLatin1String(button));
    qobject_cast<SimpleMenuEx *>(owner->menu())->entryList().at(entry)->trigger();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("NimboNet"));
    QCoreApplication::setApplicationName(QStringLiteral("Snapvale"));
    if (argc < 2) {
        qCritical("usage: editor_screenshot OUTPUT.png");
        return 2;
    }

    QPixmap image = sampleScreenshot();
    ImageEditor editor;
    QCursor::setPos(QGuiApplication::primaryScreen()->geometry().center() + QPoint(330, 230));
    editor.clearImage();
    editor.resize(100, 100);
    editor.move(100, 100);
    editor.openImage(image, QStringLiteral("/home/user/Desktop/Quarterly figures.png"));
    editor.show();
    editor.raise();
    editor.activateWindow();
    if (!QTest::qWaitForWindowExposed(&editor))
        return 1;
    QTest::qWait(300);

    auto *view = editor.findChild<QGraphicsView *>(QStringLiteral("graphicsView"));
    auto *scene = editor.findChild<ImageEditorScene *>();
    auto tool = [&](const char *name) {
        return editor.findChild<SimpleButton *>(QLatin1String(name));
    };

    // A red outline around the total row.
    choose(editor, "colorToolButton", 16);
    choose(editor, "shapeToolButton", 3);
    drag(view, QPoint(14, 218), QPoint(548, 252));

    // A yellow highlighter stroke over the title.
    choose(editor, "colorToolButton", 26);
    click(tool("highlightToolButton"));
    drag(view, QPoint(18, 30), QPoint(200, 30));

    // The contact line redacted (the blur tool's key).
    QTest::keyClick(view->viewport(), Qt::Key_B);
    drag(view, QPoint(12, 50), QPoint(330, 80));

    // An arrow and a note, in the default green.
    choose(editor, "colorToolButton", 18);
    click(tool("arrowToolButton"));
    drag(view, QPoint(470, 150), QPoint(420, 236));
    click(tool("textToolButton"));
    drag(view, QPoint(380, 96), QPoint(548, 146));
    const QPoint note = view->mapFromScene(QPoint(460, 120));
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, note);
    QTest::keyClicks(view->viewport(), QStringLiteral("Total checked against the ledger"));
    scene->clearSelection();
    scene->setFocusItem(nullptr);

    // Numbered steps beside the regions, in red.
    choose(editor, "colorToolButton", 16);
    QTest::keyClick(view->viewport(), Qt::Key_N);
    for (int row = 0; row < 4; ++row)
        clickOn(view, QPoint(98, 110 + row * 31));

    // Back to selecting, pointer over the save button as if about to save.
    QTest::keyClick(view->viewport(), Qt::Key_V);
    SimpleButton *save = tool("saveToolButton");
    QCursor::setPos(save->mapToGlobal(save->rect().center()));
    QTest::qWait(300);

    const QRect frame = editor.frameGeometry();
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(
        0, frame.x(), frame.y(), frame.width(), frame.height());
    if (!shot.save(QString::fromLocal8Bit(argv[1])))
        return 1;
    // Nothing was exported: leave without the close question.
    scene->setImage(QPixmap());
    return 0;
}
