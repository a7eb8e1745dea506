#include "Platform/Foundation/Data.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace Platform;

TEST(DataTests, ReadsFilesAndReportsErrors)
{
    // A file's bytes come back whole, embedded NULs included; a missing file or a folder is an error.
    auto folder = std::filesystem::temp_directory_path() / ("DataTests-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    auto path = (folder / "bytes").string();
    std::string content("a\0b\xff", 4);
    std::ofstream(path, std::ios::binary) << content;

    auto read = Data::contentsOfFile(path);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->toString(), content);
    EXPECT_EQ(Data::contentsOfFile((folder / "missing").string()).error(), std::errc::no_such_file_or_directory);
    EXPECT_EQ(Data::contentsOfFile(folder.string()).error(), std::errc::is_a_directory);
    std::filesystem::remove_all(folder);
}

TEST(DataTests, ComparesBytes)
{
    // Equality compares the bytes, and appending text adds exactly its bytes.
    auto data = Data::fromString("ab");
    data.append(std::string_view("c"));
    EXPECT_EQ(data, Data::fromString("abc"));
    EXPECT_NE(data, Data::fromString("abd"));
    EXPECT_EQ(Data(), Data::fromString(""));
}

TEST(DataTests, TakesATextOverWithoutCopyingItsBytes)
{
    // A body received as text becomes the value's own storage: the same
    // bytes (NULs and high bytes included) at the same address, the text left empty.
    std::string body(std::string("{\"data\":[\0\xff]}", 13) + std::string(100'000, 'x'));
    const auto* storage = body.data();
    const auto expected = body;
    Data data(std::move(body));
    EXPECT_EQ(reinterpret_cast<const char*>(data.data()), storage);
    EXPECT_EQ(data.size(), expected.size());
    EXPECT_EQ(data.stringView(), expected);
    EXPECT_EQ(data, Data(expected.data(), expected.size()));
    EXPECT_EQ(data.bytes()[10], 0xff);
    EXPECT_EQ(data.vector(), std::vector<std::uint8_t>(data.bytes().begin(), data.bytes().end()));
    EXPECT_EQ(Data(data.vector()), data);
}
