// SPDX-License-Identifier: GPL-3.0-or-later
#include "shellutils.h"

#include "ClipboardReader.h"
#include "CopiedFileList.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits.h>
#include <unistd.h>

namespace {

// Short, because the program calls this on its only thread that serves the user.
constexpr std::chrono::milliseconds timeout(500);

struct Source
{
    const char *target;
    CopiedFileList::Format format;
};

// In order of preference: the file managers' own forms before the generic URI list, which
// browsers also offer for links; plain text only in the form Nautilus marks as a file list.
constexpr Source sources[] = {
    {"x-special/gnome-copied-files", CopiedFileList::Format::CopiedFiles},
    {"x-special/mate-copied-files", CopiedFileList::Format::CopiedFiles},
    {"text/uri-list", CopiedFileList::Format::UriList},
    {"UTF8_STRING", CopiedFileList::Format::NautilusText},
};

std::string hostName()
{
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof(name) - 1) != 0) {
        return {};
    }
    return name;
}

std::u16string selection()
{
    ClipboardReader reader(timeout);
    if (!reader.hasForeignOwner()) {
        return {};
    }
    const std::vector<xcb_atom_t> offered = reader.targets();
    if (offered.empty()) {
        return {};
    }
    const std::string host = hostName();
    for (const Source &source : sources) {
        const xcb_atom_t target = reader.atom(source.target);
        if (std::find(offered.begin(), offered.end(), target) == offered.end()) {
            continue;
        }
        std::string data;
        if (!reader.read(target, data)) {
            continue;
        }
        const std::u16string text =
            CopiedFileList::join(CopiedFileList::paths(source.format, data, host));
        if (!text.empty()) {
            return text;
        }
    }
    return {};
}

} // namespace

char16_t *SelectedFiles()
{
    try {
        const std::u16string text = selection();
        if (text.empty()) {
            return nullptr;
        }
        auto *result = static_cast<char16_t *>(std::malloc((text.size() + 1) * sizeof(char16_t)));
        if (!result) {
            return nullptr;
        }
        std::memcpy(result, text.data(), text.size() * sizeof(char16_t));
        result[text.size()] = u'\0';
        return result;
    } catch (...) {
        // Nothing may unwind into a caller that only knows the C interface.
        return nullptr;
    }
}

void FreeSelectedFiles(char16_t *files)
{
    std::free(files);
}
