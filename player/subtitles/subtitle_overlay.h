#pragma once
// The subtitle text over the video: centred, just above the control bar when it
// shows and near the bottom of the view otherwise, as white text with a dark
// outline or on a translucent dark box. Sizes in DIPs. User-interface thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "player/platform/draw.h"

class Settings;

// Font size for a SubtitleSize index (18, 22, 27, 33 at 780 DIPs; others as
// Medium) scaled by the view height, limited to 0.78..1.65, rounded.
float subtitleFontSize(int sizeIndex, float viewHeight);
// Longest line the text may take before it wraps.
float subtitleMaxTextWidth(float viewWidth);

// Where the text and its box go for a laid-out text of textWidth x textHeight.
struct SubtitleGeometry {
    float layoutLeft = 0;  // left edge of the maxWidth-wide layout box
    float textTop = 0;
    float textBottom = 0;
    float textLeft = 0;
    float textRight = 0;
    platform::RectF box;  // the Translucent Box style's rounded rectangle
};
SubtitleGeometry subtitleGeometry(float x, float y, float viewWidth, float viewHeight,
                                  bool controlsVisible, float controlsTop, float maxWidth,
                                  float textWidth, float textHeight);

// Width and height of `text` wrapped at maxWidth the way the layout wraps it:
// at spaces, a word wider than the line on lines of its own. Widths come from
// `measure` (one line, trailing spaces included); heights are lines x lineHeight.
struct SubtitleTextExtent {
    float width = 0;
    float height = 0;
    int lines = 0;
};
SubtitleTextExtent measureSubtitleText(std::wstring_view text, float maxWidth, float lineHeight,
                                       const std::function<float(std::wstring_view)>& measure);

class SubtitleOverlay {
public:
    explicit SubtitleOverlay(const Settings& settings);
    ~SubtitleOverlay();
    SubtitleOverlay(const SubtitleOverlay&) = delete;
    SubtitleOverlay& operator=(const SubtitleOverlay&) = delete;

    // Trimmed text to show; nullopt clears it. The layout follows in the next draw.
    void setText(const std::optional<std::wstring>& text);
    const std::wstring& text() const { return m_text; }
    // Hidden when there is no text or subtitles are disabled; the main
    // window's settings listener calls refreshHidden after every change.
    bool hidden() const { return m_hidden; }
    void refreshHidden();

    // Makes the text format (size s) and the text's extent (wrapped at w) current.
    void ensureLayout(const platform::DrawContext& context, float fontSize, float maxWidth);
    void draw(platform::DrawContext* context, float x, float y, float viewWidth, float viewHeight,
              bool controlsVisible, float controlsTop);

    float textWidth() const { return m_textWidth; }
    float textHeight() const { return m_textHeight; }

private:
    const Settings& m_settings;
    std::unique_ptr<platform::TextFormat> m_format;
    bool m_hasLayout = false;
    platform::SolidBrush m_brush{{1, 1, 1, 1}};
    std::wstring m_text;
    std::wstring m_layoutText;
    float m_formatSize = 0;
    float m_layoutWidth = 0;
    float m_textWidth = 0;
    float m_textHeight = 0;
    bool m_hidden = true;
};
