#pragma once
// The playlist card's nine text formats. Inside the playlist folder only.

#include <memory>

#include "platform/draw.h"
#include "playlist/playlist_panel_view.h"

struct PlaylistPanelView::Formats {
    Formats();
    std::unique_ptr<platform::TextFormat> title, button, rowNumber, rowLabel, rowTitle,
        rowTitleCurrent, empty, prompt, input;
};
