#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Renders the 13 file-type icons of the cloud client (recent uploads menu) into
# resources/client/ from the full-colour mimetype icons of Debian's adwaita-icon-theme
# (CC-BY-SA-3.0 or LGPL-3, see resources/client/LICENSE.icons). Types that Adwaita has no icon
# of its own for (Illustrator, Photoshop, Flash, bookmarks) get the nearest Adwaita icon with a
# small label or emblem, so the set stays one style.
# Needs: adwaita-icon-theme, imagemagick, fonts-dejavu-core.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/resources/client
theme=/usr/share/icons/Adwaita
size=48
mkdir -p "$out"

src() { echo "$theme/512x512/mimetypes/$1.png"; }

plain() { # name source
    convert "$(src "$2")" -filter Lanczos -resize ${size}x${size} -strip "PNG32:$out/$1.png"
}

labelled() { # name source label colour
    convert "$(src "$2")" -filter Lanczos -resize ${size}x${size} \
        \( -size 34x16 xc:none -fill "$4" -draw 'roundrectangle 0,0 33,15 4,4' \
           -fill white -font DejaVu-Sans-Bold -pointsize 11 -gravity center -annotate +0+0 "$3" \) \
        -gravity south -geometry +0+1 -composite -strip "PNG32:$out/$1.png"
}

emblem() { # name source emblem
    convert "$(src "$2")" -filter Lanczos -resize ${size}x${size} \
        \( "$theme/48x48/legacy/$3.png" -filter Lanczos -resize 26x26 \) \
        -gravity southeast -geometry +0+0 -composite -strip "PNG32:$out/$1.png"
}

plain icon_file application-x-generic
plain icon_image image-x-generic
plain icon_video video-x-generic
labelled icon_ai x-office-drawing AI '#c64600'
labelled icon_psd image-x-generic PSD '#1c71d8'
emblem icon_bookmark text-x-generic starred
plain icon_doc x-office-document
plain icon_xls x-office-spreadsheet
plain icon_ppt x-office-presentation
labelled icon_fla video-x-generic FLA '#c01c28'
plain icon_music audio-x-generic
plain icon_html text-html
plain icon_zip package-x-generic
