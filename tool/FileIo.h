#pragma once

#include <string>
#include <vector>

namespace PvrTool {

// The whole file; Failure(path, reason) when it cannot be read.
std::vector<unsigned char> ReadWholeFile(const std::string& path);

// Writes `bytes` to a new file beside `path` and renames it over `path`, so
// that `path` is either left as it was or holds the complete new content.
// On failure the temporary file is removed and Failure(path, ...) thrown.
// A symbolic link is followed (its target is replaced); a device or pipe
// such as /dev/stdout is written directly.
void WriteFileAtomically(const std::string& path, const std::vector<unsigned char>& bytes);

// Makes SIGINT, SIGTERM and SIGHUP remove the temporary files of writes in
// progress before the process ends with the signal's default action.
void RemoveTemporaryFilesOnSignals();

// The extension of the file name in lower case with its dot (".png"), or "".
std::string LowercaseExtension(const std::string& path);

// True when both names refer to one existing file.
bool IsSameFile(const std::string& a, const std::string& b);

}  // namespace PvrTool
