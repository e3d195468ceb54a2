#pragma once
// The program's version and the titles built from it.

#include <string>
#include <string_view>

// The one version of the program, shown in titles and compared with the update manifest.
inline constexpr wchar_t kAppVersion[] = L"1.0.5";

// "kirun velvo player".
std::wstring productDisplayName();
// "kirun velvo player v1.0.5": the window title while no media is open.
std::wstring appWindowTitle();
// "<title> — kirun velvo player v1.0.5"; appWindowTitle() for an empty title.
std::wstring mediaWindowTitle(std::wstring_view mediaTitle);
