// The ANSI reader timed in this process, over the headless backend: the reader's own cost, with
// no terminal and no dialog around it.
#pragma once

#include <string>

namespace bench {

// Seconds that LoadAnsiFile takes over the named file in folder (the page cache already warm).
double TimeReadAnsiFile(const std::string& folder, const std::string& name);

}  // namespace bench
