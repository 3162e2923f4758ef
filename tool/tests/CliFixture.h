#pragma once

// What the command-line tests share: a command line split at spaces and run
// in this process, in a scratch folder that is the working directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "ToolTestSupport.h"

namespace ToolTest {

inline std::vector<std::string> Words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

inline Outcome Tool(const std::string& line, bool errIsTerminal = false)
{
    return RunInProcess(Words(line), errIsTerminal);
}

class Cli : public InFolder {
protected:
    void SetUp() override
    {
        previous = std::filesystem::current_path();
        std::filesystem::current_path(folder);
    }
    void TearDown() override { std::filesystem::current_path(previous); }

    // Runs the line and expects it to fail with `status` and one error line,
    // "pvrtc: error: " then text holding `message`, leaving the folder's
    // listing as it was.
    void ExpectFailure(const std::string& line, int status, const std::string& message)
    {
        SCOPED_TRACE(line);
        const std::vector<std::string> before = Listing();
        const Outcome run = Tool(line);
        EXPECT_EQ(run.status, status);
        EXPECT_EQ(run.err.rfind("pvrtc: error: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(Listing(), before);
    }

    std::filesystem::path previous;
};

}  // namespace ToolTest
