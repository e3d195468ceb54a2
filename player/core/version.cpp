/*
 * Builds the window titles from the product name and kAppVersion, putting the media title, when
 * there is one, first and separated by an em dash.
 */
#include "core/version.h"

std::wstring productDisplayName() {
    return L"kirun velvo player";
}

std::wstring appWindowTitle() {
    return productDisplayName() + L" v" + kAppVersion;
}

std::wstring mediaWindowTitle(std::wstring_view mediaTitle) {
    if (mediaTitle.empty()) {
        return appWindowTitle();
    }
    std::wstring title(mediaTitle);
    title += L" \u2014 ";
    title += appWindowTitle();
    return title;
}
