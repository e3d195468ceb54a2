/*
 * Builds the menu bar and the context menu as trees of platform::MenuItem, with labels from
 * localizedText or formatLocalized followed by key hints. menuChecks lists every checkable command
 * id and whether a MenuCheckState would tick it. markCheckable then walks a finished tree against
 * that list to flag those items. The menu bar gets a default state with no ticks applied, while
 * the context menu applies the state it is given. The ids here are the ones commandForMenuItem
 * turns into commands, so the two files must change together.
 */
#include "app/menu_model.h"

#include <string>

#include "core/version.h"

namespace {

using platform::MenuItem;

// The hint is appended straight after the label, so it carries its own leading tab; an empty hint
// leaves the label unchanged.
MenuItem command(uint32_t id, std::wstring text, std::wstring_view hint = {}) {
    MenuItem item;
    item.id = id;
    item.text = std::move(text);
    item.text += hint;
    return item;
}

MenuItem text(uint32_t id, int stringId, std::wstring_view hint = {}) {
    return command(id, std::wstring(localizedText(stringId)), hint);
}

MenuItem separator() {
    MenuItem item;
    item.kind = MenuItem::Kind::Separator;
    return item;
}

MenuItem submenu(std::wstring label, std::vector<MenuItem> children) {
    MenuItem item;
    item.kind = MenuItem::Kind::Submenu;
    item.text = std::move(label);
    item.children = std::move(children);
    return item;
}

// Submenus are recursed into, and separators are skipped because only Command items match the
// check table. A matching item always becomes checkable, but its tick is set only when applyState
// is true, so with false every checkable item stays unticked.
void markCheckable(std::vector<MenuItem>& items, const MenuCheckState& state, bool applyState) {
    const auto checks = menuChecks(state);
    for (MenuItem& item : items) {
        if (item.kind == MenuItem::Kind::Submenu) {
            markCheckable(item.children, state, applyState);
            continue;
        }
        // An id absent from menuChecks is never made checkable, whatever its place in the tree.
        for (const auto& [id, checked] : checks) {
            if (id != item.id || item.kind != MenuItem::Kind::Command)
                continue;
            item.checkable = true;
            item.checked = applyState && checked;
        }
    }
}

}  // namespace

std::vector<MenuItem> buildMenuBarItems() {
    const std::wstring product = productDisplayName();
    std::vector<MenuItem> bar;
    bar.push_back(
        submenu(std::wstring(localizedText(64)),
                {text(100, 75, L"\tCtrl+O"), text(101, 54, L"\tCtrl+Shift+O"),
                 text(102, 103, L"\tP"), text(103, 55, L"\tS"), separator(), text(104, 90),
                 separator(), command(105, formatLocalized(87, product.c_str()), L"\tAlt+F4")}));
    bar.push_back(
        submenu(std::wstring(localizedText(80)),
                {text(150, 79, L"\tSpace"), text(151, 83, L"\tPageUp"),
                 text(152, 74, L"\tPageDown"), separator(), text(153, 89, L"\tL"),
                 text(154, 82, L"\tZ/X/C"), text(155, 72, L"\tM"), text(156, 108, L"\tB")}));
    // Ids 200 to 209 are the motion-target entries: menuChecks ticks 200 plus the target's numeric
    // value and commandForMenuItem sends the same offset, so this order has to follow
    // MotionTarget's values.
    bar.push_back(
        submenu(std::wstring(localizedText(175)),
                {text(200, 114, L"\t1"), command(201, L"2×\t2"), command(202, L"3×\t3"),
                 command(203, L"4×\t4"), command(204, L"5×\t5"), separator(),
                 command(205, L"60 fps\t6"), command(206, L"72 fps\t7"), command(207, L"90 fps\t8"),
                 command(208, L"120 fps\t9"), text(209, 110, L"\t0")}));
    bar.push_back(
        submenu(std::wstring(localizedText(173)),
                {text(300, 114), text(301, 10), text(302, 8), text(303, 11), text(304, 9)}));
    bar.push_back(
        submenu(std::wstring(localizedText(174)),
                {text(400, 114), text(401, 16), text(402, 14), text(403, 17), text(404, 15)}));
    bar.push_back(submenu(std::wstring(localizedText(100)),
                          {text(500, 104, L"\tV"), text(501, 73, L"\tShift+V"), text(502, 69),
                           separator(), text(506, 95), text(507, 96), separator(),
                           text(503, 97, L"\t;"), text(504, 98, L"\t'"), text(505, 99, L"\t/")}));
    // Text 71 carries its own key hint.
    bar.push_back(submenu(
        std::wstring(localizedText(109)),
        {text(600, 59, L"\t\\"), text(601, 81, L"\tI"), text(602, 71), text(603, 65, L"\tR"),
         text(604, 348), separator(), text(605, 70), text(606, 66, L"\tF")}));
    // Id 800 is the system-language entry; the rest run from 801 in kSelectableLanguages order,
    // which menuChecks and commandForMenuItem both rely on.
    std::vector<MenuItem> languages{text(800, 48), separator()};
    for (size_t i = 0; i < kSelectableLanguages.size(); ++i) {
        languages.push_back(command(801 + static_cast<uint32_t>(i),
                                    std::wstring(uiLanguageDisplayName(kSelectableLanguages[i]))));
    }
    bar.push_back(submenu(std::wstring(localizedText(47)), std::move(languages)));
    bar.push_back(submenu(std::wstring(localizedText(67)),
                          {text(900, 86, L"\tF1"), text(901, 63), text(902, 101), separator(),
                           command(903, formatLocalized(52, product.c_str()))}));
    // A default state with applyState false only marks items checkable, so the bar is returned
    // with nothing ticked.
    markCheckable(bar, MenuCheckState{}, false);
    return bar;
}

std::vector<std::pair<uint32_t, bool>> menuChecks(const MenuCheckState& s) {
    std::vector<std::pair<uint32_t, bool>> checks;
    // Ten entries with ids 200 to 209; a motionTarget whose value is 3 ticks 203 and clears the
    // other nine.
    for (int i = 0; i <= 9; ++i) {
        checks.emplace_back(200 + i, static_cast<int>(s.motionTarget) == i);
    }
    for (int i = 0; i <= 4; ++i) {
        checks.emplace_back(300 + i, static_cast<int>(s.clarityPreset) == i);
    }
    for (int i = 0; i <= 4; ++i)
        checks.emplace_back(400 + i, static_cast<int>(s.colorPreset) == i);
    checks.emplace_back(102, s.playlistVisible);
    // Ticked for any repeat mode other than Off.
    checks.emplace_back(153, s.repeatMode != RepeatMode::Off);
    checks.emplace_back(155, s.muted);
    // Ticked whenever the boost factor differs from 1.
    checks.emplace_back(156, s.volumeBoost != 1);
    checks.emplace_back(500, s.subtitleEnabled);
    checks.emplace_back(600, s.compareView);
    checks.emplace_back(601, s.showPlaybackInfo);
    checks.emplace_back(602, s.motionGuard);
    checks.emplace_back(603, s.fineTuneVisible);
    checks.emplace_back(604, s.perMediaProfile);
    checks.emplace_back(606, s.fullScreen);
    checks.emplace_back(800, s.language == UiLanguage::System);
    for (size_t i = 0; i < kSelectableLanguages.size(); ++i) {
        checks.emplace_back(801 + static_cast<uint32_t>(i), s.language == kSelectableLanguages[i]);
    }
    return checks;
}

std::vector<MenuItem> buildContextMenuItems(bool hasMedia, bool playing,
                                            const MenuCheckState& state) {
    std::vector<MenuItem> items;
    // Without media the three playback items and their separator are left out; with media the
    // first label depends on whether playback is running.
    if (hasMedia) {
        items.push_back(text(150, playing ? 254 : 255, L"\tSpace"));
        items.push_back(text(151, 83, L"\tPageUp"));
        items.push_back(text(152, 74, L"\tPageDown"));
        items.push_back(separator());
    }
    items.push_back(submenu(std::wstring(localizedText(100)),
                            {text(500, 104, L"\tV"), text(501, 73, L"\tShift+V"), text(502, 69)}));
    items.push_back(text(600, 59, L"\t\\"));
    items.push_back(text(601, 81, L"\tI"));
    items.push_back(text(602, 71));
    items.push_back(text(603, 65, L"\tR"));
    items.push_back(text(604, 348));
    items.push_back(text(606, 66, L"\tF"));
    items.push_back(separator());
    items.push_back(text(100, 75, L"\tCtrl+O"));
    items.push_back(text(103, 55, L"\tS"));
    // Unlike the menu bar, the ticks come from the given state here.
    markCheckable(items, state, true);
    return items;
}
