#pragma once

#include <QString>

namespace marlevo {

// A failure that ends a command of the content tool: a file that cannot be
// read or written. The message names the file.
struct ToolError {
    QString message;
};

} // namespace marlevo
