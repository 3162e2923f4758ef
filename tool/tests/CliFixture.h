#pragma once

// What the command-line tests share: a command line split at spaces and run
// in this process, in a scratch folder that is the working directory.
#include <gtest/gtest.h>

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

    std::filesystem::path previous;
};

}  // namespace ToolTest
