/*
 * Turns the backend's embedded subtitle records into tracks without cues. Each record with a
 * positive id gets a language code, a display name, and a label made from the name, the title when
 * it differs, and a suffix. Its id has the form "emb:mpv:<id>:<code>", with "und" standing in for
 * a missing code.
 */
#include "player/subtitles/embedded_subtitle_tracks.h"

#include "player/core/text_utils.h"
#include "player/subtitles/subtitle_language.h"
#include "player/subtitles/subtitle_text.h"

std::vector<SubtitleTrack> buildEmbeddedSubtitleTracks(
    const std::vector<EmbeddedSubtitleInfo>& embedded, std::wstring_view labelSuffix) {
    std::vector<SubtitleTrack> tracks;
    for (const EmbeddedSubtitleInfo& record : embedded) {
        if (record.id <= 0) {
            continue;
        }
        std::string code = normalizeLanguageCode(record.lang);
        // When normalization yields nothing but a real tag was given (not empty, not "und"), the
        // trimmed, lower-cased tag is kept as the code; for example " XYZ" becomes "xyz".
        if (code.empty() && !record.lang.empty() && record.lang != "und") {
            code = toLowerAscii(trimAscii(record.lang));
        }
        std::wstring name = languageDisplayName(code);
        if (name.empty()) {
            name =
                !record.title.empty() ? record.title : L"내장 트랙 " + std::to_wstring(record.id);
        }
        std::wstring extra;
        // The title is appended only when it differs from the name ignoring case, so a track whose
        // title already is its name is not labelled twice.
        if (!record.title.empty() && toLowerWide(name) != toLowerWide(record.title)) {
            extra = L" \u00B7 " + record.title;
        }
        const std::wstring suffix =
            labelSuffix.empty() ? std::wstring(L"내장") : std::wstring(labelSuffix);
        std::string id =
            "emb:mpv:" + std::to_string(record.id) + ":" + (code.empty() ? "und" : code);
        tracks.emplace_back(std::move(id), name + extra + L" (" + suffix + L")", code,
                            SubtitleTrack::kKindEmbedded, std::vector<SubtitleCue>{}, record.id);
    }
    return tracks;
}
