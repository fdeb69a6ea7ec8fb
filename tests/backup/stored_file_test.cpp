/*
 * Checks how the name of a stored backup file is recognised and then turned into a path on disk. A
 * name is 40 hex digits in either case, alone or behind a folder made of its first two digits; a
 * name that is malformed or leads to no regular file resolves to an empty string.
 */
#include "StoredFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

TEST(StoredFile, RecognisesStoredNames)
{
    const std::string id = "3D0D7E5FB2CE288813306E4D4636395E047A3D28";
    EXPECT_TRUE(IsStoredName(id));
    EXPECT_TRUE(IsStoredName("3D/" + id));
    EXPECT_TRUE(IsStoredName("3d/3d0d7e5fb2ce288813306e4d4636395e047a3d28"));
    EXPECT_FALSE(IsStoredName("AB/" + id));  // folder must be the first two digits
    // Three characters and the remaining 37 digits make 40 again, so the length alone does not
    // give this one away.
    EXPECT_FALSE(IsStoredName("../" + id.substr(3)));
    EXPECT_FALSE(IsStoredName(id.substr(1)));
    EXPECT_FALSE(IsStoredName("3D0D7E5FB2CE288813306E4D4636395E047A3D2G"));
    EXPECT_FALSE(IsStoredName(""));
}

TEST(StoredFile, FindsExactThenLowerCaseNames)
{
    fs::path dir = fs::temp_directory_path() / ("stored_file_test_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "3d");
    const std::string id = "3D0D7E5FB2CE288813306E4D4636395E047A3D28";
    // The stream is a temporary, so the file is closed at the end of the statement and is there
    // for the lookups.
    std::ofstream(dir / "3d" / "3d0d7e5fb2ce288813306e4d4636395e047a3d28") << "x";
    std::ofstream(dir / id) << "y";

    EXPECT_EQ(ResolveStoredFile(dir.string(), "3D/" + id),
              (dir / "3d" / "3d0d7e5fb2ce288813306e4d4636395e047a3d28").string());
    EXPECT_EQ(ResolveStoredFile(dir.string() + "/", id), (dir / id).string());
    // Well formed, but nothing is stored under it in either case.
    EXPECT_EQ(ResolveStoredFile(dir.string(), "AA/AA0D7E5FB2CE288813306E4D4636395E047A3D28"), "");
    EXPECT_EQ(ResolveStoredFile(dir.string(), "../etc/passwd"), "");
    fs::create_directories(dir / "AB0D7E5FB2CE288813306E4D4636395E047A3D28");  // a folder is no stored file
    EXPECT_EQ(ResolveStoredFile(dir.string(), "AB0D7E5FB2CE288813306E4D4636395E047A3D28"), "");
    fs::remove_all(dir);
}
