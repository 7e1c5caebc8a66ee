#pragma once

// The folder the window works in when started from the desktop's menu, where
// the current directory is the user's home and a photo there could overwrite
// the user's own 1.jpg.

#include <string>

namespace cli {

// $XDG_CACHE_HOME/kelvora, or $HOME/.cache/kelvora when XDG_CACHE_HOME is
// unset, empty or relative (as the base directory rules say). Empty when
// neither gives an absolute path.
std::string OwnFolderPath(const char* xdgCacheHome, const char* home);

// Makes the folder when missing and changes into it. Returns empty, or why not.
std::string EnterOwnFolder();

}  // namespace cli
