#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

// A fresh folder under the test temporary directory, removed with its
// content when the test ends.
class ScratchDir {
public:
    ScratchDir()
    {
        std::string name = testing::TempDir() + "pvrtc-programs-XXXXXX";
        if (mkdtemp(name.data()) == nullptr) ADD_FAILURE() << "cannot create a folder like " << name;
        path = name;
    }
    ~ScratchDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    std::filesystem::path path;
};
