// Whole reads and writes on file descriptors: both retry a call interrupted by a signal.
#pragma once
#include <cstddef>
#include <string>

namespace lumlog {

// Writes all size bytes to fd. 0, or the errno of the write that failed.
int WriteAll(int fd, const void* data, size_t size);
// Appends everything up to the end of file to text. 0, or the errno of the read that failed.
int ReadAll(int fd, std::string& text);

} // namespace lumlog
