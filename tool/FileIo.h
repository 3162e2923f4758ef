#pragma once

#include <string>
#include <vector>

namespace PvrTool {

// "-" names standard input where a file is read and standard output where
// one is written.
constexpr const char* STANDARD_STREAM = "-";
bool IsStandardStream(const std::string& path);

// How messages name a file: "standard input" or "standard output" for "-"
// (by `writing`), else the path itself.
std::string DisplayName(const std::string& path, bool writing);

// The whole file, or all of standard input for "-"; Failure(DisplayName,
// reason) when it cannot be read.
std::vector<unsigned char> ReadWholeFile(const std::string& path);

// Writes `bytes` to a new file beside `path` and renames it over `path`, so
// that `path` is either left as it was or holds the complete new content.
// On failure the temporary file is removed and Failure(path, ...) thrown.
// A symbolic link is followed (its target is replaced); a device or pipe
// such as /dev/stdout is written directly, and so is standard output for
// "-" (the caller writes it only once the bytes are complete).
void WriteFileAtomically(const std::string& path, const std::vector<unsigned char>& bytes);

// Makes SIGINT, SIGTERM and SIGHUP remove the temporary files of writes in
// progress before the process ends with the signal's default action.
void RemoveTemporaryFilesOnSignals();

// The extension of the file name in lower case with its dot (".png"), or "".
std::string LowercaseExtension(const std::string& path);

// True when both names refer to one existing file (never for "-").
bool IsSameFile(const std::string& a, const std::string& b);

}  // namespace PvrTool
