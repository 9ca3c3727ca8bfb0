#pragma once

// Dunmere's own folder per user: $XDG_STATE_HOME/dunmere, or
// ~/.local/state/dunmere when XDG_STATE_HOME is unset, empty or relative.
// It holds the run history, and is the working folder (so the home of
// log.txt) of a launch from the desktop menu (option -w).

#include <filesystem>
#include <string>

std::filesystem::path StateFolder();

// Creates folder (and its parents) when missing, the last one for the user
// alone. Returns one line for the operator when it cannot be made; empty when
// it is there.
std::string MakePrivateFolder(const std::filesystem::path &folder);

// MakePrivateFolder(StateFolder()).
std::string MakeStateFolder();

// MakeStateFolder, then makes it the working folder. Returns one line for the
// operator when that fails (the working folder then stays as it was).
std::string EnterStateFolder();
