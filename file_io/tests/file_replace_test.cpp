// The file replacement both libraries share, tried through each library's own
// writer: vellumor's export of the analysed image and cindrel's parameter file.
// Each case runs against both, so the two cannot drift apart again.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "ScratchDir.h"
#include "cindrel/ADC.h"
#include "vellumor/BlobAnalysis.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

const char kNetwork[] =
    "NumInput=1\nNumHidden=1\nNumOutput=1\nLearnRate=0.300000\nMSE=0.010000\nepoch=2\nEarlyStopFlag=0\n"
    "RetrainFlag=1\nMaxTrainInputNo=16\nGenerateMatlabMFile=0\nNormalize_Min=0.000000,\n"
    "Normalize_Max=1.000000,\nNNWeight=0.500,0.500,0.100,0.100,";

/* A library's writer: writes its file named name into folder; the new content starts with mark. */
struct Writer {
    const char* name;
    const char* prefix; // of its temporary files
    const char* mark;
    std::function<void(const std::string& folder, const std::string& name)> write;
};

void PrintTo(const Writer& writer, std::ostream* out) {
    *out << writer.name;
}

void ExportAnalysedImage(const std::string& folder, const std::string& name) {
    BlobAnalysis ba;
    const std::vector<unsigned char> pixels(16 * 8, 0);
    ba.OnlyBlobAnalysis(pixels.data(), 16, 8, 0, 100);
    ba.SetAnalyzedImgDir(folder.c_str());
    ba.SaveAnalysedImage(name.c_str());
}

/* The network the fixture leaves in the scratch folder, saved under a new name. */
void SaveNetwork(const std::string& folder, const std::string& name) {
    ADC adc;
    adc.LoadNNWeight("network-source");
    adc.SaveNNWeight((folder + "/" + name).c_str());
}

const Writer kWriters[] = {
    {"vellumor", ".vellumor-", "BM", ExportAnalysedImage},
    {"cindrel", ".cindrel-", "NumInput=", SaveNetwork},
};

bool IsNew(const Writer& writer, const fs::path& file) {
    return ScratchDir::read(file).rfind(writer.mark, 0) == 0;
}

std::set<std::string> Entries(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

/* The start of the temporary names of a file's writes, as the README documents them: the prefix
   and the FNV-1a hash of the file's name in eight hex digits. */
std::string TemporaryStem(const Writer& writer, const std::string& name) {
    std::uint32_t hash = 2166136261u;
    for (const unsigned char c : name) hash = (hash ^ c) * 16777619u;
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(hash));
    return std::string(writer.prefix) + hex + "-";
}

/* The PID of a process that has ended. */
pid_t EndedProcess() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

/* Runs body in a child that cannot write where its user may not: root becomes "nobody" first. */
template <class Body>
int RunUnprivileged(Body body) {
    const pid_t child = fork();
    if (child == 0) {
        if (geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(99);
        _exit(body());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class FileReplacement : public ::testing::TestWithParam<Writer> {
protected:
    void SetUp() override { dir.write("network-source", kNetwork); }
    ScratchDir dir;
};

TEST_P(FileReplacement, WritesThroughALinkAndKeepsTheLink) {
    fs::create_directories("out");
    fs::create_directories("real");
    dir.write("real/file", "old");
    fs::create_symlink("../real/file", "out/target");
    GetParam().write("out", "target");
    EXPECT_TRUE(fs::is_symlink("out/target"));
    EXPECT_TRUE(IsNew(GetParam(), "real/file"));
    EXPECT_EQ(Entries("out"), (std::set<std::string>{"target"}));
}

TEST_P(FileReplacement, NeverReplacesAPipeOrAFolder) {
    fs::create_directories("out/folder");
    ASSERT_EQ(mkfifo("out/pipe", 0600), 0);
    GetParam().write("out", "pipe");
    GetParam().write("out", "folder");
    EXPECT_TRUE(fs::is_fifo("out/pipe"));
    EXPECT_TRUE(fs::is_directory("out/folder"));
    EXPECT_EQ(Entries("out"), (std::set<std::string>{"pipe", "folder"}));
}

// Writing the file in place where no new file can be made beside it could leave the new start
// followed by the old rest after a kill; such a write is refused and the old file stays whole.
TEST_P(FileReplacement, FolderThatCannotBeWrittenIsRefusedAndTheFileStays) {
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::create_directories("locked");
    dir.write("locked/target", "old");
    fs::permissions("locked/target", fs::perms::all);
    fs::permissions("locked", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                  fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    const Writer& writer = GetParam();
    EXPECT_EQ(RunUnprivileged([&] {
                  writer.write("locked", "target");
                  return 0;
              }),
              0);
    EXPECT_EQ(ScratchDir::read("locked/target"), "old");
    EXPECT_EQ(Entries("locked"), (std::set<std::string>{"target"}));
    fs::permissions("locked", fs::perms::owner_all);
}

TEST_P(FileReplacement, RemovesOnlyTheLeftoversOfItsOwnFileWhoseProcessIsGone) {
    fs::create_directories("out");
    const Writer& writer = GetParam();
    const std::string ended = std::to_string(EndedProcess());
    const std::string own = TemporaryStem(writer, "target");
    const std::string removed = own + ended + "-aaaaaa";
    const std::set<std::string> kept = {
        own + "1-bbbbbb",                                // its process (init) still runs
        TemporaryStem(writer, "other") + ended + "-cccccc", // another file's
        own + ended + "-dddddd",                         // another user's
    };
    for (const std::string& name : kept) dir.write("out/" + name, "x");
    dir.write("out/" + removed, "x");
    ASSERT_EQ(chown(("out/" + own + ended + "-dddddd").c_str(), kNobody, kNobody), 0);
    writer.write("out", "target");
    std::set<std::string> expected = kept;
    expected.insert("target");
    EXPECT_EQ(Entries("out"), expected);
}

TEST_P(FileReplacement, KeepsModeAndOwnerOfTheOldFileAndGivesANewOneTheUmask) {
    fs::create_directories("out");
    dir.write("out/old", "old");
    ASSERT_EQ(chmod("out/old", 0640), 0);
    ASSERT_EQ(chown("out/old", kNobody, kNobody), 0);
    const mode_t previous = umask(027);
    GetParam().write("out", "old");
    GetParam().write("out", "new");
    umask(previous);
    struct stat old {};
    struct stat made {};
    ASSERT_EQ(stat("out/old", &old), 0);
    ASSERT_EQ(stat("out/new", &made), 0);
    EXPECT_TRUE(IsNew(GetParam(), "out/old"));
    EXPECT_EQ(old.st_mode & 07777, 0640u);
    EXPECT_EQ(old.st_uid, kNobody);
    EXPECT_EQ(made.st_mode & 07777, 0640u); // 0666 less the umask 027
}

INSTANTIATE_TEST_SUITE_P(Libraries, FileReplacement, ::testing::ValuesIn(kWriters),
                         [](const ::testing::TestParamInfo<Writer>& info) { return std::string(info.param.name); });

} // namespace
