#include "player/platform/codepage.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>

namespace platform {
namespace {

constexpr wchar_t kReplacement = 0xFFFD;

// 0x80..0x9F of code page 1252; the rest of the upper half equals Latin-1.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98
};

class Iconv {
public:
    Iconv(const char* to, const char* from) : m_handle(iconv_open(to, from)) {}
    ~Iconv() {
        if (valid()) {
            iconv_close(m_handle);
        }
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    bool valid() const { return m_handle != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return m_handle; }

private:
    iconv_t m_handle;
};

// Bytes of the CP949 character starting at `i`: a lead byte takes the next byte as its trail.
size_t cp949CharLength(std::string_view bytes, size_t i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    return b >= 0x81 && b <= 0xFE && i + 1 < bytes.size() ? 2 : 1;
}

bool convertsAlone(iconv_t cd, std::string_view bytes) {
    wchar_t out[2];
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    char* outPtr = reinterpret_cast<char*>(out);
    size_t outLeft = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    const bool ok = iconv(cd, &in, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    return ok;
}

// glibc takes some undefined pairs (A2 E8 among them) before it reports them, so a refusal
// can stop just after the bad pair instead of at it. True when the converter, run from
// `from`, stopped at `stop` having taken such a pair.
bool tookUndefinedPair(iconv_t cd, std::string_view bytes, size_t from, size_t stop) {
    size_t last = from;
    size_t at = from;
    while (at < stop) {
        last = at;
        at += cp949CharLength(bytes, at);
    }
    return at == stop && stop - last == 2 && !convertsAlone(cd, bytes.substr(last, 2));
}

// One code point per input byte at most, so the output never outgrows the input
// length; the conversion writes straight into the result.
std::optional<std::wstring> convertCp949(std::string_view bytes, bool strict) {
    static_assert(sizeof(wchar_t) == 4, "wchar_t must hold one code point");
    Iconv cd("WCHAR_T", "CP949");
    if (!cd.valid()) {
        return std::nullopt;
    }
    std::wstring out(bytes.size(), L'\0');
    char* outPtr = reinterpret_cast<char*>(out.data());
    size_t outLeft = out.size() * sizeof(wchar_t);
    size_t pos = 0;  // the next byte to convert; never beyond bytes.size()
    while (pos < bytes.size()) {
        char* in = const_cast<char*>(bytes.data()) + pos;
        size_t inLeft = bytes.size() - pos;
        size_t rc = iconv(cd.get(), &in, &inLeft, &outPtr, &outLeft);
        if (rc != static_cast<size_t>(-1)) {
            break;
        }
        if ((errno != EILSEQ && errno != EINVAL) || strict) {
            return std::nullopt;
        }
        // Undefined or truncated sequence: one replacement.
        if (outLeft < sizeof(wchar_t)) {
            return std::nullopt;
        }
        wchar_t r = kReplacement;
        std::char_traits<char>::copy(outPtr, reinterpret_cast<const char*>(&r), sizeof r);
        outPtr += sizeof r;
        outLeft -= sizeof r;
        const size_t stop = bytes.size() - inLeft;
        // A pair the converter took is replaced whole; else resume after the refused byte.
        pos =
            tookUndefinedPair(cd.get(), bytes, pos, stop) ? stop : std::min(stop + 1, bytes.size());
        iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
    }
    out.resize((outPtr - reinterpret_cast<char*>(out.data())) / sizeof(wchar_t));
    return out;
}

template <bool kBigEndian>
std::wstring decodeUtf16(std::string_view bytes) {
    std::wstring out;
    out.reserve(bytes.size() / 2);
    auto unitAt = [&](size_t i) -> uint32_t {
        uint32_t a = static_cast<unsigned char>(bytes[i]);
        uint32_t b = static_cast<unsigned char>(bytes[i + 1]);
        return kBigEndian ? (a << 8 | b) : (b << 8 | a);
    };
    const size_t units = bytes.size() / 2;
    for (size_t u = 0; u < units; ++u) {
        uint32_t c = unitAt(u * 2);
        if (c >= 0xD800 && c <= 0xDBFF && u + 1 < units) {
            uint32_t low = unitAt((u + 1) * 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                out.push_back(
                    static_cast<wchar_t>(0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00)));
                ++u;
                continue;
            }
        }
        out.push_back(c >= 0xD800 && c <= 0xDFFF ? kReplacement : static_cast<wchar_t>(c));
    }
    return out;
}

}  // namespace

std::optional<std::wstring> decodeCp949Strict(std::string_view bytes) {
    return convertCp949(bytes, true);
}

std::wstring decodeCp949Lenient(std::string_view bytes) {
    return convertCp949(bytes, false).value_or(std::wstring());
}

std::wstring decodeCp1252(std::string_view bytes) {
    std::wstring out(bytes.size(), L'\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        auto b = static_cast<unsigned char>(bytes[i]);
        out[i] = (b >= 0x80 && b <= 0x9F) ? static_cast<wchar_t>(kCp1252High[b - 0x80])
                                          : static_cast<wchar_t>(b);
    }
    return out;
}

std::wstring decodeUtf16Le(std::string_view bytes) {
    return decodeUtf16<false>(bytes);
}

std::wstring decodeUtf16Be(std::string_view bytes) {
    return decodeUtf16<true>(bytes);
}

}  // namespace platform
