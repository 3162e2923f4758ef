/*
 * Wraps bytes in gzip or CCZ and unwraps them again. Writing builds the header and trailer by hand
 * around a raw deflate run; reading leaves gzip's framing to zlib, but parses the CCZ header here
 * and gives zlib what follows it. Decompression takes two steps on one Inflater: first the bytes
 * of the inner file's header, then, once that header has told how large the file may be, the rest
 * up to one byte past that bound. The Inflater carries zlib's state and its place in the input
 * from one step to the next. Problems are thrown as Failure.
 */
#include "CompressedFiles.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "ByteOrder.h"
#include "Deflate.h"
#include "Failure.h"
#include "FileIo.h"

namespace PvrTool {

namespace {

// gzip: the magic, deflate as the method, no optional fields, no time, the
// highest level's extra flag, an unknown system (so that every machine
// writes the same bytes); after the deflate data, its CRC-32 and length
// (modulo 2^32), little endian.
constexpr unsigned char GZIP_MAGIC[2] = {0x1F, 0x8B};
constexpr unsigned char GZIP_METHOD_DEFLATE = 8;
constexpr unsigned char GZIP_FLAGS_NONE = 0;
constexpr unsigned char GZIP_EXTRA_FLAGS_BEST = 2;
constexpr unsigned char GZIP_SYSTEM_UNKNOWN = 255;
// Adding 16 to the window bits makes zlib expect a gzip header and trailer, and check the CRC-32
// and length itself.
constexpr int GZIP_WINDOW_BITS = 16 + MAX_WBITS;

// CCZ: the tag and four big-endian fields, 16 bytes, then a zlib stream
// (its two header bytes: deflate with a 32 KiB window, highest level; after
// the deflate data, its Adler-32, big endian).
constexpr unsigned char CCZ_TAG[4] = {'C', 'C', 'Z', '!'};
// 4 bytes of tag, 2 of type, 2 of version, 4 reserved and 4 of length.
constexpr std::size_t CCZ_HEADER_SIZE = 16;
constexpr std::uint16_t CCZ_COMPRESSION_ZLIB = 0;
constexpr std::uint16_t CCZ_VERSION = 2;  // written; versions up to it are read
constexpr std::uint32_t CCZ_RESERVED = 0;
// Read as one big-endian number this is 30938 = 31 x 998; a zlib header must be a multiple of 31.
constexpr unsigned char ZLIB_HEADER[2] = {0x78, 0xDA};
constexpr int ZLIB_WINDOW_BITS = MAX_WBITS;


// zlib counts input and output in 32-bit amounts: both are handed over in
// pieces of at most this, and the output grows by at least the first.
constexpr std::size_t FIRST_OUTPUT_STEP = std::size_t{1} << 16;
constexpr std::size_t MAX_PIECE = std::size_t{1} << 30;

constexpr int HIGHEST_LEVEL = 9;

const std::string GZIP_EXTENSION = ".gz";
const std::string CCZ_EXTENSION = ".ccz";

// The high byte goes first: 0x0102 is written as 01 02.
void PutU16BigEndian(std::vector<unsigned char>& out, std::uint16_t value)
{
    out.push_back(static_cast<unsigned char>(value >> 8));
    out.push_back(static_cast<unsigned char>(value));
}

void PutU32BigEndian(std::vector<unsigned char>& out, std::uint32_t value)
{
    PutU16BigEndian(out, static_cast<std::uint16_t>(value >> 16));
    PutU16BigEndian(out, static_cast<std::uint16_t>(value));
}

// The caller makes sure that two bytes are there.
std::uint16_t GetU16BigEndian(const unsigned char* bytes)
{
    return static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
}

std::uint32_t GetU32BigEndian(const unsigned char* bytes)
{
    // The cast comes before the shift, since a 16-bit value would be promoted to a signed int and
    // could be shifted into its sign bit.
    return static_cast<std::uint32_t>(GetU16BigEndian(bytes)) << 16 | GetU16BigEndian(bytes + 2);
}

// The checksums of zlib, over all the bytes in pieces it can count.
template <typename Checksum>
std::uint32_t Checked(Checksum checksum, const std::vector<unsigned char>& bytes)
{
    // A call with a null buffer returns the checksum's starting value, 0 for crc32 and 1 for
    // adler32, which is also the result for empty input.
    uLong value = checksum(0, nullptr, 0);
    // Each call continues from the last value, so 2.5 GiB run as pieces of 1, 1 and 0.5 GiB give
    // the same sum as one pass.
    for (std::size_t at = 0; at < bytes.size(); at += MAX_PIECE) {
        value = checksum(value, bytes.data() + at, static_cast<uInt>(std::min(MAX_PIECE, bytes.size() - at)));
    }
    return static_cast<std::uint32_t>(value);
}

// Decompresses one stream from `data`, output on demand.
class Inflater {
public:
    // The input is not copied and must outlive this object. `windowBits` chooses the framing, gzip
    // or zlib; `what` names it in messages.
    Inflater(const unsigned char* data, std::size_t size, int windowBits, std::string what)
        : data(data), size(size), what(std::move(what))
    {
        // Null allocator fields make zlib use its own, and an `avail_in` of 0 makes InflateTo hand
        // over the first piece of input.
        std::memset(&stream, 0, sizeof stream);
        if (inflateInit2(&stream, windowBits) != Z_OK) throw Failure("cannot decompress: zlib cannot start");
    }
    ~Inflater() { inflateEnd(&stream); }
    // A copy would share zlib's internal state, and both destructors would release it.
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Decompresses into `out` until it holds `limit` bytes or the stream
    // ends; Failure when the stream is damaged or ends early.
    void InflateTo(std::vector<unsigned char>& out, std::uint64_t limit)
    {
        // `limit` is the total size of `out`, not an amount to add, so a second call carries on
        // where the first stopped.
        while (!ended && out.size() < limit) {
            const std::size_t start = out.size();
            // The output at most doubles beyond the first step: with a large limit it grows to 64,
            // 128, then 256 KiB. A stream that ends early has thus never claimed much more memory
            // than it filled.
            const std::size_t step = static_cast<std::size_t>(
                std::min<std::uint64_t>({limit - start, std::max(start, FIRST_OUTPUT_STEP), MAX_PIECE}));
            out.resize(start + step);
            stream.next_out = out.data() + start;
            stream.avail_out = static_cast<uInt>(step);
            // New input is handed over only when the last piece is used up. At the end of the data
            // the piece is 0 bytes, and zlib may still have output to give from what it took
            // earlier.
            if (stream.avail_in == 0) {
                const std::size_t piece = std::min(MAX_PIECE, size - used);
                stream.next_in = const_cast<Bytef*>(data + used);  // only read
                stream.avail_in = static_cast<uInt>(piece);
                used += piece;
            }
            const int status = inflate(&stream, Z_NO_FLUSH);
            // Cuts off what zlib did not fill, so that the size of `out` is the number of bytes
            // decompressed, also in the messages below.
            out.resize(start + (step - stream.avail_out));
            // zlib reports the end only after the trailer has matched, so a wrong checksum arrives
            // as a data error below.
            if (status == Z_STREAM_END) {
                ended = true;
            } else if (status == Z_BUF_ERROR || (status == Z_OK && stream.avail_in == 0 && used == size &&
                                                 stream.avail_out != 0)) {
                throw Failure(what + " data ends early, after " + std::to_string(out.size()) + " bytes decompressed");
            } else if (status != Z_OK) {
                throw Failure(what + " data is damaged" + (stream.msg != nullptr ? std::string(": ") + stream.msg : ""));
            }
        }
    }

    bool Ended() const { return ended; }

    // Bytes of the input after the end of the stream.
    std::size_t Unused() const { return stream.avail_in + (size - used); }

private:
    const unsigned char* data;
    std::size_t size;
    // Handed over is not the same as consumed: `stream.avail_in` of these bytes may still be
    // waiting, which is why Unused adds them.
    std::size_t used = 0;  // handed to zlib
    std::string what;
    z_stream stream;
    bool ended = false;
};

}  // namespace

std::string CompressionName(FileCompression compression)
{
    switch (compression) {
    case FileCompression::GZIP: return "gzip";
    case FileCompression::CCZ: return "CCZ";
    case FileCompression::NONE: break;
    }
    return "none";
}

FileCompression CompressionNamed(const std::string& path)
{
    const std::string extension = LowercaseExtension(path);
    if (extension == GZIP_EXTENSION) return FileCompression::GZIP;
    if (extension == CCZ_EXTENSION) return FileCompression::CCZ;
    return FileCompression::NONE;
}

std::string WithoutCompressionExtension(const std::string& path)
{
    if (CompressionNamed(path) == FileCompression::NONE) return path;
    // Lowercasing is used only to find the length to cut, so the rest keeps its case: "X.PVR.GZ"
    // gives "X.PVR".
    return path.substr(0, path.size() - LowercaseExtension(path).size());
}

FileCompression CompressionOf(const std::vector<unsigned char>& bytes)
{
    // The size test comes first, so that an empty or very short file is not read past its end.
    if (bytes.size() >= sizeof GZIP_MAGIC && std::memcmp(bytes.data(), GZIP_MAGIC, sizeof GZIP_MAGIC) == 0) {
        return FileCompression::GZIP;
    }
    if (bytes.size() >= sizeof CCZ_TAG && std::memcmp(bytes.data(), CCZ_TAG, sizeof CCZ_TAG) == 0) {
        return FileCompression::CCZ;
    }
    return FileCompression::NONE;
}

std::vector<unsigned char> Compressed(const std::vector<unsigned char>& bytes, FileCompression compression)
{
    if (compression == FileCompression::NONE) return bytes;
    std::vector<unsigned char> out;
    const auto deflated = [&] {
        // `at == 0` lets empty input through once, because even an empty deflate stream needs its
        // final block. The run that reaches the end of the bytes is marked as the last.
        for (std::size_t at = 0; at < bytes.size() || at == 0; at += MAX_PIECE) {
            const std::size_t piece = std::min(MAX_PIECE, bytes.size() - at);
            DeflateRun(bytes.data() + at, piece, HIGHEST_LEVEL, at + piece == bytes.size(), out);
        }
    };
    if (compression == FileCompression::GZIP) {
        out = {GZIP_MAGIC[0], GZIP_MAGIC[1], GZIP_METHOD_DEFLATE, GZIP_FLAGS_NONE, 0, 0, 0, 0,
               GZIP_EXTRA_FLAGS_BEST, GZIP_SYSTEM_UNKNOWN};
        deflated();
        // The checksum and length are those of the uncompressed bytes, and the CRC-32 comes first.
        PutU32(out, Checked(crc32, bytes));
        PutU32(out, static_cast<std::uint32_t>(bytes.size()));
    } else {
        // The length field has 32 bits and, unlike gzip's, may not wrap, so larger input is
        // refused before anything is compressed.
        if (bytes.size() > UINT32_MAX) throw Failure("a CCZ file holds at most 4 GiB");
        out.assign(std::begin(CCZ_TAG), std::end(CCZ_TAG));
        PutU16BigEndian(out, CCZ_COMPRESSION_ZLIB);
        PutU16BigEndian(out, CCZ_VERSION);
        PutU32BigEndian(out, CCZ_RESERVED);
        PutU32BigEndian(out, static_cast<std::uint32_t>(bytes.size()));
        // `deflated` adds no framing of its own, which lets gzip and CCZ share it, so the zlib
        // header is written here and the Adler-32 below.
        out.insert(out.end(), std::begin(ZLIB_HEADER), std::end(ZLIB_HEADER));
        deflated();
        PutU32BigEndian(out, Checked(adler32, bytes));
    }
    return out;
}

// `compression` must be GZIP or CCZ and agree with the bytes, as CompressionOf finds it: the CCZ
// tag is not tested again here.
std::vector<unsigned char> Decompressed(const std::vector<unsigned char>& bytes, FileCompression compression,
                                        const InnerFile& inner, HeaderFields* fields)
{
    const std::string what = CompressionName(compression);
    std::size_t start = 0;
    // For gzip it stays at the maximum, so it never lowers a limit in the `std::min` calls below.
    std::uint64_t stated = UINT64_MAX;  // CCZ only
    if (compression == FileCompression::CCZ) {
        if (bytes.size() < CCZ_HEADER_SIZE) {
            throw Failure("file is " + std::to_string(bytes.size()) + " bytes, too short for a CCZ header of " +
                          std::to_string(CCZ_HEADER_SIZE));
        }
        const std::uint16_t type = GetU16BigEndian(bytes.data() + 4);
        const std::uint16_t version = GetU16BigEndian(bytes.data() + 6);
        const std::uint32_t reserved = GetU32BigEndian(bytes.data() + 8);
        stated = GetU32BigEndian(bytes.data() + 12);
        // Noted before the checks, so that the fields are there even when the file is then
        // refused.
        if (fields != nullptr) {
            fields->emplace_back("CCZ compression type", std::to_string(type));
            fields->emplace_back("CCZ version", std::to_string(version));
            fields->emplace_back("CCZ reserved", std::to_string(reserved));
            fields->emplace_back("CCZ uncompressed length", std::to_string(stated));
        }
        if (type != CCZ_COMPRESSION_ZLIB) {
            throw Failure("CCZ compression type " + std::to_string(type) + " is not zlib (" +
                          std::to_string(CCZ_COMPRESSION_ZLIB) + ")");
        }
        if (version > CCZ_VERSION) {
            throw Failure("CCZ version " + std::to_string(version) + " is newer than the versions read (up to " +
                          std::to_string(CCZ_VERSION) + ")");
        }
        start = CCZ_HEADER_SIZE;
        // Cannot wrap, since the header size was checked above. With a payload of 0 the limit
        // below is still MAX_DEFLATE_RATIO bytes, and InflateTo reports the missing data.
        const std::uint64_t payload = bytes.size() - start;
        // More than deflate can give from the stream is refused before anything is decompressed.
        if (stated > (payload + 1) * MAX_DEFLATE_RATIO) {
            throw Failure("CCZ header states " + std::to_string(stated) + " bytes, more than " +
                          std::to_string(payload) + " bytes of zlib data can hold");
        }
    }
    Inflater inflater(bytes.data() + start, bytes.size() - start,
                      compression == FileCompression::GZIP ? GZIP_WINDOW_BITS : ZLIB_WINDOW_BITS, what);
    std::vector<unsigned char> out;
    inflater.InflateTo(out, std::min<std::uint64_t>(inner.headerBytes, stated));
    // Stands when the output is shorter than the inner header, for example 20 bytes where 52 are
    // needed. `inner.bound` is then not called, as it would read past the end, and the short file
    // is returned if its stream is otherwise sound.
    std::uint64_t bound = out.size();
    if (out.size() >= inner.headerBytes) {
        // Asked before the rest is decompressed, so another kind of file costs no more than its
        // first bytes.
        const std::optional<std::uint64_t> announced = inner.bound(out.data());
        if (!announced) throw Failure(what + " data holds no " + inner.name + " file");
        bound = *announced;
    }
    // One byte past the bound tells a stream that holds more.
    inflater.InflateTo(out, std::min(bound, stated) + 1);
    const bool ccz = compression == FileCompression::CCZ;
    // Tested before the bound, so the smaller limit names the problem: with 100 stated and a bound
    // of 200, output stops at 101 and fails here; with 200 stated and a bound of 100, it fails at
    // the next test.
    if (ccz && out.size() > stated) {
        throw Failure("CCZ header states " + std::to_string(stated) + " bytes; its zlib data holds more");
    }
    if (out.size() > bound) {
        throw Failure(what + " data holds more than the " + std::to_string(bound) + " bytes its " + inner.name +
                      " header announces");
    }
    if (ccz && out.size() != stated) {
        throw Failure("CCZ header states " + std::to_string(stated) + " bytes; its zlib data holds " +
                      std::to_string(out.size()));
    }
    // The stream has ended by now, since otherwise the output would have passed a limit above.
    // What is left is really trailing data, and a second gzip member counts as such.
    if (inflater.Unused() != 0) {
        throw Failure(std::to_string(inflater.Unused()) + " bytes follow the end of the " + what + " data");
    }
    return out;
}

}  // namespace PvrTool
