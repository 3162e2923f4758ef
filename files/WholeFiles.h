#pragma once

// Whole files in and out, as the programs and the tool read and write them.

#include <cstddef>
#include <string>
#include <vector>

namespace Files {

// On failure false and a reason such as "cannot open file: No such file or
// directory"; bytes is then unchanged, and a file that could not be written
// completely may be left behind.
bool ReadWholeFile(const char* path, std::vector<unsigned char>& bytes, std::string& reason);
bool WriteWholeFile(const char* path, const unsigned char* bytes, std::size_t size, std::string& reason);

// Writes first and then second (either may be empty) as one new file.
bool WriteParts(const char* path, const unsigned char* first, std::size_t firstSize, const unsigned char* second,
                std::size_t secondSize, std::string& reason);

}  // namespace Files
