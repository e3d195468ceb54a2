/*
 * Builds small H.264 test clips by running ffmpeg once per name into the PLAYER_TEST_CLIPS folder,
 * and reuses any file already there. It also maps frame numbers to and from the grey level that
 * each numbered frame carries. numberedClip builds the ffmpeg arguments and hands them to
 * makeClip. numberedLevel and numberFromLevel let a test tell which frame it decoded from the grey
 * of a single pixel below the white band.
 */
#include "test_clips.h"

#include <unistd.h>

#include <cmath>
#include <filesystem>

#include "tests/support/clip_maker.h"

std::string makeClip(const std::string& name, const std::vector<std::string>& args) {
    const std::filesystem::path folder = PLAYER_TEST_CLIPS;
    std::filesystem::create_directories(folder);
    const std::filesystem::path target = folder / name;
    if (std::filesystem::exists(target))
        return target.string();
    // ffmpeg writes to a name unique to this process, and the file is renamed into place only on
    // success. Another process's exists() check therefore never picks up a half-written clip, and
    // a failed run leaves only the temporary file, which is removed.
    const std::filesystem::path temp = folder / ("tmp_" + std::to_string(getpid()) + "_" + name);
    std::vector<std::string> all = args;
    // The output path goes last, where ffmpeg expects its output file.
    all.push_back(temp.string());
    if (!test_support::runFfmpeg(all)) {
        std::filesystem::remove(temp);
        return "";
    }
    std::filesystem::rename(temp, target);
    return target.string();
}

double numberedLevel(int n) {
    // The level above video black (16), spread over the 219 steps up to 235. For example, n = 3
    // gives 24 / 219 ≈ 0.110, and n = 30 wraps to 0 like n = 0.
    return ((8 * n) % 240) / 219.0;
}

int numberFromLevel(double grey) {
    // Levels repeat every 30 frames, so the search covers 0..29 and frame 45 reads back as 15.
    // Only a strictly closer level replaces best, so a tie keeps the lower number.
    int best = 0;
    for (int n = 1; n < 30; ++n)
        if (std::abs(numberedLevel(n) - grey) < std::abs(numberedLevel(best) - grey))
            best = n;
    return best;
}

std::string numberedClip(int frames, int fps, bool allKeyframes) {
    const std::string name = "numbered_" + std::to_string(frames) + "f_" + std::to_string(fps) +
                             (allKeyframes ? "_key" : "") + ".mkv";
    // Full-range grey so that the decoded levels match the drawn ones closely.
    const std::string geq = "geq=lum='if(lt(Y,8),235,16+mod(8*N,240))':cb=128:cr=128";
    // The colour source lasts frames / fps seconds, and -frames:v also caps the count. -qp 0 makes
    // libx264 lossless, so the decoded grey stays at the drawn level.
    std::vector<std::string> args = {"-f",
                                     "lavfi",
                                     "-i",
                                     "color=c=black:s=64x48:r=" + std::to_string(fps) +
                                         ":d=" + std::to_string(static_cast<double>(frames) / fps),
                                     "-vf",
                                     "format=yuv420p," + geq,
                                     "-frames:v",
                                     std::to_string(frames),
                                     "-c:v",
                                     "libx264",
                                     "-preset",
                                     "ultrafast",
                                     "-qp",
                                     "0",
                                     "-pix_fmt",
                                     "yuv420p"};
    // With -g 1 every frame is a key frame. Otherwise a key frame comes every 10 frames, and -bf 0
    // turns off B-frames so that decode order equals display order.
    if (allKeyframes) {
        args.push_back("-g");
        args.push_back("1");
    } else {
        args.push_back("-g");
        args.push_back("10");
        args.push_back("-bf");
        args.push_back("0");
    }
    return makeClip(name, args);
}
