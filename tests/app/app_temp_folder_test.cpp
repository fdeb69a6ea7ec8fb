/*
 * Checks the application's private temporary folder: how it is made, how files are handed out in
 * it, and what may be deleted through it. Path() gives the folder, NewFile() creates an empty file
 * directly inside it, and Remove() takes back only such files. RemoveAll() ends the folder's life,
 * after which the next Path() starts another. The folder is shared by all the tests here, so each
 * cleans up what it made.
 */
#include "AppTempFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace {

bool Touch(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

}  // namespace

TEST(AppTempFolderTest, FolderIsPrivateAndNewFilesAreUniqueAndInside)
{
    const QString folder = AppTempFolder::Path();
    ASSERT_FALSE(folder.isEmpty());
    struct stat st {};
    ASSERT_EQ(stat(folder.toLocal8Bit().constData(), &st), 0);
    // The mask drops the file type bits; 0700 leaves access to the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    std::set<QString> names;
    for (int i = 0; i < 20; ++i) {
        const QString path = AppTempFolder::NewFile(QStringLiteral(".pcm"));
        ASSERT_FALSE(path.isEmpty());
        EXPECT_TRUE(path.endsWith(QStringLiteral(".pcm"))) << path.toStdString();
        EXPECT_EQ(QFileInfo(path).absolutePath(), folder);
        EXPECT_TRUE(QFileInfo(path).isFile());
        // The file already exists, empty, when its path is returned, so the name is taken before
        // the caller writes.
        EXPECT_EQ(QFileInfo(path).size(), 0);
        EXPECT_TRUE(AppTempFolder::Contains(path));
        names.insert(path);
    }
    EXPECT_EQ(names.size(), 20u);
    for (const QString& path : names) EXPECT_TRUE(AppTempFolder::Remove(path));
    for (const QString& path : names) EXPECT_FALSE(QFileInfo::exists(path));
}

TEST(AppTempFolderTest, SuffixCannotLeadOutOfTheFolder)
{
    const QString folder = AppTempFolder::Path();
    // A suffix with separators or dots still yields a file, but its parent must be the folder
    // itself.
    for (const QString& suffix : {QStringLiteral("/../../x.pcm"), QStringLiteral("a/b"), QStringLiteral("..")}) {
        const QString path = AppTempFolder::NewFile(suffix);
        ASSERT_FALSE(path.isEmpty()) << suffix.toStdString();
        EXPECT_EQ(QFileInfo(path).absolutePath(), folder) << suffix.toStdString();
        EXPECT_TRUE(AppTempFolder::Remove(path));
    }
}

TEST(AppTempFolderTest, RemoveLeavesFilesOutsideTheFolderAlone)
{
    QTemporaryDir other;
    const QString outside = other.filePath(QStringLiteral("voice.aud"));
    ASSERT_TRUE(Touch(outside));
    const QString folder = AppTempFolder::Path();
    ASSERT_TRUE(QDir(folder).mkdir(QStringLiteral("sub")));
    const QString nested = folder + QStringLiteral("/sub/n.pcm");
    ASSERT_TRUE(Touch(nested));
    // The second path begins with the folder's own text yet climbs out to a sibling:
    // /tmp/ab/../abx for /tmp/ab. Comparing prefixes alone would accept it. The nested file is
    // refused because it is not a direct child.
    const std::vector<QString> refused = {
        outside,   folder + QStringLiteral("/../") + QFileInfo(folder).fileName() + QStringLiteral("x"), nested, folder,
        QString(),
    };
    for (const QString& path : refused) {
        EXPECT_FALSE(AppTempFolder::Remove(path)) << path.toStdString();
    }
    EXPECT_TRUE(QFileInfo::exists(outside));
    EXPECT_TRUE(QFileInfo::exists(nested));
    // Remove() refuses these, so they go by hand, the file first because rmdir() takes only an
    // empty folder.
    EXPECT_TRUE(QFile::remove(nested));
    EXPECT_TRUE(QDir(folder).rmdir(QStringLiteral("sub")));
}

TEST(AppTempFolderTest, RemoveAllTakesEverythingAndTheNextUseMakesANewFolder)
{
    const QString first = AppTempFolder::Path();
    const QString file = AppTempFolder::NewFile(QStringLiteral(".mp3"));
    ASSERT_FALSE(file.isEmpty());
    AppTempFolder::RemoveAll();
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_FALSE(QFileInfo::exists(first));
    const QString second = AppTempFolder::Path();
    ASSERT_FALSE(second.isEmpty());
    EXPECT_TRUE(QFileInfo(second).isDir());
    EXPECT_NE(second, first);
}

TEST(AppTempFolderTest, NewFileFromManyThreadsGivesDistinctFiles)
{
    constexpr int kThreads = 8;
    constexpr int kEach = 25;
    // Each thread has its own list, made before any thread starts, so no lock is needed.
    std::vector<std::vector<QString>> made(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&made, t] {
            for (int i = 0; i < kEach; ++i) made[t].push_back(AppTempFolder::NewFile(QStringLiteral(".pcm")));
        });
    }
    for (auto& t : threads) t.join();
    std::set<QString> all;
    for (const auto& list : made) {
        for (const QString& path : list) {
            EXPECT_FALSE(path.isEmpty());
            all.insert(path);
        }
    }
    // The set swallows duplicates, so a repeated path would leave fewer than 8 * 25 = 200.
    EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kEach));
    for (const QString& path : all) AppTempFolder::Remove(path);
}
