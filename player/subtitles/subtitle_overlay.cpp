/*
 * Lays out and draws the current subtitle text over the video. setText stores a trimmed text with
 * a capped length. draw derives the font size and wrap width from the view, and ensureLayout
 * rebuilds the text format only when the size changes and re-measures only when the text or width
 * changes. subtitleGeometry then places the text and its box from the measured extent, and the
 * text is drawn as stacked layers: a shadow, four or eight dark edge copies, and the white fill on
 * top.
 */
#include "player/subtitles/subtitle_overlay.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

#include "player/core/settings.h"
#include "player/core/text_utils.h"

namespace {

constexpr float kReferenceHeight = 780;
constexpr float kMinScaleHeight = 360;
constexpr float kMinScale = 0.78f;
constexpr float kMaxScale = 1.65f;
constexpr float kSideMargin = 96;
constexpr float kMinTextWidth = 240;
constexpr float kBoxPadX = 36;
constexpr float kBoxPadY = 22;
constexpr float kAboveControls = 14;
constexpr float kAboveBottom = 30;
constexpr float kMaxLayoutHeight = 600;
constexpr float kFormatTolerance = 0.25f;
constexpr float kWidthTolerance = 1;
// The draw layer reports no layout metrics, so the height is its font's line
// spacing (Noto Sans CJK KR: ascent + descent = 1.448 em) times the lines.
constexpr float kLineHeightEm = 1.448f;
// Indexed by the settings' size index; an index out of range uses 22.
constexpr std::array<float, 4> kBaseSizes = {18, 22, 27, 33};
// More than the 600-DIP layout can show at any size; a cue of megabytes
// would otherwise be wrapped and drawn ten times a frame.
constexpr size_t kMaxShownChars = 16384;

// std::round already rounds halves away from zero, for example 2.5 to 3 and -2.5 to -3.
float roundHalfAway(float v) {
    return std::round(v);
}

// Only ' ' separates words, and runs of spaces give no empty words: "a  b" gives "a" and "b".
std::vector<std::wstring_view> splitWords(std::wstring_view paragraph) {
    std::vector<std::wstring_view> words;
    size_t start = 0;
    while (start <= paragraph.size()) {
        const size_t space = paragraph.find(L' ', start);
        const size_t end = space == std::wstring_view::npos ? paragraph.size() : space;
        if (end > start) {
            words.push_back(paragraph.substr(start, end - start));
        }
        if (space == std::wstring_view::npos) {
            break;
        }
        start = space + 1;
    }
    return words;
}

}  // namespace

// Example: index 2 (27) at a height of 1080 gives 1080/780 = 1.385, which lies inside the limits,
// so 37.38 rounds to 37. Heights under 360 count as 360, and 360/780 is clamped up to 0.78, so
// index 2 gives 21.
float subtitleFontSize(int sizeIndex, float viewHeight) {
    const float base = (sizeIndex >= 0 && sizeIndex < static_cast<int>(kBaseSizes.size()))
                           ? kBaseSizes[static_cast<size_t>(sizeIndex)]
                           : kBaseSizes[1];
    const float scale =
        std::clamp(std::max(viewHeight, kMinScaleHeight) / kReferenceHeight, kMinScale, kMaxScale);
    return roundHalfAway(base * scale);
}

// The 240 floor means that in views narrower than 336 the text can be wider than the view minus
// its margins.
float subtitleMaxTextWidth(float viewWidth) {
    return std::max(viewWidth - kSideMargin, kMinTextWidth);
}

// The box of textWidth+36 by textHeight+22 is centred horizontally with its bottom at `bottom`,
// and the text is centred inside it. Example: a 400x60 text in a 1000x800 view at 0,0 with the
// controls hidden gives bottom 770, boxLeft 282, boxTop 688, text 300..700 by 699..759, and a
// drawn box of 286,692,714,766. The drawn box is therefore only 14/7 wider than the text, not the
// full padding.
SubtitleGeometry subtitleGeometry(float x, float y, float viewWidth, float viewHeight,
                                  bool controlsVisible, float controlsTop, float maxWidth,
                                  float textWidth, float textHeight) {
    const float bw = textWidth + kBoxPadX;
    const float bh = textHeight + kBoxPadY;
    const float bottom =
        controlsVisible ? controlsTop - kAboveControls : y + viewHeight - kAboveBottom;
    const float boxLeft = roundHalfAway(x + (viewWidth - bw) / 2);
    const float boxTop = roundHalfAway(bottom - bh);
    SubtitleGeometry g;
    // The draw call lays the text out over maxWidth with centred alignment, so text centred there
    // lands on textLeft..textRight.
    g.layoutLeft = roundHalfAway(x + (viewWidth - maxWidth) / 2);
    g.textTop = roundHalfAway(boxTop + (bh - textHeight) / 2);
    g.textBottom = g.textTop + textHeight;
    g.textLeft = roundHalfAway(boxLeft + (bw - textWidth) / 2);
    g.textRight = roundHalfAway(boxLeft + (textWidth + bw) / 2);
    g.box = {g.textLeft - 14, g.textTop - 7, g.textRight + 14, g.textBottom + 7};
    return g;
}

// Greedy wrapping, paragraph by paragraph at each LF. An empty paragraph still counts one line,
// since flush always adds at least one row.
SubtitleTextExtent measureSubtitleText(std::wstring_view text, float maxWidth, float lineHeight,
                                       const std::function<float(std::wstring_view)>& measure) {
    SubtitleTextExtent extent;
    size_t start = 0;
    while (true) {
        const size_t lf = text.find(L'\n', start);
        const std::wstring_view paragraph = text.substr(
            start, lf == std::wstring_view::npos ? std::wstring_view::npos : lf - start);
        std::wstring line;
        auto flush = [&] {
            const float width = measure(line);
            // A single word wider than the line breaks inside itself.
            const int rows = width > maxWidth && maxWidth > 0
                                 ? static_cast<int>(std::ceil(width / maxWidth))
                                 : 1;
            extent.width = std::max(extent.width, std::min(width, maxWidth));
            extent.lines += rows;
            line.clear();
        };
        for (std::wstring_view word : splitWords(paragraph)) {
            if (line.empty()) {
                line.assign(word);
                continue;
            }
            // The candidate is measured with its joining space included, as the layout measures
            // it.
            std::wstring candidate = line + L' ';
            candidate += word;
            if (measure(candidate) <= maxWidth) {
                line = std::move(candidate);
            } else {
                flush();
                line.assign(word);
            }
        }
        flush();
        if (lf == std::wstring_view::npos) {
            break;
        }
        start = lf + 1;
    }
    // Both sizes are rounded up so that the measured extent never clips the text. For example, a
    // font size of 37 gives lines of 53.576, and two lines give a height of 108.
    extent.width = std::ceil(extent.width);
    extent.height = std::ceil(static_cast<float>(extent.lines) * lineHeight);
    return extent;
}

SubtitleOverlay::SubtitleOverlay(const Settings& settings) : m_settings(settings) {}

SubtitleOverlay::~SubtitleOverlay() = default;

void SubtitleOverlay::setText(const std::optional<std::wstring>& text) {
    // The text is cut to kMaxShownChars before trimming, so the stored text never exceeds that
    // length.
    std::wstring next =
        text ? trimWhitespace(std::wstring_view(*text).substr(0, kMaxShownChars)) : std::wstring();
    if (next != m_text) {
        m_text = std::move(next);
    }
    // Runs on every call, so clearing the text also hides the overlay.
    refreshHidden();
}

void SubtitleOverlay::refreshHidden() {
    m_hidden = m_text.empty() || !m_settings.subtitleEnabled;
}

void SubtitleOverlay::ensureLayout(const platform::DrawContext& context, float fontSize,
                                   float maxWidth) {
    // With no text, the extent reads as zero and the next non-empty text is laid out afresh.
    if (m_text.empty()) {
        m_hasLayout = false;
        m_textWidth = 0;
        m_textHeight = 0;
        return;
    }
    bool newFormat = false;
    if (!m_format || std::abs(m_formatSize - fontSize) > kFormatTolerance) {
        // The old format is dropped first, so a failed create leaves m_format null and the method
        // returns at the next check without a layout.
        m_format.reset();
        m_hasLayout = false;
        platform::TextFormatDesc desc;
        desc.family = L"Malgun Gothic";
        desc.weight = 600;
        desc.sizeDips = fontSize;
        desc.textAlignment = platform::TextAlignment::Center;
        desc.paragraphAlignment = platform::ParagraphAlignment::Near;
        desc.wrap = true;
        m_format = platform::TextFormat::create(desc);
        m_formatSize = fontSize;
        newFormat = true;
    }
    if (!m_format) {
        return;
    }
    // The extent is re-measured after a new format, on changed text, or when the width moves by
    // more than one DIP.
    if (!m_hasLayout || newFormat || m_layoutText != m_text ||
        std::abs(m_layoutWidth - maxWidth) > kWidthTolerance) {
        const platform::TextFormat& format = *m_format;
        const SubtitleTextExtent extent = measureSubtitleText(
            m_text, maxWidth, m_formatSize * kLineHeightEm,
            [&](std::wstring_view line) { return context.measureTextWidth(line, format); });
        m_textWidth = extent.width;
        m_textHeight = extent.height;
        m_layoutText = m_text;
        m_layoutWidth = maxWidth;
        m_hasLayout = true;
    }
}

void SubtitleOverlay::draw(platform::DrawContext* context, float x, float y, float viewWidth,
                           float viewHeight, bool controlsVisible, float controlsTop) {
    if (m_hidden || m_text.empty() || context == nullptr) {
        return;
    }
    const float maxWidth = subtitleMaxTextWidth(viewWidth);
    const float size = subtitleFontSize(static_cast<int>(m_settings.subtitleFontSize), viewHeight);
    ensureLayout(*context, size, maxWidth);
    // Nothing is drawn when the format failed or the measured extent is empty.
    if (!m_hasLayout || !m_format || m_textWidth <= 0 || m_textHeight <= 0) {
        return;
    }
    const SubtitleGeometry g = subtitleGeometry(x, y, viewWidth, viewHeight, controlsVisible,
                                                controlsTop, maxWidth, m_textWidth, m_textHeight);
    // The Outline style skips the box; the other style draws a dark translucent fill with a faint
    // white border.
    const bool outline = m_settings.subtitleBackgroundStyle == SubtitleBackground::Outline;
    if (!outline) {
        m_brush.setColor({0.04f, 0.04f, 0.04f, 0.72f});
        context->fillRoundedRectangle(g.box, 9, 9, m_brush);
        m_brush.setColor({1, 1, 1, 0.14f});
        context->drawRoundedRectangle(g.box, 9, 9, m_brush, 1);
    }
    // Shadow, outline and fill as one text primitive: one copy and one measure of the
    // text, unchanged frames skip it entirely.
    const platform::ColorF shadow{0, 0, 0, outline ? 0.65f : 0.52f};
    const platform::ColorF edge{0, 0, 0, outline ? 0.94f : 0.78f};
    const platform::ColorF fill{1, 1, 1, 1};
    // Ten slots hold the most that is needed: the shadow, eight outline offsets and the fill. The
    // box style uses six.
    std::array<platform::TextLayer, 10> layers;
    std::size_t count = 0;
    // The shadow sits 1.8 DIPs below the text, without a horizontal offset.
    layers[count++] = {0, 1.8f, shadow};
    if (outline) {
        // Example: size 37 gives r = 2.775, while size 21 gives 1.575, which is raised to 1.6. The
        // diagonal copies sit at 0.75r on each axis.
        const float r = std::max(size * 0.075f, 1.6f);
        const float d = 0.75f * r;
        for (const auto& [dx, dy] : std::array<std::pair<float, float>, 8>{
                 {{-r, 0}, {r, 0}, {0, -r}, {0, r}, {-d, -d}, {d, -d}, {-d, d}, {d, d}}}) {
            layers[count++] = {dx, dy, edge};
        }
    } else {
        for (const auto& [dx, dy] :
             std::array<std::pair<float, float>, 4>{{{-1, 0}, {1, 0}, {0, -1}, {0, 1}}}) {
            layers[count++] = {dx, dy, edge};
        }
    }
    // The fill goes last, so it is painted over the shadow and edge layers.
    layers[count++] = {0, 0, fill};
    const float left = g.layoutLeft;
    const float top = g.textTop;
    // The layout rectangle is maxWidth wide and kMaxLayoutHeight tall from textTop; centred
    // alignment puts each line where subtitleGeometry measured it.
    context->drawTextLayers(m_text, *m_format, {left, top, left + maxWidth, top + kMaxLayoutHeight},
                            std::span(layers.data(), count));
}
