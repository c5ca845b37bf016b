// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The companion library's interface, as the program loads it by name at run time.
//
// SelectedFiles() returns the full paths of the files the user picked in the desktop's file
// manager (the files it copied or cut to the clipboard), as one zero-terminated UTF-16 text with
// ";" between the paths, or null when there is no such selection. A path that this form cannot
// carry faithfully (one holding ";", or a name that is not valid UTF-8) is left out rather than
// handed on altered. The call blocks until the clipboard's owner has answered, for half a second
// at most: an owner that does not answer in time, like a clipboard owned by the calling process
// itself, gives null.
//
// FreeSelectedFiles() releases a text SelectedFiles() returned; null is ignored.

#if defined(__GNUC__)
#define SHELLUTILS_EXPORT __attribute__((visibility("default")))
#else
#define SHELLUTILS_EXPORT
#endif

extern "C" {
SHELLUTILS_EXPORT char16_t *SelectedFiles();
SHELLUTILS_EXPORT void FreeSelectedFiles(char16_t *files);
}
