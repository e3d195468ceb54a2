/*
 * Prepends fixed ffmpeg flags to the caller's arguments and returns runProcess's result for the
 * whole command.
 */
#include "clip_maker.h"

#include "process.h"

namespace test_support {

bool runFfmpeg(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"ffmpeg", "-nostdin", "-loglevel", "error", "-y"};
    all.insert(all.end(), args.begin(), args.end());
    return runProcess(std::move(all));
}

}  // namespace test_support
