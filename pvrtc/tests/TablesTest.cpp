/*
 * Checks the constant tables and index functions behind the codec against plain arithmetic. The
 * bit-scale tests run one set of rules over the 5, 4 and 3 bit tables, then pin down single values
 * where roundings part. The Morton tests go from the byte table to the full block number, computed
 * by both encoder and decoder, and on to whole grids. Encoder and decoder have to agree on that
 * number, because it decides where a block's packet lies.
 */
#include <gtest/gtest.h>

#include "pvrtc/BitScale.h"
#include "pvrtc/MortonTable.h"
#include "pvrtc/PvrTcDecoder.h"
#include "pvrtc/PvrTcEncoder.h"

using namespace Ostrel;
using namespace Ostrel::Data;

namespace {

// Ties the tables of one width together. The floor and ceil tables are indexed by 0..255, widen by
// 0..2^bits - 1.
struct Narrowing {
    const char* name;
    const unsigned char* floorTable;
    const unsigned char* ceilTable;
    const unsigned char* widen;
    int bits;
};

const Narrowing NARROWING[] = {
    {"5 bits", BITSCALE_8_TO_5_FLOOR, BITSCALE_8_TO_5_CEIL, BITSCALE_5_TO_8, 5},
    {"4 bits", BITSCALE_8_TO_4_FLOOR, BITSCALE_8_TO_4_CEIL, BITSCALE_4_TO_8, 4},
    {"3 bits", BITSCALE_8_TO_3_FLOOR, BITSCALE_8_TO_3_CEIL, BITSCALE_3_TO_8, 3},
};

}  // namespace

TEST(BitScale, EveryEntryFollowsItsRule)
{
    for (const Narrowing& t : NARROWING) {
        SCOPED_TRACE(t.name);
        // Largest narrowed value: 31, 15 or 7.
        const int m = (1 << t.bits) - 1;
        for (int i = 0; i <= m; ++i) EXPECT_EQ(t.widen[i], i * 255 / m) << i;
        for (int v = 0; v < 256; ++v) {
            EXPECT_EQ(t.floorTable[v], v * m / 255) << v;
            // Adding 254 before the division rounds up: v = 1 at 5 bits gives 285 / 255 = 1, while
            // v = 0 gives 254 / 255 = 0.
            EXPECT_EQ(t.ceilTable[v], (v * m + 254) / 255) << v;
            // FLOOR never overshoots, CEIL never undershoots and is the smallest such value.
            EXPECT_LE(t.widen[t.floorTable[v]], v) << v;
            EXPECT_GE(t.widen[t.ceilTable[v]], v) << v;
            // A result of 0 has no smaller neighbour, and index -1 would lie outside the table.
            if (t.ceilTable[v] > 0) {
                EXPECT_LT(t.widen[t.ceilTable[v] - 1], v) << v;
            }
        }
    }
}

TEST(BitScale, WideningIsTheFloorNotBitReplication)
{
    // 4 * 255 / 31 is 32.9, cut to 32; replication computes 32 | 1.
    EXPECT_EQ(BITSCALE_5_TO_8[4], 32);  // bit replication would give 33
    EXPECT_EQ(BITSCALE_5_TO_8[31], 255);
    EXPECT_EQ(BITSCALE_3_TO_8[2], 72);
    EXPECT_EQ(BITSCALE_3_TO_8[4], 145);
    EXPECT_EQ(BITSCALE_3_TO_8[6], 218);
    int belowReplication = 0;
    for (int i = 0; i < 32; ++i) belowReplication += BITSCALE_5_TO_8[i] != ((i << 3) | (i >> 2));
    EXPECT_EQ(belowReplication, 15);
    // At 4 bits 255 / 15 is exactly 17, so nothing is lost in widening.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(BITSCALE_4_TO_8[i], i * 17);
}

TEST(BitScale, FloorAndCeilDifferWhereTheQuotientIsNotExact)
{
    struct Case {
        const unsigned char* table;
        int input;
        int expected;
    };
    // The inputs sit on both sides of a step: 8 * 31 / 255 is 0.97 and floors to 0, 9 gives 1.09
    // and floors to 1. For ceil, 246 gives 29.9 and becomes 30, 247 gives 30.03 and becomes 31.
    const Case cases[] = {
        {BITSCALE_8_TO_5_FLOOR, 8, 0},   {BITSCALE_8_TO_5_FLOOR, 9, 1},   {BITSCALE_8_TO_5_FLOOR, 32, 3},
        {BITSCALE_8_TO_5_FLOOR, 128, 15}, {BITSCALE_8_TO_5_FLOOR, 254, 30}, {BITSCALE_8_TO_5_FLOOR, 255, 31},
        {BITSCALE_8_TO_5_CEIL, 0, 0},    {BITSCALE_8_TO_5_CEIL, 1, 1},    {BITSCALE_8_TO_5_CEIL, 128, 16},
        {BITSCALE_8_TO_5_CEIL, 246, 30}, {BITSCALE_8_TO_5_CEIL, 247, 31},
        {BITSCALE_8_TO_4_CEIL, 238, 14}, {BITSCALE_8_TO_4_CEIL, 239, 15}, {BITSCALE_8_TO_4_FLOOR, 254, 14},
        {BITSCALE_8_TO_3_FLOOR, 254, 6}, {BITSCALE_8_TO_3_FLOOR, 255, 7},
        {BITSCALE_8_TO_3_CEIL, 218, 6},  {BITSCALE_8_TO_3_CEIL, 219, 7},
    };
    for (const Case& c : cases) EXPECT_EQ(c.table[c.input], c.expected) << "input " << c.input;

    // Re-narrowing a widened value: CEIL always returns it, FLOOR only at 4 bits.
    EXPECT_EQ(BITSCALE_8_TO_5_FLOOR[BITSCALE_5_TO_8[4]], 3);
    // 2 widens to 72, and 72 * 7 / 255 is 1.98, which floors to 1.
    EXPECT_EQ(BITSCALE_8_TO_3_FLOOR[BITSCALE_3_TO_8[2]], 1);
    for (const Narrowing& t : NARROWING) {
        // Widening drops less than one 8-bit step, so the quotient falls just short of i and
        // rounding up restores it: 4 becomes 32, then 3.89, then 4.
        for (int i = 0; i < (1 << t.bits); ++i) EXPECT_EQ(t.ceilTable[t.widen[i]], i);
    }
    for (int i = 0; i < 16; ++i) EXPECT_EQ(BITSCALE_8_TO_4_FLOOR[BITSCALE_4_TO_8[i]], i);
}

TEST(Morton, TableSpreadsBitsToEvenPositions)
{
    const unsigned short start[16] = {0, 1, 4, 5, 16, 17, 20, 21, 64, 65, 68, 69, 80, 81, 84, 85};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(MORTON_TABLE[i], start[i]);
    EXPECT_EQ(MORTON_TABLE[255], 21845);
    for (int i = 0; i < 256; ++i) {
        unsigned expected = 0;
        // Bit k moves to bit 2k: 5 is binary 101 and becomes 10001, or 17.
        for (int k = 0; k < 8; ++k) expected |= ((i >> k) & 1u) << (2 * k);
        EXPECT_EQ(MORTON_TABLE[i], expected);
    }
}

TEST(Morton, NumbersPutRowsOnEvenAndColumnsOnOddBits)
{
    struct Case {
        int x, y;
        unsigned expected;
    };
    // For (5, 3), x puts its bits at 1 and 5 (34) and y at 0 and 2 (5), together 39. Coordinates
    // from 256 up need more than the low byte, and 65535 in both fills all 32 bits.
    const Case cases[] = {
        {0, 0, 0},          {1, 0, 2},           {0, 1, 1},          {1, 1, 3},
        {2, 0, 8},          {0, 2, 4},           {3, 3, 15},         {5, 3, 39},
        {255, 255, 65535},  {256, 0, 1u << 17},  {0, 256, 1u << 16}, {65535, 65535, 4294967295u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PvrTcEncoder::GetMortonNumber(c.x, c.y), c.expected) << c.x << "," << c.y;
        EXPECT_EQ(PvrTcDecoder::GetMortonNumber(c.x, c.y), c.expected) << c.x << "," << c.y;
    }

    // The first 16 packets of a grid visit the blocks in Z order, rows fastest.
    const int order[16][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3},
                              {2, 0}, {2, 1}, {3, 0}, {3, 1}, {2, 2}, {2, 3}, {3, 2}, {3, 3}};
    for (unsigned i = 0; i < 16; ++i) EXPECT_EQ(PvrTcEncoder::GetMortonNumber(order[i][0], order[i][1]), i);
}

TEST(Morton, GridsMapOntoContiguousIndices)
{
    // n x n grids, and the n x 2n grids of 2 bpp data, fill 0..count-1 exactly once.
    for (int n = 1; n <= 64; n *= 2) {
        for (int rowsPerColumn = 1; rowsPerColumn <= 2; ++rowsPerColumn) {
            const int rows = n * rowsPerColumn;
            // One counter per block; a skipped index stays 0 and a shared one reaches 2.
            std::vector<int> seen(static_cast<size_t>(n) * rows, 0);
            for (int y = 0; y < rows; ++y) {
                for (int x = 0; x < n; ++x) {
                    const unsigned index = PvrTcEncoder::GetMortonNumber(x, y);
                    // An ASSERT, as the increment below would otherwise write outside the vector.
                    // With twice as many rows, the extra y bit lands just above the others: for n
                    // = 2, x uses bit 1 and y bits 0 and 2, covering 0..7.
                    ASSERT_LT(index, seen.size());
                    ++seen[index];
                }
            }
            for (int count : seen) EXPECT_EQ(count, 1);
        }
    }
}
