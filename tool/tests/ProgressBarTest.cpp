// The encode's progress line on a terminal: its text, when it shows, that
// it leaves the terminal's line clean and the texture as it is; Ctrl-C in
// an encode leaves no file behind.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "CliFixture.h"
#include "PngIo.h"
#include "ProgressBar.h"
#include "ToolTestSupport.h"

using namespace PvrTool;
using namespace ToolTest;

namespace {

// Where the texts show how fractions become cells and digits: both are rounded down and kept
// within 0 to 100%.
TEST(ProgressLine, BarPercentAndInputsDone)
{
    // The bar has 30 cells. At 0.5, 15 are "=", the next is the ">" head and 14 are blank; 0.999
    // gives 29.97 cells and 99.9%, shown as 29 and 99. 1.5 and -1 are clamped, and the count of
    // inputs is left out when the total is 1.
    const struct {
        double fraction;
        std::size_t done;
        std::size_t total;
        const char* line;
    } cases[] = {
        {0, 0, 1, "pvrtc: [>                             ]   0%"},
        {0.5, 3, 10, "pvrtc: [===============>              ]  50%  3 of 10 done"},
        {0.999, 0, 1, "pvrtc: [=============================>]  99%"},
        {1, 2, 2, "pvrtc: [==============================] 100%  2 of 2 done"},
        {1.5, 0, 1, "pvrtc: [==============================] 100%"},
        {-1, 0, 3, "pvrtc: [>                             ]   0%  0 of 3 done"},
    };
    for (const auto& c : cases) EXPECT_EQ(ProgressLine(c.fraction, c.done, c.total), c.line) << c.fraction;
}

// The percentages of the progress lines drawn, in order.
std::vector<int> Percents(const std::string& err)
{
    std::vector<int> percents;
    // The bar's closing "] " is followed by a percentage padded to four characters, as in " 50%";
    // stoi skips the leading blanks and stops at the "%".
    for (std::size_t at = err.find("] "); at != std::string::npos; at = err.find("] ", at + 1)) {
        percents.push_back(std::stoi(err.substr(at + 2, 4)));
    }
    return percents;
}

const auto AT_ONCE = std::chrono::milliseconds(0);

TEST_F(Cli, EncodeShowsItsProgressOnATerminalOnly)
{
    WriteBytes("in.png", EncodePng(Ramp(128, 64, true)));
    WriteBytes("b.png", EncodePng(Ramp(16, 16, false)));
    const std::string encode = "encode in.png -o in.pvr --quality normal --mipmaps";
    ASSERT_EQ(Tool(encode).status, 0);
    // Read before the next run, which writes the same in.pvr again.
    const Bytes plain = ReadBytes("in.pvr");

    const Outcome shown = RunInProcess(Words(encode), true, AT_ONCE);
    ASSERT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(ReadBytes("in.pvr"), plain);
    // rfind from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(shown.out.rfind("in.png -> in.pvr: ", 0), 0u) << shown.out;
    EXPECT_EQ(shown.err.rfind(std::string(PROGRESS_ERASE) + "pvrtc: [", 0), 0u) << shown.err;
    const std::string erase = PROGRESS_ERASE;
    // Without this, a shorter text would wrap the unsigned start below and make substr throw.
    ASSERT_GE(shown.err.size(), erase.size());
    EXPECT_EQ(shown.err.substr(shown.err.size() - erase.size()), erase) << "the line is cleared at the end";
    EXPECT_EQ(shown.err.find('\n'), std::string::npos) << shown.err;
    const std::vector<int> percents = Percents(shown.err);
    // An empty list would let the loop below pass without comparing anything.
    ASSERT_FALSE(percents.empty());
    for (std::size_t i = 1; i < percents.size(); ++i) EXPECT_LE(percents[i - 1], percents[i]) << shown.err;

    const Outcome batch = RunInProcess(Words("encode in.png b.png --out-dir out --quality fast"), true, AT_ONCE);
    ASSERT_EQ(batch.status, 0) << batch.err;
    EXPECT_NE(batch.err.find("]   0%  0 of 2 done"), std::string::npos) << batch.err;

    // Either reason is enough for silence: -q on a terminal, or no terminal without -q.
    for (const auto& [line, terminal] : {std::pair{encode + " -q", true}, std::pair{encode, false}}) {
        const Outcome silent = RunInProcess(Words(line), terminal, AT_ONCE);
        EXPECT_EQ(silent.status, 0);
        EXPECT_EQ(silent.err, "") << line << (terminal ? " on a terminal" : "");
    }
}

TEST_F(Cli, InterruptedEncodeLeavesNoFile)
{
    WriteBytes("big.png", EncodePng(Ramp(1024, 1024, false)));
    // Interrupted well before a best encode of a million pixels on one thread ends.
    const Outcome run = RunProgram("encode '" + Path("big.png") + "' -o '" + Path("big.pvr") +
                                   "' --quality best -j 1 & sleep 0.3; kill -INT $!; wait $!");
    // The shell's wait reports a child ended by a signal as 128 plus the signal's number, here
    // 130.
    EXPECT_EQ(run.status, 128 + 2) << "ended by SIGINT";
    // The exact listing also rules out a temporary file under another name.
    EXPECT_EQ(Listing(), std::vector<std::string>{"big.png"});
}

}  // namespace
