// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMessageBox>

class QLabel;

// A message window that shows its texts exactly as they are written.
//
// Message windows name things that come from outside: file names, the service's words, version
// texts and links. A plain QMessageBox guesses whether a text is markup, renders pictures named
// in it and opens its links with the desktop's opener. Here every label of the window is plain
// text and opens nothing, also for texts set after construction (the rule is applied again each
// time the window is shown).
//
// open() (or show()) it and answer through finished() or buttonClicked(): a slot that handles a
// socket, a reply, a timer or a message must never wait in exec().
class PlainMessageBox : public QMessageBox
{
    Q_OBJECT

public:
    explicit PlainMessageBox(QWidget *parent = nullptr);
    PlainMessageBox(Icon icon, const QString &title, const QString &text,
                    StandardButtons buttons = NoButton, QWidget *parent = nullptr);

    // A window that deletes itself once it is answered or closed, opened without waiting for
    // the answer. Connect to its finished() or buttonClicked() for the answer.
    static PlainMessageBox *openNew(Icon icon, const QString &title, const QString &text,
                                    StandardButtons buttons, QWidget *parent);

    // Puts every text label of `box` to plain text that opens no link.
    static void makePlain(QMessageBox *box);
    // Widens `box` so that the window manager has room for its whole title.
    static void keepTitleWhole(QMessageBox *box);

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    static void makeLabelPlain(QLabel *label);
};
