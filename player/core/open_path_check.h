#pragma once
// What a path given to the player names, decided from its status alone:
// nothing is opened or read, so a FIFO, a device or a slow file never blocks
// the caller. Links are followed.

#include <string>
#include <string_view>

enum class OpenPathKind {
    Missing,         // nothing there, a broken link, or no access to its status
    RegularFile,     // the only kind handed to playback
    Folder,          // opened by listing its playable files, one level deep
    NotRegularFile,  // FIFO, socket, device: refused
};

OpenPathKind classifyOpenPath(std::wstring_view path);

// `path` against the current folder when it is relative, so that what is
// opened, logged and handed on never depends on where the player was started.
// Empty stays empty; the name's bytes are kept.
std::wstring absoluteOpenPath(std::wstring_view path);
