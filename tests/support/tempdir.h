// Test fixture support: each test runs in a fresh temporary working directory
// that is removed afterwards, and small helpers to read and write whole files.
#pragma once
#include <gtest/gtest.h>

#include <string>

class TempDirTest : public ::testing::Test
{
  protected:
    void SetUp() override;
    void TearDown() override;
    std::string sDir;    // the temporary directory, also the working directory
    std::string sOldDir; // working directory before the test
    // $XDG_CONFIG_HOME is sDir + ".config" during the test; its value before.
    bool fKonfigVorher = false;
    std::string sKonfigVorher;
};

// Whole file as bytes; empty when it cannot be read.
std::string ReadFileBytes(const std::string &sPath);
void WriteFileBytes(const std::string &sPath, const std::string &sBytes);
bool FileExists(const std::string &sPath);
