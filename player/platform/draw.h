#pragma once
// Interface drawing in device-independent pixels (DIPs), shaped like the 2D
// API the interface code was written for, on QPainter. A frame's primitives
// are recorded between beginDraw and endDraw; endDraw repaints only the pixels
// whose primitives changed since the previous frame into an ARGB premultiplied
// image, whose changed rectangles FrameTargets uploads and composites as-is
// over the video in the window's 8-bit back buffer. Pens have flat caps and miter joins. GUI
// thread only.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct PointF {
    float x = 0, y = 0;
};
struct RectF {
    float left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const RectF&) const = default;
};
// Straight (not premultiplied) RGBA, 0..1.
struct ColorF {
    float r = 0, g = 0, b = 0, a = 1;
    bool operator==(const ColorF&) const = default;
};
struct PixelRect {
    int x = 0, y = 0, width = 0, height = 0;
};

class SolidBrush {
public:
    explicit SolidBrush(ColorF color) : m_color(color) {}
    void setColor(ColorF color) { m_color = color; }
    ColorF color() const { return m_color; }

private:
    ColorF m_color;
};

// One copy of a text drawn offset by (dx, dy) DIPs in its own colour.
struct TextLayer {
    float dx = 0, dy = 0;
    ColorF color;
    bool operator==(const TextLayer&) const = default;
};

enum class TextAlignment { Leading, Trailing, Center };
enum class ParagraphAlignment { Near, Far, Center };

struct TextFormatDesc {
    std::wstring family;  // as the interface names it ("Segoe UI", "Consolas", ...)
    int weight = 400;     // 100..900
    float sizeDips = 12;
    TextAlignment textAlignment = TextAlignment::Leading;
    ParagraphAlignment paragraphAlignment = ParagraphAlignment::Near;
    bool wrap = true;
    bool ellipsis = false;  // one-line text cut at its box with "…"
};

class TextFormat {
public:
    static std::unique_ptr<TextFormat> create(const TextFormatDesc& desc);
    ~TextFormat();
    const TextFormatDesc& desc() const { return m_desc; }
    struct Impl;
    Impl* impl() const { return m_impl.get(); }

private:
    TextFormat() = default;
    TextFormatDesc m_desc;
    std::unique_ptr<Impl> m_impl;
};

// The local family standing in for a named one, and the explicit families
// added for the scripts of an interface language code ("ja", "zh-Hans", ...).
std::wstring mappedFontFamily(std::wstring_view family);
std::vector<std::wstring> scriptFamiliesForLanguage(std::string_view languageCode);
// Sets the language whose script families every text format uses from now on; fonts are
// made again only when that changes the families.
void setInterfaceLanguage(std::string_view languageCode);

// One-line caret geometry of UTF-16 text in a format, in DIPs from the text's
// left edge; positions count UTF-16 units.
float textCaretX(std::u16string_view text, const TextFormat& format, size_t position);
// The caret position nearest to x (a character's leading or trailing side).
size_t textPositionAt(std::u16string_view text, const TextFormat& format, float x);
// Height of one line of text in the format.
float textLineHeight(const TextFormat& format);

class Bitmap {
public:
    // Any image Qt reads (the largest frame of an .ico; an SVG rendered at
    // `vectorSizePixels` square when above 0); nullptr on failure.
    static std::unique_ptr<Bitmap> load(const std::string& path, int vectorSizePixels = 0);
    // A copy of opaque pixels: `height` rows of `stride` bytes, each pixel blue, green, red
    // and an ignored byte. nullptr when empty.
    static std::unique_ptr<Bitmap> fromBgrx(int width, int height, const uint8_t* pixels,
                                            size_t stride);
    ~Bitmap();
    int width() const;
    int height() const;
    struct Impl;
    Impl* impl() const { return m_impl.get(); }

private:
    Bitmap() = default;
    std::unique_ptr<Impl> m_impl;
};

enum class DrawResult { Ok, RecreateTarget };

class DrawContext {
public:
    DrawContext();
    ~DrawContext();
    DrawContext(const DrawContext&) = delete;
    DrawContext& operator=(const DrawContext&) = delete;

    // The target image in pixels with its scale (DPI / 96); drops the old
    // image, so the next frame repaints everything.
    void resize(int pixelWidth, int pixelHeight, float dpiScale);
    // Size of the target in DIPs.
    float widthDips() const;
    float heightDips() const;
    int pixelWidth() const;
    int pixelHeight() const;

    void beginDraw();
    void pushAxisAlignedClip(const RectF& rect);
    void popAxisAlignedClip();
    void fillRectangle(const RectF& rect, const SolidBrush& brush);
    void drawRectangle(const RectF& rect, const SolidBrush& brush, float strokeWidth);
    void fillRoundedRectangle(const RectF& rect, float rx, float ry, const SolidBrush& brush);
    void drawRoundedRectangle(const RectF& rect, float rx, float ry, const SolidBrush& brush,
                              float strokeWidth);
    void fillEllipse(PointF center, float rx, float ry, const SolidBrush& brush);
    void drawEllipse(PointF center, float rx, float ry, const SolidBrush& brush, float strokeWidth);
    void drawLine(PointF from, PointF to, const SolidBrush& brush, float strokeWidth);
    void fillTriangle(PointF a, PointF b, PointF c, const SolidBrush& brush);
    // An open path through `points` (at least two).
    void drawPolyline(const std::vector<PointF>& points, const SolidBrush& brush,
                      float strokeWidth);
    // A text equal to the one drawn at the same place in the frame's order last frame is
    // neither copied nor measured again.
    void drawText(std::wstring_view text, const TextFormat& format, const RectF& layout,
                  const SolidBrush& brush);
    // The same text drawn once per layer, in order (an outline, a shadow), as one primitive.
    void drawTextLayers(std::wstring_view text, const TextFormat& format, const RectF& layout,
                        std::span<const TextLayer> layers);
    void drawBitmap(const Bitmap& bitmap, const RectF& rect, float opacity);
    // Repaints what changed; RecreateTarget when the target has no pixels.
    DrawResult endDraw();

    // Width of `text` as one line in `format`, trailing spaces included. Widths asked for
    // in this frame or the last are remembered: panels measure the same labels every frame.
    float measureTextWidth(std::wstring_view text, const TextFormat& format) const;

    // The repainted rectangles not yet uploaded, and their pixels.
    std::vector<PixelRect> takeDirtyRects();
    // Whether a frame repainted anything since the last takeDirtyRects.
    bool hasPendingUpload() const;
    // Union of the last frame's primitives in pixels (empty when none).
    PixelRect contentBounds() const;
    const uint8_t* pixels() const;  // premultiplied BGRA rows, top row first
    int stride() const;             // bytes per row
    // Primitives of the last frame and of those repainted (for tests, benches).
    size_t primitiveCount() const;
    size_t repaintedPrimitives() const;
    // Text primitives of the last frame that were measured (new or changed).
    size_t measuredTexts() const;
    // Widths measureTextWidth worked out rather than remembered, since this context was made.
    size_t measuredWidths() const;

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

// The window's render targets, on the window's GL context (current on the
// calling thread): the window's own 8-bit framebuffer, which the video and the
// interface are drawn into with their values as given (no linear light, no
// final pass), and the overlay texture the interface is uploaded to.
class FrameTargets {
public:
    FrameTargets();
    ~FrameTargets();
    FrameTargets(const FrameTargets&) = delete;
    FrameTargets& operator=(const FrameTargets&) = delete;

    // Sized for a window of pixelWidth x pixelHeight whose framebuffer is `framebuffer`.
    [[nodiscard]] bool create(int pixelWidth, int pixelHeight, unsigned framebuffer = 0);
    void release();
    bool valid() const;
    int width() const;
    int height() const;
    // Number of successful create() calls so far.
    uint64_t generation() const;

    // The framebuffer every pass of a frame draws into.
    unsigned backBufferFramebuffer() const;

    void clear(ColorF color);
    // Uploads the overlay's changed rectangles and blends it (premultiplied)
    // over the back buffer.
    void compositeOverlay(DrawContext& overlay);
    // The back buffer's pixels copied into a texture of its size (rows bottom first,
    // 8-bit), kept for the next call; 0 when there is no back buffer.
    unsigned copyBackBuffer();
    // RGBA 0..1 of a rectangle of the back buffer as drawn, rows top first.
    std::vector<float> readBackBuffer(int x, int y, int width, int height) const;

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

}  // namespace platform
