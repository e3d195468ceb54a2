#pragma once
// What the player does when a file ends or cannot be played, and the folder order it walks:
// plain rules with their inputs given, so that the window only carries the steps out.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/playback_options.h"

// The window's next step after a notice.
enum class EndStep {
    None,                // nothing: the notice is about a file already replaced
    Restart,             // seek to 0 and play
    QueueOnly,           // the play queue's next entry, if any; else stay paused at the end
    QueueNextOrRestart,  // the play queue's next entry (wrapping); else the folder's next
                         // file; when none opens, restart
    NextOrStop,          // open the next file of the folder; when none opens, stop
    Stop,                // stop and show the idle card
};

class EndOfFileRules {
public:
    // The file reached its end while open (`hasMedia`).
    static EndStep onEnded(RepeatMode mode, bool hasMedia);
    // libmpv gave up on the file. Counts the failures in a row: with Repeat All the walk
    // moves on until every file of the folder (`folderSize`) has failed once, then stops.
    // A failure while another file is open (`hasMedia`) is about a replaced file: None.
    EndStep onFailed(RepeatMode mode, bool hasMedia, size_t folderSize);
    // A file shows its picture: the run of failures is over.
    void onPlaying() { m_failuresInRow = 0; }
    int failuresInRow() const { return m_failuresInRow; }

private:
    int m_failuresInRow = 0;
};

// The file after (`next`) or before `current` in `files` (the folder's order), wrapping
// around; none when `current` is not listed or the folder holds fewer than two files.
std::optional<std::wstring> folderNeighbour(const std::vector<std::wstring>& files,
                                            const std::wstring& current, bool next);
// `files` in the folder order: by UTF-16 code units (no natural order), each name encoded once.
std::vector<std::wstring> sortFolderOrder(std::vector<std::wstring> files);
