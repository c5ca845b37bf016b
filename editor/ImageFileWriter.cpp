// SPDX-License-Identifier: GPL-3.0-or-later
#include "ImageFileWriter.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImageWriter>
#include <QSaveFile>

namespace {

// Maps a file name's suffix to an image format and saves a picture in it, checking the picture and
// the name before the target is opened. Each failure returns at once with its reason.
QByteArray formatOf(const QString &path)
{
    return QFileInfo(path).suffix().toLower().toLatin1();
}

QString tr(const char *text)
{
    return QCoreApplication::translate("ImageFileWriter", text);
}

} // namespace

bool ImageFileWriter::canWrite(const QString &path)
{
    const QByteArray format = formatOf(path);
    // Qt lists its format names in lower case, which is why formatOf lowers the suffix:
    // "Photo.PNG" is looked up as "png".
    return !format.isEmpty() && QImageWriter::supportedImageFormats().contains(format);
}

QString ImageFileWriter::write(const QImage &image, const QString &path, int quality)
{
    if (image.isNull())
        return tr("There is no picture to save.");
    const QByteArray format = formatOf(path);
    if (format.isEmpty())
        return tr("The file name has no type: end it with .png or .jpg.");
    if (!canWrite(path))
        return tr("Pictures cannot be saved as .%1 files: choose .png or .jpg.")
            .arg(QString::fromLatin1(format));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    QImageWriter writer(&file, format);
    writer.setQuality(quality);
    if (!writer.write(image)) {
        file.cancelWriting();
        return writer.errorString();
    }
    // The target is replaced only here, so an error at this point counts as much as one while
    // writing.
    if (!file.commit())
        return file.errorString();
    return QString();
}
