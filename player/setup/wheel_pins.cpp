#include "setup/runtime_download.h"

#include <fstream>

namespace setup {

// SHA-256 of each library member of the wheel named by kWheelPath, taken from
// the published wheel when its version is fixed. Until a row is filled in,
// that member is refused rather than installed unchecked. Weak: the program the
// setup tests start links the test wheel's table in its place; nothing else can.
__attribute__((weak)) const MemberPins& pinnedWheelMembers() {
    static const MemberPins pins = {};
    return pins;
}

MemberPins loadMemberPins(const std::filesystem::path& file) {
    MemberPins pins;
    std::ifstream in(file);
    std::string name, digest;
    while (in >> name >> digest) {
        if (digest.size() == 64) {
            pins[name] = digest;
        }
    }
    return pins;
}

}  // namespace setup
