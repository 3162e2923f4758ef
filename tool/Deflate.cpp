#include "Deflate.h"

#if !defined(PVRTC_NO_FAST_DEFLATE)
#include <isa-l/igzip_lib.h>
#endif
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "Failure.h"

namespace PvrTool {

namespace {

// Stored blocks hold at most 65535 bytes behind a 5-byte header, and a flush
// adds an empty one: no compressor here writes more than this for `size` bytes.
std::size_t OutputBound(std::size_t size) { return size + 5 * (size / 16384 + 3) + 64; }

// Both compressors count in 32-bit amounts; runs are far smaller.
constexpr std::size_t MAX_RUN_SIZE = std::size_t{1} << 30;

#if defined(PVRTC_NO_FAST_DEFLATE)
// Builds without ISA-L (the web page's WebAssembly module: its portable C
// code compresses to other bytes than its x86 code) have zlib's levels only.
void DeflateFast(const unsigned char*, std::size_t, bool, std::vector<unsigned char>&)
{
    throw Failure("cannot compress PNG: this build has no fast compressor (level 1); levels 0 and 2 to 9 are zlib's");
}
#else
void DeflateFast(const unsigned char* data, std::size_t size, bool last, std::vector<unsigned char>& out)
{
    const std::size_t start = out.size();
    const std::size_t bound = OutputBound(size);
    out.resize(start + bound);
    // The streaming call, not the one-shot isal_deflate_stateless: that one
    // reads hash entries it has not written, and its output then varies
    // from call to call. The level buffer is zeroed all the same.
    const std::unique_ptr<isal_zstream> stream(new isal_zstream());
    const std::unique_ptr<unsigned char[]> levelBuffer(new unsigned char[ISAL_DEF_LVL1_DEFAULT]());
    isal_deflate_init(stream.get());
    stream->level = 1;
    stream->level_buf = levelBuffer.get();
    stream->level_buf_size = ISAL_DEF_LVL1_DEFAULT;
    stream->gzip_flag = IGZIP_DEFLATE;
    stream->flush = FULL_FLUSH;
    stream->end_of_stream = last ? 1 : 0;
    stream->next_in = const_cast<unsigned char*>(data);  // only read
    stream->avail_in = static_cast<std::uint32_t>(size);
    stream->next_out = out.data() + start;
    stream->avail_out = static_cast<std::uint32_t>(bound);
    const int status = isal_deflate(stream.get());
    const int done = last ? ZSTATE_END : ZSTATE_NEW_HDR;
    if (status != COMP_OK || stream->avail_in != 0 || stream->internal_state.state != done) {
        throw Failure("cannot compress PNG: fast compressor status " + std::to_string(status));
    }
    out.resize(start + stream->total_out);
}
#endif

void DeflateZlib(const unsigned char* data, std::size_t size, int level, bool last, std::vector<unsigned char>& out)
{
    // Z_FILTERED prefers literals to short matches, which suits filtered
    // rows: on photographs it saves about a tenth at levels 4 to 9.
    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    if (deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_FILTERED) != Z_OK) {
        throw Failure("cannot compress PNG: zlib cannot start at level " + std::to_string(level));
    }
    const std::unique_ptr<z_stream, int (*)(z_streamp)> release(&stream, deflateEnd);
    const std::size_t start = out.size();
    out.resize(start + std::max<std::size_t>(OutputBound(size), deflateBound(&stream, static_cast<uLong>(size)) + 16));
    stream.next_in = const_cast<Bytef*>(data);  // only read
    stream.avail_in = static_cast<uInt>(size);
    stream.next_out = out.data() + start;
    stream.avail_out = static_cast<uInt>(out.size() - start);
    const int status = deflate(&stream, last ? Z_FINISH : Z_FULL_FLUSH);
    // The output bound leaves room for all of it: one call finishes.
    if (status != (last ? Z_STREAM_END : Z_OK) || stream.avail_in != 0 || stream.avail_out == 0) {
        throw Failure("cannot compress PNG: zlib failed");
    }
    out.resize(start + stream.total_out);
}

}  // namespace

void DeflateRun(const unsigned char* data, std::size_t size, int level, bool last, std::vector<unsigned char>& out)
{
    if (size > MAX_RUN_SIZE) throw Failure("cannot compress PNG: a run of " + std::to_string(size) + " bytes is too large");
    if (level == FASTEST_DEFLATE_LEVEL) {
        DeflateFast(data, size, last, out);
    } else {
        DeflateZlib(data, size, level, last, out);
    }
}

}  // namespace PvrTool
