#pragma once
// Exact file names from the places that hand them over as text: a toolkit
// that decoded the bytes lossily, and a dropped "text/uri-list". Names are
// kept in the escaped form of decodeFileName (text.h).

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// `shown` is an absolute path that a toolkit produced with `decode`, which puts U+FFFD
// where bytes could not be read. Each component holding a U+FFFD is looked up in its
// folder: the one entry that `decode` turns into that component gives its bytes. A
// component with no such entry, or with several, stays as shown.
std::wstring recoverFileName(std::wstring_view shown,
                             const std::function<std::wstring(std::string_view)>& decode);

// The local paths of a text/uri-list ("file:///a/b", "file://localhost/a/b",
// "file:/a/b"), percent-decoded to their exact bytes; comments, other schemes and
// other hosts are skipped.
std::vector<std::wstring> localPathsFromUriList(std::string_view list);

}  // namespace platform
