/*
 * Records each frame's 2-D drawing as a list of primitives, paints only what changed into a
 * premultiplied CPU image, and composites that image over a GL framebuffer. Each frame runs
 * beginDraw, the draw calls and endDraw, after an initial resize. endDraw compares the new list
 * with the previous one by position, repaints every primitive touching the changed pixels, and
 * adds those pixels to a pending region. FrameTargets::compositeOverlay takes that region, uploads
 * it into its texture and blends the drawn area over the framebuffer. Text formats build fonts
 * lazily and rebuild them when the language's script families change.
 */
#include "platform/draw.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QRegion>
#include <QTextLayout>

#include "platform/gl.h"
#include "platform/gl_program.h"
#include "platform/text.h"

namespace platform {
namespace {

QString toQString(std::wstring_view text) {
    if (hasEscapedBytes(text)) {
        // A file name's undecodable bytes show as replacement characters.
        const std::wstring shown = displayFileName(std::wstring(text));
        return QString::fromWCharArray(shown.data(), static_cast<qsizetype>(shown.size()));
    }
    return QString::fromWCharArray(text.data(), static_cast<qsizetype>(text.size()));
}

QColor toQColor(ColorF c) {
    // Components are clamped to 0..1, so 1.2 draws as 1.0 and -0.1 as 0.
    auto clamp = [](float v) { return std::clamp(v, 0.0f, 1.0f); };
    return QColor::fromRgbF(clamp(c.r), clamp(c.g), clamp(c.b), clamp(c.a));
}

QRectF toQRect(const RectF& r) {
    // RectF holds edges while QRectF wants an origin and a size: {10, 20, 30, 60} becomes x 10, y
    // 20, width 20, height 40.
    return QRectF(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

QPen flatPen(ColorF color, float width) {
    // Flat caps stop a stroke exactly at its end points instead of extending it by half the width.
    return QPen(toQColor(color), width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
}

// 96 dots per inch, so point sizes of 3/4 of a DIP size give that many pixels.
constexpr int kDotsPerMeter96 = 3780;

// g_languageMutex guards g_scriptFamilies. The generation is atomic so readers can compare it
// without the lock.
std::mutex g_languageMutex;
std::vector<std::wstring> g_scriptFamilies;
// Starts at 1 while each new format's generation is 0, so the first resolved() always builds a
// font.
std::atomic<uint64_t> g_languageGeneration{1};

}  // namespace

std::wstring mappedFontFamily(std::wstring_view family) {
    // Four family names are replaced by Noto families; any other name passes through unchanged.
    if (family == L"Segoe UI")
        return L"Noto Sans";
    if (family == L"Consolas")
        return L"Noto Sans Mono";
    if (family == L"Malgun Gothic")
        return L"Noto Sans CJK KR";
    if (family == L"Segoe UI Symbol")
        return L"Noto Sans Symbols2";
    return std::wstring(family);
}

std::vector<std::wstring> scriptFamiliesForLanguage(std::string_view code) {
    // Han characters take the forms of the interface language; the rest of
    // the table follows the locale the formats were made with (Korean).
    std::vector<std::wstring> families;
    // Example: "ja" gives JP, KR, Thai, Arabic; "th" gives Thai, KR, Arabic; "en" gives KR, Thai,
    // Arabic. Each family appears once, in the order the font falls back through them.
    if (code == "ja")
        families.push_back(L"Noto Sans CJK JP");
    if (code == "zh-Hans" || code == "zh-CN" || code == "zh")
        families.push_back(L"Noto Sans CJK SC");
    if (code == "zh-Hant" || code == "zh-TW")
        families.push_back(L"Noto Sans CJK TC");
    if (code == "th")
        families.push_back(L"Noto Sans Thai");
    if (code == "ar")
        families.push_back(L"Noto Sans Arabic");
    families.push_back(L"Noto Sans CJK KR");
    if (code != "th")
        families.push_back(L"Noto Sans Thai");
    if (code != "ar")
        families.push_back(L"Noto Sans Arabic");
    return families;
}

void setInterfaceLanguage(std::string_view languageCode) {
    std::lock_guard lock(g_languageMutex);
    auto families = scriptFamiliesForLanguage(languageCode);
    if (families == g_scriptFamilies)
        return;  // every settings change calls this; fonts stay as they are
    g_scriptFamilies = std::move(families);
    // The bump makes every format rebuild its font on next use. It also gives new text primitives
    // a different fontGeneration, so they repaint, and keys new width measurements apart from old
    // ones.
    g_languageGeneration.fetch_add(1);
}

// --- text formats and bitmaps

struct TextFormat::Impl {
    TextFormatDesc desc;
    std::optional<QFont> font;  // made on first use: fonts need the application object
    uint64_t generation = 0;
    // Unique per format made: a new format may be allocated where a freed one was.
    uint64_t serial = 0;
    // The Qt alignment and wrap flags, computed once in create() and passed to every drawText.
    int flags = 0;

    const QFont& resolved() {
        // The generation is read before taking the lock. A change between here and the copy below
        // only causes another rebuild on the next call.
        const uint64_t now = g_languageGeneration.load();
        if (generation == now && font)
            return *font;
        generation = now;
        // The format's own family comes first, then the script families, so glyphs it lacks are
        // looked up in the fallbacks in order.
        QStringList families{toQString(mappedFontFamily(desc.family))};
        {
            std::lock_guard lock(g_languageMutex);
            const auto scripts =
                g_scriptFamilies.empty() ? scriptFamiliesForLanguage("en") : g_scriptFamilies;
            for (const auto& f : scripts)
                families.push_back(toQString(f));
        }
        font.emplace();
        font->setFamilies(families);
        // Weights outside 100..900 are clamped, and the number is cast straight to QFont::Weight.
        font->setWeight(static_cast<QFont::Weight>(std::clamp(desc.weight, 100, 900)));
        // Example: 16 DIPs is set as 12 points.
        font->setPointSizeF(desc.sizeDips * 0.75);
        font->setStyleStrategy(QFont::PreferAntialias);
        font->setHintingPreference(QFont::PreferNoHinting);
        return *font;
    }
};

std::unique_ptr<TextFormat> TextFormat::create(const TextFormatDesc& desc) {
    std::unique_ptr<TextFormat> format(new TextFormat());
    format->m_desc = desc;
    format->m_impl = std::make_unique<Impl>();
    static std::atomic<uint64_t> serials{0};
    // The counter starts at 0 and serials at 1, so serial 0 never names a format.
    format->m_impl->serial = serials.fetch_add(1) + 1;
    format->m_impl->desc = desc;
    int flags = 0;
    // Each alignment maps to one horizontal and one vertical Qt flag. The wrap choice adds word
    // wrapping or forces a single line.
    switch (desc.textAlignment) {
        case TextAlignment::Leading:
            flags |= Qt::AlignLeft;
            break;
        case TextAlignment::Trailing:
            flags |= Qt::AlignRight;
            break;
        case TextAlignment::Center:
            flags |= Qt::AlignHCenter;
            break;
    }
    switch (desc.paragraphAlignment) {
        case ParagraphAlignment::Near:
            flags |= Qt::AlignTop;
            break;
        case ParagraphAlignment::Far:
            flags |= Qt::AlignBottom;
            break;
        case ParagraphAlignment::Center:
            flags |= Qt::AlignVCenter;
            break;
    }
    flags |= desc.wrap ? Qt::TextWordWrap : Qt::TextSingleLine;
    flags |= Qt::TextDontClip;  // text may overhang its box, as in the original API
    format->m_impl->flags = flags;
    return format;
}

TextFormat::~TextFormat() = default;

struct Bitmap::Impl {
    QImage image;
};

std::unique_ptr<Bitmap> Bitmap::load(const std::string& path, int vectorSizePixels) {
    QImageReader reader(QString::fromStdString(path));
    // SVG has no pixel size of its own, so a positive vectorSizePixels rasterises it as a square
    // of that many pixels; other formats ignore it.
    if (vectorSizePixels > 0 && reader.format() == "svg")
        reader.setScaledSize(QSize(vectorSizePixels, vectorSizePixels));
    QImage best;
    // Icons hold several sizes: take the widest frame (a later one on a tie).
    const int count = std::max(1, reader.imageCount());
    for (int i = 0; i < count; ++i) {
        if (i > 0 && !reader.jumpToImage(i))
            break;
        QImage frame = reader.read();
        // With >=, a later frame of equal width replaces an earlier one. Null frames are skipped.
        if (!frame.isNull() && frame.width() >= best.width())
            best = frame;
    }
    if (best.isNull())
        return nullptr;
    std::unique_ptr<Bitmap> bitmap(new Bitmap());
    bitmap->m_impl = std::make_unique<Impl>();
    // Converted once to the drawing image's format, so painting needs no conversion per frame.
    bitmap->m_impl->image = best.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return bitmap;
}

std::unique_ptr<Bitmap> Bitmap::fromBgrx(int width, int height, const uint8_t* pixels,
                                         size_t stride) {
    // The stride must cover 4 bytes per pixel: width 100 needs at least 400 bytes per row.
    if (width <= 0 || height <= 0 || !pixels || stride < static_cast<size_t>(width) * 4)
        return nullptr;
    // The view wraps the caller's memory without owning it. The converted image below has its own
    // pixels, so the caller's buffer need only outlive this call.
    const QImage view(pixels, width, height, static_cast<qsizetype>(stride), QImage::Format_RGB32);
    std::unique_ptr<Bitmap> bitmap(new Bitmap());
    bitmap->m_impl = std::make_unique<Impl>();
    bitmap->m_impl->image = view.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return bitmap;
}

Bitmap::~Bitmap() = default;
int Bitmap::width() const {
    return m_impl->image.width();
}
int Bitmap::height() const {
    return m_impl->image.height();
}

// --- recorded primitives

namespace {

enum class Op : uint8_t {
    FillRect,
    DrawRect,
    FillRoundedRect,
    DrawRoundedRect,
    FillEllipse,
    DrawEllipse,
    Line,
    Text,
    TextLayers,
    Image,
    FillPolygon,
    Polyline
};

struct Primitive {
    Op op = Op::FillRect;
    RectF geometry;  // rectangle, or ellipse centre/radii, or line ends
    // Corner radii, used by rounded rectangles only.
    float rx = 0, ry = 0;
    float strokeWidth = 0;
    ColorF color;
    float opacity = 1;
    std::wstring text;
    std::vector<TextLayer> layers;  // TextLayers only
    // Dereferenced by boundsOf and paint, so the format must outlive the endDraw of the frame that
    // recorded it.
    TextFormat::Impl* format = nullptr;
    uint64_t formatSerial = 0;    // text: compared instead of the pointer
    uint64_t fontGeneration = 0;  // text: the script families its font was made with
    // Painted from in endDraw, and compared by address between frames.
    const Bitmap::Impl* bitmap = nullptr;
    std::vector<PointF> points;  // polygon corners or polyline vertices
    // The innermost clip in DIPs at record time; meaningful only when clipped is set.
    RectF clip;
    bool clipped = false;
    bool carried = false;   // text, layers and bounds taken over from the previous frame
    bool movedOut = false;  // gave its text and layers to the next frame's primitive
    QRect bounds;           // pixels touched, derived from the rest

    // Exact float comparison, so any moved vertex counts as a change.
    bool samePoints(const Primitive& o) const {
        if (points.size() != o.points.size())
            return false;
        for (size_t i = 0; i < points.size(); ++i) {
            if (points[i].x != o.points[i].x || points[i].y != o.points[i].y)
                return false;
        }
        return true;
    }

    // All but the text and the layers.
    bool sameFrame(const Primitive& o) const {
        // Clips are compared only when both primitives are clipped, so a leftover clip value on an
        // unclipped one does not count.
        return op == o.op && geometry == o.geometry && rx == o.rx && ry == o.ry &&
               strokeWidth == o.strokeWidth && color == o.color && opacity == o.opacity &&
               formatSerial == o.formatSerial && fontGeneration == o.fontGeneration &&
               bitmap == o.bitmap && clipped == o.clipped && samePoints(o) &&
               (!clipped || clip == o.clip);
    }
    bool sameDrawing(const Primitive& o) const {
        // Text is compared whole: a one-character change repaints both the primitive's old and its
        // new bounds.
        return sameFrame(o) && text == o.text && layers == o.layers;
    }
};

// How far the layers reach beyond the text itself.
float layerReach(const std::vector<TextLayer>& layers) {
    // Example: layers offset by (1, 1) and (-2, 0) give a reach of 2 DIPs, added on every side of
    // the text's bounds.
    float reach = 0;
    for (const TextLayer& l : layers)
        reach = std::max({reach, std::abs(l.dx), std::abs(l.dy)});
    return reach;
}

}  // namespace

struct DrawContext::Impl {
    QImage image;
    // Pixels per DIP.
    float scale = 1;
    bool drawing = false;
    // Set by resize. The next endDraw dirties the whole image, and addText carries nothing until
    // then.
    bool fullRepaint = true;
    std::vector<RectF> clips;
    // current is the frame being recorded.
    std::vector<Primitive> current;
    // previous is the last finished frame: the baseline for comparison and for carrying text.
    std::vector<Primitive> previous;
    // Pixels painted since the last takeDirtyRects, possibly over several frames.
    QRegion pendingUpload;
    size_t repainted = 0;
    size_t measured = 0;      // text primitives measured in the frame being recorded
    size_t measuredLast = 0;  // ... in the last finished frame
    // The union of the last finished frame's bounds, in pixels.
    QRect content;

    // measureTextWidth's results of this frame and the last, by format, fonts and text.
    struct WidthKey {
        uint64_t formatSerial, fontGeneration;
        std::wstring text;
        bool operator==(const WidthKey&) const = default;
    };
    struct WidthKeyHash {
        size_t operator()(const WidthKey& k) const {
            // Mixes the three fields of the key. Equal keys hash alike, which is all the map
            // relies on.
            return std::hash<std::wstring>{}(k.text) ^ (k.formatSerial * 0x9E3779B97F4A7C15ull) ^
                   (k.fontGeneration << 17);
        }
    };
    using Widths = std::unordered_map<WidthKey, float, WidthKeyHash>;
    // widths holds this frame's results and widthsLast the previous frame's. endDraw rotates them,
    // so a width unused for a whole frame is dropped.
    Widths widths, widthsLast;
    // Measurements that missed both maps, counted over the context's whole life.
    size_t widthsMeasured = 0;

    void add(Primitive p) {
        // The clip on top of the stack at record time is stored with the primitive, so later pops
        // do not affect it.
        if (!clips.empty()) {
            p.clipped = true;
            p.clip = clips.back();
        }
        // Bounds are computed now, in pixels, from the current scale and image size.
        p.bounds = boundsOf(p);
        current.push_back(std::move(p));
    }

    // Text changes rarely between frames: when the previous frame drew the same text at
    // this place in the order, its string and measured bounds move over, no copy, no
    // measuring.
    void addText(Primitive p, std::wstring_view text, std::span<const TextLayer> layers) {
        if (!clips.empty()) {
            p.clipped = true;
            p.clip = clips.back();
        }
        // Set before the comparison, so a language change since the last frame fails sameFrame and
        // forces fresh text.
        p.fontGeneration = g_languageGeneration.load();
        const size_t at = current.size();
        // Matching is by position in the order only. Inserting one primitive early shifts every
        // later text off its twin, and those texts are measured anew.
        if (!fullRepaint && at < previous.size()) {
            Primitive& old = previous[at];
            // movedOut keeps a previous entry from being taken twice, since its text is gone once
            // moved.
            if (!old.movedOut && p.sameFrame(old) && old.text == text &&
                std::equal(layers.begin(), layers.end(), old.layers.begin(), old.layers.end())) {
                p.text = std::move(old.text);
                p.layers = std::move(old.layers);
                // The same frame, text and layers give the same bounds, so copying them skips the
                // font measurement in boundsOf.
                p.bounds = old.bounds;
                p.carried = true;
                // endDraw skips carried primitives when comparing, because their previous twin has
                // lost its text; they are unchanged by construction.
                old.movedOut = true;
                current.push_back(std::move(p));
                return;
            }
        }
        p.text.assign(text);
        p.layers.assign(layers.begin(), layers.end());
        p.bounds = boundsOf(p);
        // Counts text primitives that needed boundsOf in this frame.
        ++measured;
        current.push_back(std::move(p));
    }

    QRect boundsOf(const Primitive& p) const {
        QRectF r;
        // Half the stroke plus one DIP of slack. Stroke 2 gives pad 2, so a rectangle spanning
        // 10..20 is taken as 8..22.
        const float pad = p.strokeWidth * 0.5f + 1.0f;
        switch (p.op) {
            case Op::FillRect:
            case Op::DrawRect:
            case Op::FillRoundedRect:
            case Op::DrawRoundedRect:
            case Op::Image:
                r = toQRect(p.geometry).adjusted(-pad, -pad, pad, pad);
                break;
            case Op::FillEllipse:
            case Op::DrawEllipse: {
                // Ellipses keep the centre in left/top and the radii in right/bottom. Centre (50,
                // 50) with radius 10 and no stroke gives pad 1 and 39..61 on each axis.
                const float ex = p.geometry.right + pad, ey = p.geometry.bottom + pad;
                r = QRectF(p.geometry.left - ex, p.geometry.top - ey, 2 * ex, 2 * ey);
                break;
            }
            case Op::Line: {
                // A line's ends may come in any order, so the box takes the min and max of each
                // coordinate.
                const float l = std::min(p.geometry.left, p.geometry.right);
                const float t = std::min(p.geometry.top, p.geometry.bottom);
                const float rr = std::max(p.geometry.left, p.geometry.right);
                const float b = std::max(p.geometry.top, p.geometry.bottom);
                r = QRectF(l - pad, t - pad, rr - l + 2 * pad, b - t + 2 * pad);
                break;
            }
            case Op::FillPolygon:
            case Op::Polyline: {
                // An empty point list yields an empty rectangle; fillTriangle and drawPolyline
                // never record one.
                if (p.points.empty())
                    return QRect();
                float l = p.points[0].x, t = p.points[0].y, rr = l, b = t;
                for (const PointF& pt : p.points) {
                    l = std::min(l, pt.x);
                    t = std::min(t, pt.y);
                    rr = std::max(rr, pt.x);
                    b = std::max(b, pt.y);
                }
                // Miter joins can reach past the vertices.
                const float m = pad + p.strokeWidth * 2.0f;
                r = QRectF(l - m, t - m, rr - l + 2 * m, b - t + 2 * m);
                break;
            }
            case Op::Text:
            case Op::TextLayers: {
                QRectF box = toQRect(p.geometry);
                const QFont& font = p.format->resolved();
                // Measured on the drawing image, so its 96-dpi metrics match painting.
                const qreal width =
                    QFontMetricsF(font, &image).horizontalAdvance(toQString(p.text));
                // Overflowing text that is not elided spills away from its alignment, so the box
                // grows that way. Elided text stays inside its box.
                if (width > box.width() && !p.format->desc.ellipsis) {
                    const qreal extra = width - box.width();
                    switch (p.format->desc.textAlignment) {
                        case TextAlignment::Leading:
                            box.setRight(box.right() + extra);
                            break;
                        case TextAlignment::Trailing:
                            box.setLeft(box.left() - extra);
                            break;
                        case TextAlignment::Center:
                            box.adjust(-extra / 2, 0, extra / 2, 0);
                            break;
                    }
                }
                const qreal size = p.format->desc.sizeDips;
                const qreal reach = layerReach(p.layers);
                // Glyphs may reach past the layout box. Half a size is added left and right, a
                // whole size above and below (four sizes below for wrapped text), plus the layers'
                // reach. Example: size 16, one line, no layers gives 8 DIPs on each side and 16
                // above and below.
                r = box.adjusted(-size * 0.5 - reach, -size - reach, size * 0.5 + reach,
                                 size * (p.format->desc.wrap ? 4 : 1) + reach);
                break;
            }
        }
        // Clipping only shrinks the box, since nothing outside the clip is ever painted.
        if (p.clipped)
            r = r.intersected(toQRect(p.clip));
        // Example: at scale 1.5, a box spanning 10..20 DIPs covers pixels 15..30, widened by one
        // pixel each way to 14..31 and cut to the image.
        const QRectF pixels(r.left() * scale, r.top() * scale, r.width() * scale,
                            r.height() * scale);
        return pixels.toAlignedRect().adjusted(-1, -1, 1, 1).intersected(image.rect());
    }

    void paint(QPainter& painter, const Primitive& p) const {
        // save and restore keep each primitive's clip, pen, brush and opacity from reaching the
        // next one.
        painter.save();
        // The clip intersects the painter's dirty-region clip rather than replacing it.
        if (p.clipped)
            painter.setClipRect(toQRect(p.clip), Qt::IntersectClip);
        const QColor color = toQColor(p.color);
        switch (p.op) {
            case Op::FillRect:
                painter.fillRect(toQRect(p.geometry), color);
                break;
            case Op::DrawRect:
                painter.setPen(flatPen(p.color, p.strokeWidth));
                painter.setBrush(Qt::NoBrush);
                painter.drawRect(toQRect(p.geometry));
                break;
            case Op::FillRoundedRect:
                painter.setPen(Qt::NoPen);
                painter.setBrush(color);
                painter.drawRoundedRect(toQRect(p.geometry), p.rx, p.ry);
                break;
            case Op::DrawRoundedRect:
                painter.setPen(flatPen(p.color, p.strokeWidth));
                painter.setBrush(Qt::NoBrush);
                painter.drawRoundedRect(toQRect(p.geometry), p.rx, p.ry);
                break;
            case Op::FillEllipse:
                painter.setPen(Qt::NoPen);
                painter.setBrush(color);
                painter.drawEllipse(QPointF(p.geometry.left, p.geometry.top), p.geometry.right,
                                    p.geometry.bottom);
                break;
            case Op::DrawEllipse:
                painter.setPen(flatPen(p.color, p.strokeWidth));
                painter.setBrush(Qt::NoBrush);
                painter.drawEllipse(QPointF(p.geometry.left, p.geometry.top), p.geometry.right,
                                    p.geometry.bottom);
                break;
            case Op::Line:
                painter.setPen(flatPen(p.color, p.strokeWidth));
                painter.drawLine(QPointF(p.geometry.left, p.geometry.top),
                                 QPointF(p.geometry.right, p.geometry.bottom));
                break;
            case Op::Text: {
                painter.setPen(color);
                painter.setFont(p.format->resolved());
                QString text = toQString(p.text);
                // Only single-line text is elided, and only to the box's width; wrapped text
                // relies on the wrap flag.
                if (p.format->desc.ellipsis && !p.format->desc.wrap) {
                    text = QFontMetricsF(p.format->resolved(), painter.device())
                               .elidedText(text, Qt::ElideRight,
                                           std::max(0.0f, p.geometry.right - p.geometry.left));
                }
                // flags include TextDontClip, so glyphs may spill outside the layout box.
                painter.drawText(toQRect(p.geometry), p.format->flags, text);
                break;
            }
            case Op::FillPolygon: {
                QPolygonF polygon;
                for (const PointF& pt : p.points)
                    polygon << QPointF(pt.x, pt.y);
                painter.setPen(Qt::NoPen);
                painter.setBrush(color);
                painter.drawPolygon(polygon);
                break;
            }
            case Op::Polyline: {
                QPolygonF line;
                for (const PointF& pt : p.points)
                    line << QPointF(pt.x, pt.y);
                painter.setPen(flatPen(p.color, p.strokeWidth));
                painter.setBrush(Qt::NoBrush);
                painter.drawPolyline(line);
                break;
            }
            case Op::TextLayers: {
                painter.setFont(p.format->resolved());
                const QString text = toQString(p.text);
                const QRectF box = toQRect(p.geometry);
                // Layers are painted in order, each over the ones before it; TextLayers has no
                // colour of its own.
                for (const TextLayer& l : p.layers) {
                    painter.setPen(toQColor(l.color));
                    painter.drawText(box.translated(l.dx, l.dy), p.format->flags, text);
                }
                break;
            }
            case Op::Image:
                // Opacity is clamped to 0..1, and smooth filtering is used when the rectangle
                // scales the bitmap.
                painter.setOpacity(std::clamp(p.opacity, 0.0f, 1.0f));
                painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
                painter.drawImage(toQRect(p.geometry), p.bitmap->image);
                break;
        }
        painter.restore();
    }
};

DrawContext::DrawContext() : m_impl(std::make_unique<Impl>()) {}
DrawContext::~DrawContext() = default;

void DrawContext::resize(int pixelWidth, int pixelHeight, float dpiScale) {
    auto& m = *m_impl;
    // A non-positive scale falls back to 1, so widthDips never divides by zero.
    m.scale = dpiScale > 0 ? dpiScale : 1.0f;
    // At least one pixel each way, so the image is never null after resize.
    m.image = QImage(std::max(pixelWidth, 1), std::max(pixelHeight, 1),
                     QImage::Format_ARGB32_Premultiplied);
    // 96 dots per inch, matching referenceDevice, so measurements and painting agree.
    m.image.setDotsPerMeterX(kDotsPerMeter96);
    m.image.setDotsPerMeterY(kDotsPerMeter96);
    // Anything the next frame leaves undrawn stays transparent when composited.
    m.image.fill(Qt::transparent);
    m.fullRepaint = true;
    // Without a baseline, the next endDraw repaints the whole image and addText finds nothing to
    // carry. Regions pending for the old image mean nothing at the new size.
    m.previous.clear();
    m.pendingUpload = QRegion();
}

float DrawContext::widthDips() const {
    return m_impl->image.width() / m_impl->scale;
}
float DrawContext::heightDips() const {
    return m_impl->image.height() / m_impl->scale;
}
int DrawContext::pixelWidth() const {
    return m_impl->image.width();
}
int DrawContext::pixelHeight() const {
    return m_impl->image.height();
}

void DrawContext::beginDraw() {
    // previous is kept because it is the next endDraw's baseline. Clips left pushed by an
    // unfinished frame are dropped.
    m_impl->drawing = true;
    m_impl->measured = 0;
    m_impl->current.clear();
    m_impl->clips.clear();
}

void DrawContext::pushAxisAlignedClip(const RectF& rect) {
    auto& clips = m_impl->clips;
    if (clips.empty()) {
        clips.push_back(rect);
        return;
    }
    const RectF& o = clips.back();
    // Nested clips intersect with the enclosing one, so an inner rectangle never widens the clip.
    clips.push_back({std::max(o.left, rect.left), std::max(o.top, rect.top),
                     std::min(o.right, rect.right), std::min(o.bottom, rect.bottom)});
}

void DrawContext::popAxisAlignedClip() {
    // Popping an empty stack is ignored.
    if (!m_impl->clips.empty())
        m_impl->clips.pop_back();
}

void DrawContext::fillRectangle(const RectF& rect, const SolidBrush& brush) {
    Primitive p;
    p.op = Op::FillRect;
    p.geometry = rect;
    p.color = brush.color();
    m_impl->add(std::move(p));
}

void DrawContext::drawRectangle(const RectF& rect, const SolidBrush& brush, float strokeWidth) {
    Primitive p;
    p.op = Op::DrawRect;
    p.geometry = rect;
    p.color = brush.color();
    p.strokeWidth = strokeWidth;
    m_impl->add(std::move(p));
}

void DrawContext::fillRoundedRectangle(const RectF& rect, float rx, float ry,
                                       const SolidBrush& brush) {
    Primitive p;
    p.op = Op::FillRoundedRect;
    p.geometry = rect;
    p.rx = rx;
    p.ry = ry;
    p.color = brush.color();
    m_impl->add(std::move(p));
}

void DrawContext::drawRoundedRectangle(const RectF& rect, float rx, float ry,
                                       const SolidBrush& brush, float strokeWidth) {
    Primitive p;
    p.op = Op::DrawRoundedRect;
    p.geometry = rect;
    p.rx = rx;
    p.ry = ry;
    p.color = brush.color();
    p.strokeWidth = strokeWidth;
    m_impl->add(std::move(p));
}

void DrawContext::fillEllipse(PointF center, float rx, float ry, const SolidBrush& brush) {
    Primitive p;
    p.op = Op::FillEllipse;
    // Here geometry holds the centre and the radii, as boundsOf and paint read it.
    p.geometry = {center.x, center.y, rx, ry};
    p.color = brush.color();
    m_impl->add(std::move(p));
}

void DrawContext::drawEllipse(PointF center, float rx, float ry, const SolidBrush& brush,
                              float strokeWidth) {
    Primitive p;
    p.op = Op::DrawEllipse;
    p.geometry = {center.x, center.y, rx, ry};
    p.color = brush.color();
    p.strokeWidth = strokeWidth;
    m_impl->add(std::move(p));
}

void DrawContext::drawLine(PointF from, PointF to, const SolidBrush& brush, float strokeWidth) {
    Primitive p;
    p.op = Op::Line;
    // Here geometry holds both end points: from in left/top, to in right/bottom.
    p.geometry = {from.x, from.y, to.x, to.y};
    p.color = brush.color();
    p.strokeWidth = strokeWidth;
    m_impl->add(std::move(p));
}

void DrawContext::fillTriangle(PointF a, PointF b, PointF c, const SolidBrush& brush) {
    Primitive p;
    p.op = Op::FillPolygon;
    p.points = {a, b, c};
    p.color = brush.color();
    m_impl->add(std::move(p));
}

void DrawContext::drawPolyline(const std::vector<PointF>& points, const SolidBrush& brush,
                               float strokeWidth) {
    // Fewer than two points record nothing.
    if (points.size() < 2)
        return;
    Primitive p;
    p.op = Op::Polyline;
    p.points = points;
    p.color = brush.color();
    p.strokeWidth = strokeWidth;
    m_impl->add(std::move(p));
}

void DrawContext::drawText(std::wstring_view text, const TextFormat& format, const RectF& layout,
                           const SolidBrush& brush) {
    // Empty text records nothing, so it takes no place in the order that addText matches by.
    if (text.empty())
        return;
    Primitive p;
    p.op = Op::Text;
    p.geometry = layout;
    p.color = brush.color();
    // Only a pointer is kept, so the format must outlive this frame's endDraw, which paints with
    // it.
    p.format = format.impl();
    p.formatSerial = format.impl()->serial;
    m_impl->addText(std::move(p), text, {});
}

void DrawContext::drawTextLayers(std::wstring_view text, const TextFormat& format,
                                 const RectF& layout, std::span<const TextLayer> layers) {
    // Without layers there is nothing to paint.
    if (text.empty() || layers.empty())
        return;
    Primitive p;
    p.op = Op::TextLayers;
    p.geometry = layout;
    p.format = format.impl();
    p.formatSerial = format.impl()->serial;
    m_impl->addText(std::move(p), text, layers);
}

void DrawContext::drawBitmap(const Bitmap& bitmap, const RectF& rect, float opacity) {
    Primitive p;
    p.op = Op::Image;
    p.geometry = rect;
    p.opacity = opacity;
    // The bitmap is kept and compared by address; endDraw paints from it.
    p.bitmap = bitmap.impl();
    m_impl->add(std::move(p));
}

DrawResult DrawContext::endDraw() {
    auto& m = *m_impl;
    m.drawing = false;
    m.repainted = 0;
    // Kept for measuredTexts() after the next beginDraw resets measured.
    m.measuredLast = m.measured;
    if (m.image.isNull())
        return DrawResult::RecreateTarget;

    QRegion dirty;
    if (m.fullRepaint) {
        dirty = QRegion(m.image.rect());
        m.fullRepaint = false;
    } else {
        const size_t common = std::min(m.previous.size(), m.current.size());
        for (size_t i = 0; i < common; ++i) {
            // Pairs are compared by position. A changed pair dirties both its old and its new
            // pixels, so the old drawing is erased and the new one painted.
            if (!m.current[i].carried && !m.previous[i].sameDrawing(m.current[i])) {
                dirty += m.previous[i].bounds;
                dirty += m.current[i].bounds;
            }
        }
        // Entries past the shorter list were added or removed, so their bounds are dirty as well.
        for (size_t i = common; i < m.previous.size(); ++i)
            dirty += m.previous[i].bounds;
        for (size_t i = common; i < m.current.size(); ++i)
            dirty += m.current[i].bounds;
    }
    m.content = QRect();
    // The union of everything drawn this frame, used by the compositor as its scissor.
    for (const Primitive& p : m.current)
        m.content |= p.bounds;

    if (!dirty.isEmpty()) {
        // Few rectangles keep the clip and the upload cheap.
        if (dirty.rectCount() > 8)
            dirty = QRegion(dirty.boundingRect());
        // The clip is set before scaling, so it stays in pixels like every bounds.
        QPainter painter(&m.image);
        painter.setClipRegion(dirty);
        // Source mode writes transparent pixels outright; SourceOver would leave the old drawing
        // in place.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        for (const QRect& r : dirty)
            painter.fillRect(r, Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        painter.scale(m.scale, m.scale);
        // Every primitive touching the dirty region is repainted in recording order, changed or
        // not, so overlapping drawings keep their stacking.
        for (const Primitive& p : m.current) {
            if (!dirty.intersects(p.bounds))
                continue;
            m.paint(painter, p);
            ++m.repainted;
        }
        // Accumulates until takeDirtyRects, so several frames painted between two composites are
        // uploaded together.
        m.pendingUpload += dirty;
    }
    // The finished frame becomes the baseline; swapping reuses the vectors' storage.
    m.previous.swap(m.current);
    m.current.clear();
    // Widths used this frame become the last frame's; older ones are dropped.
    m.widthsLast.swap(m.widths);
    m.widths.clear();
    return DrawResult::Ok;
}

namespace {

const QImage& referenceDevice() {
    // A 1x1 image at 96 dpi, shared by every measurement made outside a DrawContext so they match
    // its metrics.
    static const QImage reference = [] {
        QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
        image.setDotsPerMeterX(kDotsPerMeter96);
        image.setDotsPerMeterY(kDotsPerMeter96);
        return image;
    }();
    return reference;
}

// A laid-out single line; QTextLayout counts positions in UTF-16 units as the callers do.
struct SingleLine {
    QTextLayout layout;
    QTextLine line;
    SingleLine(std::u16string_view text, const TextFormat& format)
        : layout(QString(reinterpret_cast<const QChar*>(text.data()),
                         static_cast<qsizetype>(text.size())),
                 format.impl()->resolved(), const_cast<QImage*>(&referenceDevice())) {
        QTextOption option;
        option.setWrapMode(QTextOption::NoWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        line = layout.createLine();
        // The huge width keeps the one line from being cut short; wrapping is already off.
        if (line.isValid())
            line.setLineWidth(100000);
        layout.endLayout();
    }
};

}  // namespace

float textCaretX(std::u16string_view text, const TextFormat& format, size_t position) {
    if (text.empty() || !format.impl())
        return 0.0f;
    SingleLine single(text, format);
    if (!single.line.isValid())
        return 0.0f;
    // Positions past the end clamp to it: position 10 in a 4-unit string puts the caret after the
    // last unit.
    const int pos = static_cast<int>(std::min(position, text.size()));
    return static_cast<float>(single.line.cursorToX(pos));
}

size_t textPositionAt(std::u16string_view text, const TextFormat& format, float x) {
    if (text.empty() || !format.impl())
        return 0;
    SingleLine single(text, format);
    // A failed layout puts the position at the end.
    if (!single.line.isValid())
        return text.size();
    const int pos = single.line.xToCursor(x, QTextLine::CursorBetweenCharacters);
    // Clamped to 0..size, in UTF-16 units.
    return std::min(static_cast<size_t>(std::max(pos, 0)), text.size());
}

float textLineHeight(const TextFormat& format) {
    if (!format.impl())
        return 0.0f;
    return static_cast<float>(
        QFontMetricsF(format.impl()->resolved(), &referenceDevice()).height());
}

float DrawContext::measureTextWidth(std::wstring_view text, const TextFormat& format) const {
    if (text.empty())
        return 0.0f;
    auto& m = *m_impl;
    const QFont& font = format.impl()->resolved();  // first: it follows a language change
    // The key includes the language generation, so widths measured under other script families
    // never match.
    Impl::WidthKey key{format.impl()->serial, g_languageGeneration.load(), std::wstring(text)};
    if (const auto it = m.widths.find(key); it != m.widths.end())
        return it->second;
    float width = 0;
    // A hit from the last frame is reused without measuring and copied into this frame's map, so a
    // width used every frame is measured only once.
    if (const auto it = m.widthsLast.find(key); it != m.widthsLast.end()) {
        width = it->second;
    } else {
        width = static_cast<float>(
            QFontMetricsF(font, &referenceDevice()).horizontalAdvance(toQString(text)));
        // Counts real measurements only, not reuses.
        ++m.widthsMeasured;
    }
    // Measuring between frames (layouts for the pointer) must not grow without bound.
    if (m.widths.size() >= 4096)
        m.widths.clear();
    m.widths.emplace(std::move(key), width);
    return width;
}

size_t DrawContext::measuredWidths() const {
    return m_impl->widthsMeasured;
}

std::vector<PixelRect> DrawContext::takeDirtyRects() {
    std::vector<PixelRect> out;
    // More than eight rectangles collapse into their bounding rectangle, trading some extra upload
    // for fewer calls.
    QRegion region = m_impl->pendingUpload;
    if (region.rectCount() > 8)
        region = QRegion(region.boundingRect());
    for (const QRect& r : region)
        out.push_back({r.x(), r.y(), r.width(), r.height()});
    // The region is emptied, so each change is handed out once; the caller must upload what it
    // receives.
    m_impl->pendingUpload = QRegion();
    return out;
}

bool DrawContext::hasPendingUpload() const {
    return !m_impl->pendingUpload.isEmpty();
}

PixelRect DrawContext::contentBounds() const {
    const QRect& r = m_impl->content;
    return {r.x(), r.y(), r.width(), r.height()};
}

const uint8_t* DrawContext::pixels() const {
    // Rows run top first, 4 bytes per pixel, with stride() bytes per row. A resize replaces the
    // image behind this pointer.
    return m_impl->image.constBits();
}
int DrawContext::stride() const {
    return static_cast<int>(m_impl->image.bytesPerLine());
}
size_t DrawContext::primitiveCount() const {
    // current is empty between frames, so the last finished frame's count lives in previous.
    return m_impl->previous.size();
}
size_t DrawContext::repaintedPrimitives() const {
    return m_impl->repainted;
}
size_t DrawContext::measuredTexts() const {
    return m_impl->measuredLast;
}

// --- GL targets

namespace {

// Three vertices come from gl_VertexID alone: (-1, -1), (3, -1) and (-1, 3) form one triangle
// covering the whole viewport. No vertex buffer is needed, but a vertex array object must be
// bound.
constexpr const char* kVertexShader = R"(#version 330 core
void main() {
    vec2 p = vec2((gl_VertexID == 1) ? 3.0 : -1.0, (gl_VertexID == 2) ? 3.0 : -1.0);
    gl_Position = vec4(p, 0.0, 1.0);
}
)";

// The overlay's rows are top first; the framebuffer's are bottom first.
constexpr const char* kCompositeShader = R"(#version 330 core
uniform sampler2D overlay;
uniform int height;
out vec4 color;
void main() {
    ivec2 p = ivec2(gl_FragCoord.xy);
    color = texelFetch(overlay, ivec2(p.x, height - 1 - p.y), 0).bgra;
}
)";

// Returns 0 on failure after printing the error; callers treat 0 as no program.
GLuint compileProgram(const char* fragment) {
    std::string error;
    const GLuint program = compileGlProgram(kVertexShader, fragment, &error);
    if (!program) {
        std::fprintf(stderr, "[Draw] shader program failed: %s\n", error.c_str());
    }
    return program;
}

// An 8-bit RGBA texture of the given size, no contents yet; left bound.
GLuint makeRgba8Texture(int width, int height, GLint filter) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    return texture;
}

}  // namespace

struct FrameTargets::Impl {
    // framebuffer belongs to the caller and is never deleted here; the textures are owned.
    GLuint framebuffer = 0, overlayTexture = 0, copyTexture = 0, vao = 0;
    GLuint compositeProgram = 0;
    // The "height" uniform's location, -1 until the program exists.
    GLint compositeHeight = -1;
    int width = 0, height = 0;
    // Incremented on each successful create(), so users can tell when the targets were remade.
    uint64_t generation = 0;
    bool created = false;
    // The new texture has no contents, so the first composite after create() uploads the whole
    // overlay.
    bool overlayStale = true;

    bool ensurePrograms() {
        if (!compositeProgram) {
            // Compiled once and kept across release() and create(). The sampler is pointed at
            // texture unit 0 only at that moment.
            compositeProgram = compileProgram(kCompositeShader);
            if (compositeProgram) {
                glUseProgram(compositeProgram);
                glUniform1i(glGetUniformLocation(compositeProgram, "overlay"), 0);
                compositeHeight = glGetUniformLocation(compositeProgram, "height");
            }
        }
        if (!vao)
            glGenVertexArrays(1, &vao);
        // Unbound again so no later GL call runs with it unintentionally.
        glUseProgram(0);
        return compositeProgram && vao;
    }
};

FrameTargets::FrameTargets() : m_impl(std::make_unique<Impl>()) {}

FrameTargets::~FrameTargets() {
    // Only with the context current; the window's targets live to the end.
    release();
}

bool FrameTargets::create(int pixelWidth, int pixelHeight, unsigned framebuffer) {
    auto& m = *m_impl;
    // The old textures go first, so create() also serves as a resize.
    release();
    if (!m.ensurePrograms())
        return false;
    m.width = std::max(pixelWidth, 1);
    m.height = std::max(pixelHeight, 1);
    m.framebuffer = framebuffer;
    m.overlayTexture = makeRgba8Texture(m.width, m.height, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    m.overlayStale = true;
    // Any GL error at this point undoes the half-made targets.
    if (glGetError() != GL_NO_ERROR) {
        release();
        return false;
    }
    m.created = true;
    ++m.generation;
    return true;
}

void FrameTargets::release() {
    auto& m = *m_impl;
    if (m.overlayTexture)
        glDeleteTextures(1, &m.overlayTexture);
    if (m.copyTexture)
        glDeleteTextures(1, &m.copyTexture);
    // Only the size-dependent textures go; the program and the VAO survive.
    m.overlayTexture = m.copyTexture = 0;
    m.width = m.height = 0;
    m.created = false;
}

bool FrameTargets::valid() const {
    return m_impl->created;
}
int FrameTargets::width() const {
    return m_impl->width;
}
int FrameTargets::height() const {
    return m_impl->height;
}
uint64_t FrameTargets::generation() const {
    return m_impl->generation;
}
unsigned FrameTargets::backBufferFramebuffer() const {
    return m_impl->framebuffer;
}

void FrameTargets::clear(ColorF color) {
    auto& m = *m_impl;
    if (!m.created)
        return;
    glBindFramebuffer(GL_FRAMEBUFFER, m.framebuffer);
    // Clears the whole target, not only the overlay's area.
    glViewport(0, 0, m.width, m.height);
    glClearColor(color.r, color.g, color.b, color.a);
    glClear(GL_COLOR_BUFFER_BIT);
}

void FrameTargets::compositeOverlay(DrawContext& overlay) {
    auto& m = *m_impl;
    if (!m.created)
        return;
    const bool sameSize = overlay.pixelWidth() == m.width && overlay.pixelHeight() == m.height;
    // Dirty rectangles are taken before the size check so they do not pile up. With a mismatched
    // size, nothing is uploaded or drawn.
    std::vector<PixelRect> dirty = overlay.takeDirtyRects();
    if (!sameSize)
        return;
    if (m.overlayStale) {
        dirty = {{0, 0, m.width, m.height}};
        m.overlayStale = false;
    }
    glBindTexture(GL_TEXTURE_2D, m.overlayTexture);
    if (!dirty.empty()) {
        // The image's premultiplied 32-bit pixels go up as raw bytes labelled RGBA. On
        // little-endian machines those bytes are B, G, R, A, which the composite shader's .bgra
        // swizzle puts back in order.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        // ROW_LENGTH in pixels (stride/4), together with the skip values, lets each rectangle be
        // read straight out of the full image through one pointer.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, overlay.stride() / 4);
        for (const PixelRect& r : dirty) {
            glPixelStorei(GL_UNPACK_SKIP_PIXELS, r.x);
            glPixelStorei(GL_UNPACK_SKIP_ROWS, r.y);
            // Texture rows are in image order (top first); the shader flips.
            glTexSubImage2D(GL_TEXTURE_2D, 0, r.x, r.y, r.width, r.height, GL_RGBA,
                            GL_UNSIGNED_BYTE, overlay.pixels());
        }
        // Unpack state is reset so later uploads elsewhere read tightly packed data.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
        glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    }
    const PixelRect content = overlay.contentBounds();
    // Nothing was drawn this frame: the texture stays current, but nothing is blended.
    if (content.width <= 0 || content.height <= 0) {
        glBindTexture(GL_TEXTURE_2D, 0);
        return;
    }
    // Blended where it is drawn, over the video's values as they are: the interface's
    // colours and alphas mean on screen what they say.
    glBindFramebuffer(GL_FRAMEBUFFER, m.framebuffer);
    glViewport(0, 0, m.width, m.height);
    glDisable(GL_FRAMEBUFFER_SRGB);
    glEnable(GL_SCISSOR_TEST);
    // GL's y axis runs bottom up: with height 600, content y 100 and height 50, the scissor starts
    // at y 450.
    glScissor(content.x, m.height - content.y - content.height, content.width, content.height);
    glEnable(GL_BLEND);
    // The overlay is premultiplied, so its colour is added as it is while the framebuffer keeps 1
    // - alpha of its own.
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram(m.compositeProgram);
    glUniform1i(m.compositeHeight, m.height);
    glBindVertexArray(m.vao);
    // The scissor confines the full-screen triangle to the content bounds.
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindVertexArray(0);
    glUseProgram(0);
    glDisable(GL_BLEND);
    glDisable(GL_SCISSOR_TEST);
    glBindTexture(GL_TEXTURE_2D, 0);
}

unsigned FrameTargets::copyBackBuffer() {
    auto& m = *m_impl;
    if (!m.created)
        return 0;
    // Made at the targets' size; create() releases it, so its size never goes stale.
    if (!m.copyTexture)
        m.copyTexture = makeRgba8Texture(m.width, m.height, GL_LINEAR);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m.framebuffer);
    glBindTexture(GL_TEXTURE_2D, m.copyTexture);
    // Copies the whole framebuffer; the texture keeps GL's bottom-first rows.
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, m.width, m.height);
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // The texture stays owned by the targets, and the next create() or release() deletes it.
    return m.copyTexture;
}

std::vector<float> FrameTargets::readBackBuffer(int x, int y, int width, int height) const {
    auto& m = *m_impl;
    std::vector<float> out;
    if (!m.created || width <= 0 || height <= 0)
        return out;
    std::vector<uint8_t> rows(static_cast<size_t>(width) * height * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m.framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // y counts from the top, like the overlay, while GL counts from the bottom: with height 600, y
    // 0 and height 10, GL rows 590..599 are read.
    glReadPixels(x, m.height - y - height, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    out.resize(rows.size());
    const size_t rowValues = static_cast<size_t>(width) * 4;
    for (int r = 0; r < height; ++r) {
        // Rows are reversed so out starts with the top row. Each byte becomes a value in 0..1,
        // four floats per pixel in RGBA order.
        const uint8_t* in = rows.data() + (height - 1 - r) * rowValues;
        for (size_t i = 0; i < rowValues; ++i)
            out[r * rowValues + i] = in[i] / 255.0f;
    }
    return out;
}

}  // namespace platform
