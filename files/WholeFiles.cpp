/*
 * Moves complete files between disk and memory with C stdio, turning a failure into a reason text
 * built from errno. Both writers share one routine, and the reader collects everything in a vector
 * of its own before handing it over.
 */
#include "files/WholeFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace Files {

namespace {

std::string SystemError(const char* what, int error) { return std::string(what) + ": " + std::strerror(error); }

}  // namespace

bool WriteParts(const char* path, const unsigned char* first, std::size_t firstSize, const unsigned char* second,
                std::size_t secondSize, std::string& reason)
{
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) {
        reason = SystemError("cannot create file", errno);
        return false;
    }
    // An empty part skips fwrite, so its pointer may be null, as WriteWholeFile passes for second.
    bool written = firstSize == 0 || std::fwrite(first, 1, firstSize, file) == firstSize;
    written = written && (secondSize == 0 || std::fwrite(second, 1, secondSize, file) == secondSize);
    // Saved before fclose, which may change errno. The close is checked too, since buffered bytes
    // may fail to be written only then.
    const int writeError = errno;
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        reason = SystemError("cannot write file", written ? errno : writeError);
        return false;
    }
    return true;
}

bool ReadWholeFile(const char* path, std::vector<unsigned char>& bytes, std::string& reason)
{
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        reason = SystemError("cannot open file", errno);
        return false;
    }
    // Read until the end rather than trusting a seek to the end: a directory
    // or a device opens too, and only reading tells what it holds.
    constexpr std::size_t CHUNK = 1 << 16;
    std::vector<unsigned char> content;
    for (;;) {
        const std::size_t old = content.size();
        content.resize(old + CHUNK);
        const std::size_t got = std::fread(content.data() + old, 1, CHUNK, file);
        content.resize(old + got);
        // A short read means end or error, told apart by ferror below. A file of 70000 bytes takes
        // reads of 65536 and 4464.
        if (got < CHUNK) break;
    }
    const bool failed = std::ferror(file) != 0;
    const int readError = errno;
    std::fclose(file);
    if (failed) {
        reason = SystemError("cannot read file", readError);
        return false;
    }
    bytes.swap(content);
    return true;
}

bool WriteWholeFile(const char* path, const unsigned char* bytes, std::size_t size, std::string& reason)
{
    return WriteParts(path, bytes, size, nullptr, 0, reason);
}

}  // namespace Files
