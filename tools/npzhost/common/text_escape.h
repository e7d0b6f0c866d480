// Text from outside (host names, key names, paths) made safe for a plain
// output line: no control character reaches the terminal, so such text can
// neither forge a line nor hide one.
#pragma once

#include <string>

namespace npzhost::cli {

// Text for a double-quoted string on a plain line: valid UTF-8 is kept, '"'
// and '\' are escaped, control characters become \n, \r, \t, \xNN (C0 and
// DEL) or \u0080..\u009F (C1), and bytes that are not UTF-8 become \xNN.
std::string EscapeText(const std::string& bytes);
// The same for text that is not quoted (paths, key names): '"' and '\' stay.
std::string EscapeControls(const std::string& bytes);

}  // namespace npzhost::cli
