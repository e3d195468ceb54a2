/*
 * Checks the menu model from outside: the bar from buildMenuBarItems (its nine titles, every
 * command id, and labels with key hints after a tab), labels following the interface language in
 * Settings, which ids menuChecks marks for a given MenuCheckState, and the context menu from
 * buildContextMenuItems. A lambda run during static initialisation points HOME and the XDG folders
 * at a private temporary folder before any test touches Settings. The fixture sets English before
 * each test, so a test that switches language does not leak into the next. collect flattens the
 * nested items into an id map that most tests search.
 */
#include "app/menu_model.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

#include <gtest/gtest.h>
#include <unistd.h>

#include "core/settings.h"

namespace {

// Runs once, before gtest starts any test; the pid in the folder name keeps concurrent runs of
// this binary apart. The stored value only exists to force the lambda to run.
const bool g_environmentReady = [] {
    const auto root =
        std::filesystem::temp_directory_path() / ("kirun_menu_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(root);
    ::setenv("HOME", root.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    return true;
}();

using platform::MenuItem;

// Walks depth-first and visits the children of every item, but only Command items enter the map,
// so submenu entries are left out. The map holds pointers into items, so the vector must stay
// alive while the map is used.
void collect(const std::vector<MenuItem>& items, std::map<uint32_t, const MenuItem*>& out) {
    for (const MenuItem& item : items) {
        if (item.kind == MenuItem::Kind::Command)
            out[item.id] = &item;
        collect(item.children, out);
    }
}

class MenuModel : public ::testing::Test {
protected:
    void SetUp() override { Settings::instance().setLanguage(UiLanguage::English); }
};

TEST_F(MenuModel, TheBarHasEveryCommandWithItsLabelAndKeyHint) {
    const auto bar = buildMenuBarItems();
    // Titles are matched by position, so the order of the bar is part of what is checked.
    ASSERT_EQ(bar.size(), 9u);
    const wchar_t* titles[] = {
        L"File",        L"Playback & Motion", L"Smooth Motion", L"Picture Clarity",
        L"Color Boost", L"Subtitles",         L"Window",        L"Language",
        L"Help"};
    for (size_t i = 0; i < bar.size(); ++i)
        EXPECT_EQ(bar[i].text, titles[i]);

    std::map<uint32_t, const MenuItem*> items;
    collect(bar, items);
    // The expected ids are the explicit list plus four ranges: 200–209 (ten ids), 300–304, 400–404
    // and 801–818 (eighteen). Comparing whole sets catches missing commands as well as extra ones.
    std::set<uint32_t> expected;
    for (uint32_t id :
         {100, 101, 102, 103, 104, 105, 150, 151, 152, 153, 154, 155, 156, 500, 501, 502, 503,
          504, 505, 506, 507, 600, 601, 602, 603, 604, 605, 606, 800, 900, 901, 902, 903})
        expected.insert(id);
    for (uint32_t id = 200; id <= 209; ++id)
        expected.insert(id);
    for (uint32_t id = 300; id <= 304; ++id)
        expected.insert(id);
    for (uint32_t id = 400; id <= 404; ++id)
        expected.insert(id);
    for (uint32_t id = 801; id <= 818; ++id)
        expected.insert(id);
    std::set<uint32_t> got;
    for (const auto& [id, item] : items)
        got.insert(id);
    EXPECT_EQ(got, expected);

    const std::map<uint32_t, std::wstring> labels = {
        {100, L"Open Video…\tCtrl+O"},
        {105, L"Quit kirun velvo player\tAlt+F4"},
        {104, L"Reset All Settings"},
        {154, L"Playback Speed (Z: 1.0× / X / C)\tZ/X/C"},
        {201, L"2×\t2"},
        {208, L"120 fps\t9"},
        {209, L"Auto Max\t0"},
        {504, L"Sync Later +0.1s (')\t'"},
        {600, L"Before / After Compare (\\)\t\\"},
        {602, L"Motion Guard (Still Pixels & Subtitles)\tCtrl+M"},
        {801, L"English"},
        {815, L"日本語"},
        {903, L"About kirun velvo player"},
    };
    // items.at throws for an id that is missing, and streaming the id names the failing entry.
    for (const auto& [id, label] : labels)
        EXPECT_EQ(items.at(id)->text, label) << id;
    // Text 71 brings its own hint: shown once.
    EXPECT_EQ(items.at(602)->text.find(L"Ctrl+M"), items.at(602)->text.rfind(L"Ctrl+M"));
}

TEST_F(MenuModel, LabelsFollowTheInterfaceLanguage) {
    Settings::instance().setLanguage(UiLanguage::German);
    const auto bar = buildMenuBarItems();
    EXPECT_NE(bar[0].text, L"File");
    std::map<uint32_t, const MenuItem*> items;
    collect(bar, items);
    EXPECT_EQ(items.at(803)->text, L"Deutsch");  // native names stay native
}

TEST_F(MenuModel, ChecksFollowTheState) {
    struct Case {
        const char* name;
        MenuCheckState state;
        std::vector<uint32_t> checked;
    };
    MenuCheckState defaults;
    MenuCheckState autoMax = defaults;
    autoMax.motionTarget = MotionTarget::DisplayMax;
    MenuCheckState toggles = defaults;
    toggles.repeatMode = RepeatMode::One;
    toggles.muted = true;
    toggles.volumeBoost = 3;
    toggles.subtitleEnabled = false;
    toggles.motionGuard = false;
    toggles.perMediaProfile = true;
    toggles.fullScreen = true;
    toggles.showPlaybackInfo = true;
    toggles.language = UiLanguage::ChineseTraditional;
    // Each case lists the full checked set, so any id not listed must come back unchecked. In
    // "auto max", 209 replaces 208, because the motion target picks one item from the rate group.
    const Case cases[] = {
        {"defaults", defaults, {208, 302, 402, 500, 602, 800}},
        {"auto max", autoMax, {209, 302, 402, 500, 602, 800}},
        {"toggles", toggles, {208, 302, 402, 153, 155, 156, 601, 604, 606, 818}},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> on;
        for (const auto& [id, checked] : menuChecks(c.state)) {
            if (checked)
                on.push_back(id);
        }
        // Both sides are sorted, so the order in which menuChecks returns its pairs does not
        // matter.
        std::sort(on.begin(), on.end());
        std::vector<uint32_t> want = c.checked;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(on, want) << c.name;
    }
    // Items outside the check table never carry a check.
    std::map<uint32_t, const MenuItem*> items;
    const auto bar = buildMenuBarItems();
    collect(bar, items);
    EXPECT_FALSE(items.at(100)->checkable);
    EXPECT_FALSE(items.at(605)->checkable);
    EXPECT_TRUE(items.at(606)->checkable);
}

TEST_F(MenuModel, TheContextMenuStartsWithTransportOnlyWithMedia) {
    MenuCheckState state;
    // With no media, the menu opens on the Subtitles submenu and ends with command 103.
    auto idle = buildContextMenuItems(false, false, state);
    ASSERT_FALSE(idle.empty());
    EXPECT_EQ(idle[0].kind, MenuItem::Kind::Submenu);
    EXPECT_EQ(idle[0].text, L"Subtitles");
    EXPECT_TRUE(idle[0].children[0].checked);  // 500 follows subtitleEnabled
    EXPECT_EQ(idle.back().id, 103u);

    auto playing = buildContextMenuItems(true, true, state);
    EXPECT_EQ(playing[0].id, 150u);
    EXPECT_EQ(playing[0].text, L"Pause (Space)\tSpace");
    auto paused = buildContextMenuItems(true, false, state);
    EXPECT_EQ(paused[0].text, L"Play (Space)\tSpace");
    // Having media adds four items in front, starting with 150, whose label follows the playing
    // flag.
    EXPECT_EQ(paused.size(), idle.size() + 4);
}

}  // namespace
