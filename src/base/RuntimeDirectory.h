// Where the programs of this computer keep their single-instance locks: the user's runtime
// directory, or a private folder under /tmp where there is none this user may use.
#pragma once
#include <string>

namespace lumlog {

// The user's runtime directory: $XDG_RUNTIME_DIR when it is a directory of this user that this
// user can write to, else PrivateRuntimeDirectory().
std::string RuntimeDirectory();
// /tmp/lumlog-runtime-<uid>, created with mode 0700 when missing; used only when it is a directory
// of this user (else /tmp).
std::string PrivateRuntimeDirectory();

} // namespace lumlog
