// SPDX-License-Identifier: GPL-3.0-or-later
#include "PlainMessageBox.h"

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
    for (QLabel *label : labels) {
        label->setOpenExternalLinks(false);
        label->setTextInteractionFlags(
            label->textInteractionFlags() &
            ~(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard));
        if (label->textFormat() != Qt::PlainText)
            label->setTextFormat(Qt::PlainText);
    }
}

void PlainMessageBox::showEvent(QShowEvent *event)
{
    makePlain(this);
    QMessageBox::showEvent(event);
}
