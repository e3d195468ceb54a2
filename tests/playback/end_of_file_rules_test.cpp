#include "playback/end_of_file_rules.h"

#include <gtest/gtest.h>

namespace {

TEST(EndOfFileRules, EndedByRepeatMode) {
    struct Case {
        RepeatMode mode;
        bool hasMedia;
        EndStep want;
    } cases[] = {
        {RepeatMode::Off, true, EndStep::QueueOnly},
        {RepeatMode::One, true, EndStep::Restart},
        {RepeatMode::All, true, EndStep::QueueNextOrRestart},
        {RepeatMode::One, false, EndStep::None},  // closed meanwhile
        {RepeatMode::All, false, EndStep::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EndOfFileRules::onEnded(c.mode, c.hasMedia), c.want)
            << static_cast<int>(c.mode) << c.hasMedia;
}

TEST(EndOfFileRules, FailuresWalkTheFolderOnceThenStop) {
    struct Step {
        RepeatMode mode;
        bool hasMedia;
        size_t folderSize;
        EndStep want;
        int inRow;
    };
    // One sequence per row group; each row feeds the same rules object.
    const std::vector<std::vector<Step>> runs = {
        // Repeat All over three files that all fail: two moves on, then a stop.
        {{RepeatMode::All, false, 3, EndStep::NextOrStop, 1},
         {RepeatMode::All, false, 3, EndStep::NextOrStop, 2},
         {RepeatMode::All, false, 3, EndStep::Stop, 0}},
        // Without Repeat All a failure stops at once.
        {{RepeatMode::Off, false, 3, EndStep::Stop, 0},
         {RepeatMode::One, false, 3, EndStep::Stop, 0}},
        // A lone file: nothing to move on to.
        {{RepeatMode::All, false, 1, EndStep::Stop, 0}},
        // The failure of a file a newer open replaced changes nothing.
        {{RepeatMode::All, false, 3, EndStep::NextOrStop, 1},
         {RepeatMode::All, true, 3, EndStep::None, 1}},
    };
    for (size_t r = 0; r < runs.size(); ++r) {
        EndOfFileRules rules;
        for (size_t i = 0; i < runs[r].size(); ++i) {
            const Step& s = runs[r][i];
            EXPECT_EQ(rules.onFailed(s.mode, s.hasMedia, s.folderSize), s.want) << r << "/" << i;
            EXPECT_EQ(rules.failuresInRow(), s.inRow) << r << "/" << i;
        }
    }
    EndOfFileRules rules;
    rules.onFailed(RepeatMode::All, false, 3);
    rules.onPlaying();  // a file that plays ends the run
    EXPECT_EQ(rules.failuresInRow(), 0);
}

TEST(EndOfFileRules, FolderNeighboursWrapAndNeedTheCurrentFile) {
    const std::vector<std::wstring> files = {L"/v/a.mp4", L"/v/b.mp4", L"/v/c.mp4"};
    struct Case {
        const wchar_t* current;
        bool next;
        const wchar_t* want;  // null = none
    } cases[] = {
        {L"/v/a.mp4", true, L"/v/b.mp4"},  {L"/v/c.mp4", true, L"/v/a.mp4"},
        {L"/v/a.mp4", false, L"/v/c.mp4"}, {L"/v/b.mp4", false, L"/v/a.mp4"},
        {L"/v/x.mp4", true, nullptr},      {L"", true, nullptr},
    };
    for (const Case& c : cases) {
        const auto got = folderNeighbour(files, c.current, c.next);
        if (c.want)
            EXPECT_EQ(got.value_or(L"-"), c.want) << c.current;
        else
            EXPECT_FALSE(got) << c.current;
    }
    EXPECT_FALSE(folderNeighbour({L"/v/a.mp4"}, L"/v/a.mp4", true));
}

TEST(EndOfFileRules, FolderOrderIsByUtf16CodeUnits) {
    // U+FF21 (one unit) sorts before U+1F600 (a surrogate pair, 0xD83D...) in UTF-16,
    // though not in UTF-32.
    const std::vector<std::wstring> sorted =
        sortFolderOrder({L"/v/\U0001F600.mp4", L"/v/\uFF21.mp4", L"/v/B.mp4", L"/v/a.mp4"});
    const std::vector<std::wstring> want = {L"/v/B.mp4", L"/v/a.mp4", L"/v/\U0001F600.mp4",
                                            L"/v/\uFF21.mp4"};
    EXPECT_EQ(sorted, want);
}

}  // namespace
