// SPDX-License-Identifier: GPL-3.0-or-later
#include "PlainMessageBox.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QSpacerItem>
#include <QVariant>

#include <QChildEvent>
#include <QLabel>

PlainMessageBox::PlainMessageBox(QWidget *parent) : QMessageBox(parent)
{
    setTextFormat(Qt::PlainText);
}

PlainMessageBox::PlainMessageBox(Icon icon, const QString &title, const QString &text,
                                 StandardButtons buttons, QWidget *parent)
    : QMessageBox(icon, title, QString(), buttons, parent)
{
    // The format first: a text set while the format is automatic would be guessed at once.
    setTextFormat(Qt::PlainText);
    setText(text);
}

PlainMessageBox *PlainMessageBox::openNew(Icon icon, const QString &title, const QString &text,
                                          StandardButtons buttons, QWidget *parent)
{
    auto *box = new PlainMessageBox(icon, title, text, buttons, parent);
    connect(box, &QDialog::finished, box, &QObject::deleteLater);
    box->open();
    return box;
}

void PlainMessageBox::makePlain(QMessageBox *box)
{
    if (!box)
        return;
    box->setTextFormat(Qt::PlainText);
    // The informative text has a label of its own whose format QMessageBox leaves automatic.
    const QList<QLabel *> labels = box->findChildren<QLabel *>();
    for (QLabel *label : labels)
        makeLabelPlain(label);
}

void PlainMessageBox::makeLabelPlain(QLabel *label)
{
    label->setOpenExternalLinks(false);
    label->setTextInteractionFlags(label->textInteractionFlags() &
                                   ~(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard));
    // Setting the format again reads a text already there anew.
    if (label->textFormat() != Qt::PlainText)
        label->setTextFormat(Qt::PlainText);
}

bool PlainMessageBox::event(QEvent *event)
{
    // The informative and detailed texts get their labels only when first set, possibly while
    // the window is already open: each is made plain as it joins the window, before its text.
    if (event->type() == QEvent::ChildAdded)
        if (auto *label = qobject_cast<QLabel *>(static_cast<QChildEvent *>(event)->child()))
            makeLabelPlain(label);
    return QMessageBox::event(event);
}

void PlainMessageBox::showEvent(QShowEvent *event)
{
    makePlain(this);
    keepTitleWhole(this);
    QMessageBox::showEvent(event);
}

void PlainMessageBox::keepTitleWhole(QMessageBox *box)
{
    // A short text makes a narrow window, whose title the window manager then cuts
    // ("Snapvale... 42 Error"). The window is made wide enough for its title and the title
    // bar's buttons; the message box sizes itself from its layout, so the width goes in there.
    auto *grid = qobject_cast<QGridLayout *>(box->layout());
    if (!grid)
        return;
    QFont font = box->font();
    font.setBold(true); // most window managers draw titles bold
    const int wanted = QFontMetrics(font).horizontalAdvance(box->windowTitle()) + 140;
    if (box->property("titleSpacerWidth").toInt() >= wanted)
        return;
    box->setProperty("titleSpacerWidth", wanted);
    grid->addItem(new QSpacerItem(wanted, 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                  grid->rowCount(), 0, 1, grid->columnCount());
}
