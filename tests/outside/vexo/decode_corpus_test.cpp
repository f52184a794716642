// decode.exe under Wine writes what the Linux decode wrote for every file of the fixture
// corpus, byte for byte, and says the same. The Linux build keeps its decodes (and what it
// printed) beside its fixtures; the Windows build decodes those same files and compares.
#include "platform/os/files.h"
#include "platform/os/folders.h"
#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#ifdef _WIN32
#include "tests/windows/run_program.h"
#else
#include <cstdio>
#include <sys/wait.h>
#endif

namespace {

#ifdef _WIN32
const std::string Corpus = std::string(TINDOR_LINUX_FIXTURE_DIR) + "engine/";
const std::string Kept = std::string(TINDOR_LINUX_FIXTURE_DIR) + "linux-decodes/";
#else
const std::string Corpus = std::string(TINDOR_FIXTURE_DIR) + "engine/";
const std::string Kept = std::string(TINDOR_FIXTURE_DIR) + "linux-decodes/";
#endif

std::string ReadAll(const std::string& path) {
    std::string bytes;
    os::FileHandle file = os::OpenFileForReading(path);
    if (file == os::InvalidFile) return "<missing>";
    char buffer[1 << 16];
    for (int64_t got; (got = os::ReadFile(file, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, size_t(got));
    os::CloseFile(file);
    return bytes;
}

const char* const NotAscii = "\u00E9t\u00E9 \u266B \u65E5";

struct Decoded {
    int Status = -1;
    std::string Printed; // standard output and error, the input's path left out
};

// What a decode prints names its input: the path is the system's own, so it is left out.
std::string WithoutPath(std::string printed, const std::string& path) {
    for (size_t at; (at = printed.find(path)) != std::string::npos;)
        printed.replace(at, path.size(), "<input>");
    return printed;
}

#ifdef _WIN32
Decoded Decode(const std::string& input, const std::string& output, const std::string& printed) {
    Decoded run;
    using windows_test::Quoted;
    run.Status = windows_test::RunProgram(Quoted(std::string(TINDOR_BIN_DIR) + "decode.exe") +
                                              L" " + Quoted(input) + L" " + Quoted(output),
                                          printed, printed);
    // Lines end in CR LF in a Windows program's text output.
    std::string text = ReadAll(printed);
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    std::string windowsPath = input;
    std::replace(windowsPath.begin(), windowsPath.end(), '/', '\\');
    run.Printed = WithoutPath(text, windowsPath);
    os::RemoveFile(printed);
    return run;
}
#else
Decoded Decode(const std::string& input, const std::string& output, const std::string&) {
    Decoded run;
    const std::string command =
        std::string(TINDOR_BIN_DIR) + "decode '" + input + "' '" + output + "' 2>&1";
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe))
            run.Printed += buffer;
        const int status = pclose(pipe);
        run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    run.Printed = WithoutPath(run.Printed, input);
    return run;
}
#endif

// Every file decoded on a few threads at once: Wine starts a process slowly.
template <typename Each> void ForEachFile(const std::vector<std::string>& names, Each each) {
    std::atomic<size_t> next{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; i++)
        threads.emplace_back([&] {
            for (size_t at; (at = next.fetch_add(1)) < names.size();)
                each(names[at]);
        });
    for (std::thread& thread : threads)
        thread.join();
}

#ifdef _WIN32
TEST(DecodeCorpus, DecodesEveryFileAsTheLinuxBuildDid) {
    // What the Linux build decoded, as it kept it.
    std::vector<std::string> names;
    std::vector<os::FolderEntry> entries;
    ASSERT_TRUE(os::ListFolder(Kept, "*.txt", entries))
        << "no decodes of the Linux build in " << Kept << ": run its tests first";
    for (const os::FolderEntry& entry : entries)
        names.push_back(entry.Name.substr(0, entry.Name.size() - 4));
    ASSERT_GT(names.size(), 30u);
    ASSERT_NE(std::find(names.begin(), names.end(), NotAscii + std::string(".m4a")), names.end());
    const std::string scratch = std::string(TINDOR_FIXTURE_DIR) + "d\u00E9cod\u00E9 \u266B/";
    os::CreateFolder(TINDOR_FIXTURE_DIR);
    os::CreateFolder(scratch);
    std::vector<std::string> failures;
    std::mutex guard;
    ForEachFile(names, [&](const std::string& name) {
        const std::string output = scratch + name + ".f32";
        const Decoded run = Decode(Corpus + name, output, scratch + name + ".txt");
        const std::string said = std::to_string(run.Status) + "\n" + run.Printed;
        std::string problem;
        if (said != ReadAll(Kept + name + ".txt"))
            problem = "printed\n" + said + "where Linux printed\n" + ReadAll(Kept + name + ".txt");
        else if (run.Status == 0 && ReadAll(output) != ReadAll(Kept + name + ".f32"))
            problem = "wrote other bytes";
        os::RemoveFile(output);
        if (!problem.empty()) {
            std::lock_guard<std::mutex> lock(guard);
            failures.push_back(name + ": " + problem);
        }
    });
    RemoveDirectoryW(os::detail::Wide(scratch).c_str());
    for (const std::string& failure : failures)
        ADD_FAILURE() << failure;
}
#else
// The audio files of the corpus, among them copies under a name that is not ASCII.
std::vector<std::string> AudioFiles() {
    std::vector<std::string> names;
    std::vector<os::FolderEntry> entries;
    os::ListFolder(Corpus, "*.*", entries);
    for (const os::FolderEntry& entry : entries) {
        const std::string& name = entry.Name;
        const std::string ext = name.substr(name.rfind('.') + 1);
        if (!entry.IsFolder &&
            (ext == "wav" || ext == "flac" || ext == "m4a" || ext == "aiff" || ext == "aifc"))
            names.push_back(name);
    }
    return names;
}

TEST(DecodeCorpus, KeepsTheDecodesOfEveryFileForTheWindowsBuild) {
    for (const char* copied : {"wav_s24.wav", "flac_vbs.flac", "alac24.m4a"}) {
        const std::string bytes = ReadAll(Corpus + copied);
        const std::string ext = std::string(copied).substr(std::string(copied).rfind('.'));
        ASSERT_TRUE(os::ReplaceFileSafely(Corpus + NotAscii + ext, bytes.data(), bytes.size()));
    }
    const std::vector<std::string> names = AudioFiles();
    ASSERT_GT(names.size(), 30u) << "no fixtures in " << Corpus;
    os::CreateFolder(Kept);
    std::atomic<int> decoded{0};
    ForEachFile(names, [&](const std::string& name) {
        const Decoded run = Decode(Corpus + name, Kept + name + ".f32", "");
        if (run.Status == 0) {
            decoded++;
            const std::string written =
                "written " + std::to_string(ReadAll(Kept + name + ".f32").size()) + "\n";
            EXPECT_NE(run.Printed.find(written), std::string::npos) << name << run.Printed;
        }
        const std::string said = std::to_string(run.Status) + "\n" + run.Printed;
        EXPECT_TRUE(os::ReplaceFileSafely(Kept + name + ".txt", said.data(), said.size()));
    });
    EXPECT_GT(decoded.load(), 30); // a few files are damaged on purpose
}
#endif

} // namespace
