#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Containers.h"

namespace PvrTool {

// Whole texture files wrapped in zlib's deflate, as mobile projects keep
// PVR files: gzip (.pvr.gz) and CCZ (.pvr.ccz: the tag "CCZ!", then, big
// endian, a 16-bit compression type (0, zlib), a 16-bit version, a reserved
// 32-bit word and the 32-bit uncompressed length, then a zlib stream). The
// compression type itself (FileCompression) is declared in Containers.h.

std::string CompressionName(FileCompression compression);  // "none", "gzip", "CCZ"

// By the name's last extension, any case: .gz, .ccz; NONE for any other.
FileCompression CompressionNamed(const std::string& path);

// The name without a .gz or .ccz extension ("x.pvr" for "x.pvr.gz").
std::string WithoutCompressionExtension(const std::string& path);

// By the first bytes: gzip's magic, CCZ's tag; NONE for neither.
FileCompression CompressionOf(const std::vector<unsigned char>& bytes);

// The bytes wrapped as `compression` says (as they are for NONE),
// compressed at zlib's highest level.
std::vector<unsigned char> Compressed(const std::vector<unsigned char>& bytes, FileCompression compression);

// Tells, from the first `headerBytes` decompressed bytes of a file, the
// most bytes the whole file may hold; nothing when they start no file that
// may be compressed.
struct InnerFile {
    std::string name;  // "PVR", for messages
    std::size_t headerBytes;
    std::function<std::optional<std::uint64_t>(const unsigned char* header)> bound;
};

// The decompressed bytes of a gzip or CCZ file. Decompression stops at the
// bound the inner header gives (and at the length a CCZ header states), and
// the output grows only with what the stream gives, so that memory follows
// what the file holds. Failure, naming the problem, when the stream is
// damaged or ends early, its checksum is wrong, it holds another file or
// more than its inner header announces or other than a CCZ header states, a CCZ header states a
// length no deflate stream of its size can give, or bytes follow it. The
// CCZ header's fields are noted in `fields` (may be null).
std::vector<unsigned char> Decompressed(const std::vector<unsigned char>& bytes, FileCompression compression,
                                        const InnerFile& inner, HeaderFields* fields);

}  // namespace PvrTool
