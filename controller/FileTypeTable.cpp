// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileTypeTable.h"

#include <QStringList>

namespace {

// Maps a file name to a type number and that number to an icon path. typeOf walks the rows from
// top to bottom and stops at the first suffix that ends the name; iconResource uses the number as
// an index. "song.MP3" gives type 10 and so icon_music.png.
struct Row
{
    int type;
    const char *suffixes; // separated by blanks, in the order they are tested
};

// In the order they are tested.
const Row rows[] = {
    {3, ".ai"},
    {4, ".psd"},
    {5, ".bookmark"},
    {6, ".doc .docx"},
    {7, ".xls .csv .xlsx"},
    {8, ".ppt .pptx .pps"},
    {9, ".fla .flash"},
    {1, ".png .bmp .jpg .jpeg"},
    {2, ".mov .m4v .mp4 .flv .divx .avi .mpg .rm .swf .vob .wmv"},
    {10, ".mp3 .m4a .ape .flac .wav .aac .aif .m3u .mid .mpa .wma .ra"},
    {11, ".html .htm .php"},
    {12, ".zip .tar .rar .dmg .iso .msi"},
};

// Ordered by type number, unlike the rows above, which stand in test order. A new type needs an
// entry at its own index and a larger typeCount.
const char *const icons[FileTypeTable::typeCount] = {
    ":/res/icon_file.png", ":/res/icon_image.png",    ":/res/icon_video.png", ":/res/icon_ai.png",
    ":/res/icon_psd.png",  ":/res/icon_bookmark.png", ":/res/icon_doc.png",   ":/res/icon_xls.png",
    ":/res/icon_ppt.png",  ":/res/icon_fla.png",      ":/res/icon_music.png", ":/res/icon_html.png",
    ":/res/icon_zip.png",
};

} // namespace

int FileTypeTable::typeOf(const QString &fileName)
{
    for (const Row &row : rows) {
        const QStringList suffixes = QString::fromLatin1(row.suffixes).split(QLatin1Char(' '));
        for (const QString &suffix : suffixes)
            if (fileName.endsWith(suffix, Qt::CaseInsensitive))
                return row.type;
    }
    // No suffix matched, which includes names without a dot.
    return 0;
}

QString FileTypeTable::iconResource(int type)
{
    if (type < 0 || type >= typeCount)
        type = 0;
    return QLatin1String(icons[type]);
}
