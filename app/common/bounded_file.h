#pragma once
// Reading a file named on the command line without trusting it: only a regular file, and never
// more than a limit, so /dev/zero or a FIFO gets an error instead of all memory or a hang.
#include <cstddef>
#include <filesystem>
#include <istream>
#include <string>

namespace xpromo::app {

// The largest catalogue or image the board would download: the HTTP client's body cap.
std::size_t MaxContentBytes();

// The whole file. Throws std::runtime_error, naming the file, when it cannot be opened, is not
// a regular file, or holds more than `maxBytes`.
std::string ReadBoundedFile(const std::filesystem::path& path, std::size_t maxBytes);

// All of a stream (standard input), with the same limit. Throws std::runtime_error naming
// `name` when it holds more than `maxBytes` or cannot be read.
std::string ReadBoundedStream(std::istream& in, const std::string& name, std::size_t maxBytes);

}  // namespace xpromo::app
