// The backup tool ambackup: its command line, the folder it creates, the command it runs and the
// exit status it passes on. A fake idevicebackup2 on PATH stands in for the real tool.

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "DeviceFakes.h"

using namespace devtest;

namespace {

// Exit has two values no process can return: -1 when the program could not be started, and -2 when
// it was killed by a signal. A real exit status lies between 0 and 255.
struct ToolRun {
    int Exit = -1;
    QByteArray Out;  // standard output and standard error together
};

// Runs ambackup in folder with the environment settings, its standard error joined to its output.
ToolRun RunAmBackup(const QString& folder, const QStringList& env, const QStringList& args)
{
    // The word "sh" fills $0 and the folder becomes $1. After cd and shift, "$@" starts at
    // /usr/bin/env, so folder and arguments reach the program unsplit and unexpanded, whatever
    // characters they hold. Since exec replaces the shell, the status read later is the program's
    // own.
    std::vector<std::string> argv = {
        "/bin/sh", "-c", "cd \"$1\" && shift && exec \"$@\" 2>&1", "sh", folder.toStdString(), "/usr/bin/env"};
    // env takes the leading NAME=value words as settings, so they must stand before the program.
    // They are added to the inherited environment.
    for (const QString& e : env) argv.push_back(e.toStdString());
    argv.push_back(IOSR_AMBACKUP);
    for (const QString& a : args) argv.push_back(a.toStdString());
    ChildProcess p;
    ToolRun r;
    if (!p.Start(argv, true, false)) return r;
    p.ReadOutputToEnd([&r](const char* data, size_t n) { r.Out.append(data, static_cast<qsizetype>(n)); });
    // Wait comes after the output has been read to its end. In the other order a child that fills
    // the pipe would block, and neither side would go on.
    const ChildProcess::Status status = p.Wait();
    r.Exit = status.Signal ? -2 : status.ExitCode;
    return r;
}

// GoogleTest builds a new fixture object for each test, so Dir and the recorded arguments start
// out empty every time.
class AmBackup : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        // Bin holds the fake tool. Its file of recorded arguments also shows whether the tool ran
        // at all. With FAKE_SIGNAL set, the script kills itself before it reaches its exit line.
        Bin = Dir.path() + "/bin";
        // Records its arguments one per line, prints a line, exits with $FAKE_STATUS.
        ASSERT_TRUE(WriteScript(Bin + "/idevicebackup2",
                                "#!/bin/sh\n"
                                "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$FAKE_ARGS\"\n"
                                "echo \"backup progress 100%\"\n"
                                "echo \"tool error\" >&2\n"
                                "[ -n \"$FAKE_SIGNAL\" ] && kill -$FAKE_SIGNAL $$\n"
                                "exit ${FAKE_STATUS:-0}\n"));
    }

    ToolRun Start(const QStringList& args, const QString& status = "0", bool withTool = true,
                  const QString& signal = QString(), const QString& folder = QString())
    {
        // Bin stands first, so the fake is found before an installed idevicebackup2. Without the
        // tool, PATH names just a folder that nothing here creates, so an installed one is not
        // found either.
        QStringList env = {"PATH=" + (withTool ? Bin + ":/usr/bin:/bin" : Dir.path() + "/empty"),
                           "FAKE_ARGS=" + Dir.path() + "/args", "FAKE_STATUS=" + status};
        if (!signal.isNull()) env << "FAKE_SIGNAL=" + signal;
        return RunAmBackup(folder.isNull() ? Dir.path() : folder, env, args);
    }

    // Gives the recorded arguments in order. The last newline is cut before the split, which would
    // otherwise add an empty entry, and an empty record gives an empty list instead of one empty
    // string.
    QStringList ToolArgs() const
    {
        QString text = QString::fromUtf8(ReadFile(Dir.path() + "/args"));
        if (text.endsWith('\n')) text.chop(1);
        return text.isEmpty() ? QStringList() : text.split('\n');
    }

    QTemporaryDir Dir;
    QString Bin;
};

}  // namespace

TEST_F(AmBackup, WrongCommandLinesExitWithTwoAndRunNothing)
{
    const QString root = Dir.path() + "/root";
    const struct {
        const char* Name;
        QStringList Args;
    } cases[] = {
        {"nothing", {}},
        {"no --backup", {"--target", "ABC-1", "--root", root}},
        {"no --target", {"--backup", "--root", root}},
        {"no --root", {"--backup", "--target", "ABC-1"}},
        {"--target without value", {"--backup", "--root", root, "--target"}},
        {"empty root", {"--backup", "--target", "ABC-1", "--root", ""}},
        {"empty UDID", {"--backup", "--target", "", "--root", root}},
        {"UDID with a slash", {"--backup", "--target", "../x", "--root", root}},
        {"UDID with a space", {"--backup", "--target", "AB C", "--root", root}},
        {"UDID that is an option", {"--backup", "--target", "-n", "--root", root}},
        {"unknown argument", {"--backup", "--target", "ABC-1", "--root", root, "--full"}},
        {"option given twice", {"--backup", "--target", "ABC-1", "--target", "DEF", "--root", root}},
    };
    // The cases share one folder, and neither the argument record nor the root may appear in it.
    // This shows that the whole command line is checked before anything is created or started.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const ToolRun r = Start(c.Args);
        EXPECT_EQ(r.Exit, 2);
        EXPECT_TRUE(r.Out.contains("usage: ambackup"));
        EXPECT_FALSE(QFile::exists(Dir.path() + "/args"));
        EXPECT_FALSE(QFileInfo::exists(root));
    }
}

TEST_F(AmBackup, CreatesTheRootRunsTheToolAndPassesItsOutputThrough)
{
    const QString root = Dir.path() + "/cache/app/backup";
    const ToolRun r = Start({"--root", root, "--backup", "--target", "00008030-001A2B3C4D5E"});
    EXPECT_EQ(r.Exit, 0);
    EXPECT_TRUE(QFileInfo(root).isDir());
    EXPECT_EQ(QFileInfo(root).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
    // The root is resolved after the run because canonicalFilePath gives an empty string for a
    // path that does not exist. Resolving it also keeps the comparison right when the temporary
    // folder is reached through a symbolic link.
    EXPECT_EQ(ToolArgs(), (QStringList{"-u", "00008030-001A2B3C4D5E", "backup", QFileInfo(root).canonicalFilePath()}));
    EXPECT_TRUE(r.Out.contains("backup progress 100%\n"));
    EXPECT_TRUE(r.Out.contains("tool error\n"));
}

TEST_F(AmBackup, ARelativeRootReachesTheToolAsAnAbsolutePath)
{
    // The root "-n" looks like an option but is taken as the value of --root. RunAmBackup has
    // changed into Dir, so the folder appears there, and its absolute path can no longer be read
    // as an option by the tool.
    EXPECT_EQ(Start({"--backup", "--target", "ABC", "--root", "-n"}).Exit, 0);
    EXPECT_EQ(ToolArgs().value(3), QFileInfo(Dir.path() + "/-n").canonicalFilePath());
}

TEST_F(AmBackup, TheToolsExitStatusBecomesOurs)
{
    const QString root = Dir.path() + "/root";
    const QStringList args = {"--backup", "--target", "ABC", "--root", root};
    EXPECT_EQ(Start(args, "0").Exit, 0);
    EXPECT_EQ(Start(args, "1").Exit, 1);
    EXPECT_EQ(Start(args, "42").Exit, 42);
    // A tool killed by signal 9 gives 128 + 9 = 137, as shells report it. Had ambackup itself died
    // from the signal, Exit would be -2.
    EXPECT_EQ(Start(args, "0", true, "KILL").Exit, 128 + 9);
}

TEST_F(AmBackup, AMissingToolExitsWith127)
{
    const ToolRun r = Start({"--backup", "--target", "ABC", "--root", Dir.path() + "/root"}, "0", false);
    EXPECT_EQ(r.Exit, 127);
    EXPECT_TRUE(r.Out.contains("cannot start idevicebackup2"));
}

TEST_F(AmBackup, ARootThatCannotBeMadeFails)
{
    ASSERT_TRUE(WriteFile(Dir.path() + "/file", "x"));
    const ToolRun r = Start({"--backup", "--target", "ABC", "--root", Dir.path() + "/file/root"});
    // A folder cannot be created below a regular file. Status 1 could also be passed on from the
    // tool, so the missing argument record is what proves that the tool did not run.
    EXPECT_EQ(r.Exit, 1);
    EXPECT_FALSE(QFile::exists(Dir.path() + "/args"));
}
