// SPDX-License-Identifier: GPL-3.0-or-later
// snapvale-annotate FILE: opens one image in the annotation window, without the tray program.
// "Save to desktop", "Select folder to save to" and "Save to file..." write the file; "Copy to
// clipboard" keeps the program running, with the window closed, until another program takes the
// clipboard over. Uploading needs the tray program: its entry is hidden, and the default save is
// a plain save to a file chosen in a dialog.
#include "DisplayProbe.h"
#include "ImageEditor.h"
#include "ImageFileWriter.h"
#include "PlainMessageBox.h"

#include <QApplication>
#include <QClipboard>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTextStream>

int main(int argc, char **argv)
{
    // --help and --version answer without a display; the toolkit would end the process on
    // opening one that is not there.
    const bool haveDisplay = DisplayProbe::available();
    if (!haveDisplay)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("NimboNet"));
    QCoreApplication::setApplicationName(QStringLiteral("Snapvale"));
    QCoreApplication::setApplicationVersion(QStringLiteral(SNAPVALE_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Annotates an image and saves it, copies it or hands it to Snapvale."));
    parser.addHelpOption();
    // Answered as snapvale answers it: the program's own name, lower case, and the version.
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Displays version information."));
    parser.addOption(version);
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("the image to annotate"));
    parser.process(app);
    if (parser.isSet(version)) {
        QTextStream(stdout) << "snapvale-annotate " SNAPVALE_VERSION "\n";
        return 0;
    }
    QTextStream err(stderr);
    if (parser.positionalArguments().size() != 1) {
        err << parser.helpText();
        return 2;
    }

    if (!haveDisplay) {
        err << "snapvale-annotate: no graphical session to open the editor in (DISPLAY is not "
               "set or cannot be opened)\n";
        return 1;
    }

    const QString path = QFileInfo(parser.positionalArguments().first()).absoluteFilePath();
    QImageReader reader(path);
    reader.setAutoTransform(true);
    QPixmap pixmap = QPixmap::fromImage(reader.read());
    if (pixmap.isNull()) {
        err << "snapvale-annotate: cannot read " << path << ": " << reader.errorString() << "\n";
        return 1;
    }

    int code = 0;
    ImageEditor editor;
    QObject::connect(&editor, &ImageEditor::saveToFile, [&](QPixmap &result, const QString &file) {
        const QString why = ImageFileWriter::write(result.toImage(), file);
        if (why.isEmpty()) {
            QTextStream(stdout) << file << "\n";
            editor.close();
            return;
        }
        err << "snapvale-annotate: cannot write " << file << ": " << why << "\n";
        err.flush();
        code = 1;
        editor.reportSaveFailure(file, why);
    });
    QObject::connect(&editor, &ImageEditor::copyToClipboard, [&](QPixmap &result) {
        QClipboard *clipboard = QApplication::clipboard();
        clipboard->setPixmap(result);
        editor.hide();
        // The X clipboard lives in its owner; stay until another program owns it.
        QObject::connect(clipboard, &QClipboard::dataChanged, &app, [clipboard] {
            if (!clipboard->ownsClipboard())
                QCoreApplication::quit();
        });
        QApplication::setQuitOnLastWindowClosed(false);
    });
    // Uploading needs the tray program's account; the work is kept on the desktop instead, so
    // that "Save and Close" never loses it.
    QObject::connect(&editor, &ImageEditor::uploadToNet, [&](QPixmap &result, bool, bool) {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        QDir().mkpath(folder);
        const QString file =
            folder + QLatin1Char('/') + QFileInfo(editor.imageFileName()).fileName();
        PlainMessageBox::openNew(
            QMessageBox::Information, QCoreApplication::applicationName(),
            QObject::tr("Uploading needs the Snapvale tray program; the image is saved to %1 "
                        "instead.")
                .arg(file),
            QMessageBox::Ok, &editor);
        emit editor.saveToFile(result, file);
    });

    editor.setUploadAvailable(false);
    editor.clearImage();
    editor.resize(100, 100);
    editor.move(100, 100);
    editor.openImage(pixmap, path);
    editor.show();
    editor.raise();
    editor.activateWindow();
    const int exitCode = app.exec();
    return code ? code : exitCode;
}
