/*
 * Decides the player's next step when a file ends or fails, and orders and walks a folder's files.
 * onEnded maps the repeat mode alone. onFailed keeps the only state, the run of failures, which
 * onPlaying clears, so a Repeat All walk over unplayable files stops after one pass.
 * sortFolderOrder fixes the folder order once, and folderNeighbour steps through that list with
 * wraparound.
 */
#include "playback/end_of_file_rules.h"

#include <algorithm>
#include <utility>

#include "platform/text.h"

EndStep EndOfFileRules::onEnded(RepeatMode mode, bool hasMedia) {
    if (!hasMedia)
        return EndStep::None;
    if (mode == RepeatMode::One)
        return EndStep::Restart;
    if (mode == RepeatMode::All)
        return EndStep::QueueNextOrRestart;
    return EndStep::QueueOnly;
}

// With Repeat All and three files, the first and second failures give NextOrStop, and the third
// gives Stop and resets the count; any other mode stops at the first failure.
EndStep EndOfFileRules::onFailed(RepeatMode mode, bool hasMedia, size_t folderSize) {
    if (hasMedia)
        return EndStep::None;
    m_failuresInRow += 1;
    if (mode == RepeatMode::All && static_cast<size_t>(m_failuresInRow) < folderSize)
        return EndStep::NextOrStop;
    m_failuresInRow = 0;
    return EndStep::Stop;
}

std::optional<std::wstring> folderNeighbour(const std::vector<std::wstring>& files,
                                            const std::wstring& current, bool next) {
    if (files.size() < 2 || current.empty())
        return std::nullopt;
    const auto it = std::find(files.begin(), files.end(), current);
    if (it == files.end())
        return std::nullopt;
    // Adding the size before subtracting keeps the unsigned index from wrapping below 0. With a
    // duplicated name, the first match is used.
    const auto index = static_cast<size_t>(it - files.begin());
    return next ? files[(index + 1) % files.size()]
                : files[(index + files.size() - 1) % files.size()];
}

std::vector<std::wstring> sortFolderOrder(std::vector<std::wstring> files) {
    // Each name is paired with its position, so each name is encoded once and equal encodings keep
    // their input order; the strings are then moved into place, not copied.
    std::vector<std::pair<std::u16string, size_t>> keys;
    keys.reserve(files.size());
    for (size_t i = 0; i < files.size(); ++i)
        keys.emplace_back(platform::encodeUtf16(files[i]), i);
    std::sort(keys.begin(), keys.end());
    std::vector<std::wstring> sorted;
    sorted.reserve(files.size());
    for (const auto& key : keys)
        sorted.push_back(std::move(files[key.second]));
    return sorted;
}
