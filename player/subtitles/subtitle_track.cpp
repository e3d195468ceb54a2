/*
 * Keeps a track's cues ordered and answers which text shows at a given time. The constructor takes
 * the cues and sorts them by start, then end, under a total order. activeTextAt depends on that
 * order: it binary-searches for the last cue starting at or before t, then scans a short window
 * back from it and joins the distinct non-empty texts that cover t.
 */
#include "player/subtitles/subtitle_track.h"

#include <algorithm>
#include <cmath>
#include <compare>

namespace {

// Number of cues activeTextAt examines, counting back from the last one that starts at or before
// t. A long cue that starts more than this many cues earlier is not reported.
constexpr int32_t kLookupWindow = 7;

}  // namespace

SubtitleTrack::SubtitleTrack(std::string idValue, std::wstring labelValue,
                             std::string languageCodeValue, int32_t kindValue,
                             std::vector<SubtitleCue> cuesValue, int32_t backendTrackIdValue)
    : id(std::move(idValue)),
      label(std::move(labelValue)),
      languageCode(std::move(languageCodeValue)),
      kind(kindValue),
      cues(std::move(cuesValue)),
      backendTrackId(backendTrackIdValue) {
    // A total order, so that a NaN time can never break the sort.
    auto before = [](const SubtitleCue& a, const SubtitleCue& b) {
        // std::strong_order on doubles follows the IEEE total order, so NaNs and signed zeros each
        // get a fixed place instead of comparing false both ways.
        auto byStart = std::strong_order(a.start, b.start);
        if (byStart != 0) {
            return byStart < 0;
        }
        // Cues with equal starts are ordered by end, shorter first.
        return std::strong_order(a.end, b.end) < 0;
    };
    // Files are nearly always in order already; checking is one cheap pass.
    if (!std::is_sorted(cues.begin(), cues.end(), before)) {
        // std::sort is not stable, so cues equal in both start and end may swap, and that changes
        // the order their texts are joined in.
        std::sort(cues.begin(), cues.end(), before);
    }
}

std::optional<std::wstring> SubtitleTrack::activeTextAt(double t) const {
    // Rejecting NaN and infinities here keeps the search and the coverage test below from running
    // on comparisons that are always false.
    if (cues.empty() || !std::isfinite(t)) {
        return std::nullopt;
    }
    // Finds the first cue starting strictly after t. This relies on the constructor's sort by
    // start.
    auto after =
        std::upper_bound(cues.begin(), cues.end(), t,
                         [](double value, const SubtitleCue& cue) { return value < cue.start; });
    // Every cue starts after t.
    if (after == cues.begin()) {
        return std::nullopt;
    }
    const auto last = static_cast<int32_t>(after - cues.begin()) - 1;
    // Example: if the search stops at index 10, last is 9 and first is max(9 - 6, 0) = 3, so cues
    // 3..9 are examined.
    const int32_t first = std::max(last - (kLookupWindow - 1), 0);

    std::vector<const std::wstring*> collected;
    for (int32_t i = first; i <= last; ++i) {
        const SubtitleCue& cue = cues[static_cast<size_t>(i)];
        // Coverage is inclusive at both ends. A cue with a NaN end never covers t, and cues with
        // empty text are skipped.
        if (!(cue.start <= t && t <= cue.end) || cue.text.empty()) {
            continue;
        }
        // A linear scan is enough because at most kLookupWindow texts are collected. The first cue
        // with a given text fixes its place in the output.
        bool seen = std::any_of(collected.begin(), collected.end(),
                                [&](const std::wstring* text) { return *text == cue.text; });
        if (!seen) {
            collected.push_back(&cue.text);
        }
    }
    if (collected.empty()) {
        return std::nullopt;
    }
    // Texts are joined in sorted cue order, one per line.
    std::wstring joined = *collected.front();
    for (size_t i = 1; i < collected.size(); ++i) {
        joined += L'\n';
        joined += *collected[i];
    }
    return joined;
}
