// A folder of each test's own under the temporary folder, made before the
// test and removed after it, and files written into it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

// A fixture to derive from: SetUp names and creates dir_, Write fills it, TearDown deletes it with
// its contents. A subclass with its own SetUp must call this one before Write.
class TestFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(test->test_suite_name()) + "-" + test->name();
        // Parameterized tests have slashes in their names, which would nest folders: "A/B-C/0"
        // becomes "A_B-C_0".
        std::replace(name.begin(), name.end(), '/', '_');
#ifdef _WIN32
        const unsigned long process = GetCurrentProcessId();
#else
        const long process = ::getpid();
#endif
        // The process number keeps apart runs of the same test side by side.
        dir_ = std::filesystem::temp_directory_path() / ("orvandel-" + std::to_string(process) + "-" + name);
        // Leftovers of a run that ended before TearDown may bear the same name.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::filesystem::path Write(const std::string& name, const std::vector<unsigned char>& bytes)
    {
        const std::filesystem::path path = dir_ / name;
        // The temporary stream closes with this statement, so the file can be read once Write
        // returns.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    std::filesystem::path dir_;
};
