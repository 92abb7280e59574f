// Reads and writes on file descriptors that retry a call interrupted by a signal.
#pragma once
#include <cstddef>
#include <string>
#include <sys/types.h>

namespace lumlog {

// Writes all size bytes to fd; a descriptor in non-blocking mode is waited for until it takes
// more. 0, or the errno of the write that failed.
int WriteAll(int fd, const void* data, size_t size);
// Appends everything up to the end of file to text. 0, or the errno of the read that failed.
int ReadAll(int fd, std::string& text);

// One read / one write, repeated while a signal interrupts it: the result of ::read / ::write
// (-1 with errno for any other failure, EAGAIN included).
ssize_t ReadOnce(int fd, void* buffer, size_t size);
ssize_t WriteOnce(int fd, const void* data, size_t size);

} // namespace lumlog
