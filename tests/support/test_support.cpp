/*
 * Gives the suites their shared helpers: hosts that check what a stage reports, scratch
 * directories, byte-level readers and writers, WAVE files built by hand, and runs of the
 * command-line program. ScratchDir and RefusingDirectory change state of the whole process
 * (TMPDIR, the effective user) and put it back in their destructors, so they must be nested and
 * destroyed in reverse order. The WAVE helpers build on put16, put32 and chunk, and runCli is
 * startCli followed by waitStatus.
 */
#include "tests/support/test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/little_endian.h"
#include "stage/giver_ahead.h"
#include "stage/stage_link.h"

extern char** environ;

namespace telvane::test {

namespace fs = std::filesystem;

void expectOnlyFailure(const RecordingHost& host, const char* interactive, const char* batch,
                       ErrorCounter counter) {
    // ASSERT leaves this function when the count is wrong, so rows[0] is never read from an empty
    // list. The calling test carries on.
    ASSERT_EQ(host.rows.size(), 1u);
    EXPECT_STREQ(host.rows[0].interactive, interactive);
    EXPECT_STREQ(host.rows[0].batch, batch);
    EXPECT_EQ(host.rows[0].counter, counter);
}

// Keeps the highest counts seen at any progress call, since takers and givers come and go during a
// run.
void ThreadNotingHost::progress(int percent) {
    takerThreads = std::max(takerThreads, StageLink::takersOnThreads());
    giverThreads = std::max(giverThreads, GiverAhead::giversOnThreads());
    note();
    RecordingHost::progress(percent);
}

void ThreadNotingHost::pump() {
    note();
    RecordingHost::pump();
}

void ThreadNotingHost::fail(const FailureText& f) {
    note();
    RecordingHost::fail(f);
}

bool ThreadNotingHost::askYesNo(const std::string& text) {
    note();
    return RecordingHost::askYesNo(text);
}

// Called before the base class handles each event. It collects the set of calling threads and
// counts the calls that came from a thread other than made_.
void ThreadNotingHost::note() {
    const auto here = std::this_thread::get_id();
    threads.insert(here);
    if (here != made_) ++callsElsewhere;
}

ScratchDir::ScratchDir() {
    const char* base = std::getenv("TMPDIR");
    // Whether TMPDIR was set is kept apart from its value: a variable set to an empty string makes
    // the directory go under /tmp, yet is restored as empty, not removed.
    hadTmp_ = base != nullptr;
    if (hadTmp_) oldTmp_ = base;
    std::string pattern =
        (hadTmp_ && *base ? std::string(base) : std::string("/tmp")) + "/telvane-test-XXXXXX";
    // mkdtemp writes the chosen name over the X characters, so it needs a writable buffer that
    // ends in a zero byte.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // Throws before TMPDIR is changed, because the destructor does not run for an object whose
    // constructor threw.
    if (::mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = name.data();
    ::setenv("TMPDIR", path_.c_str(), 1);
}

ScratchDir::~ScratchDir() {
    // The error code overload is used so that a failed removal cannot throw out of a destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
    if (hadTmp_)
        ::setenv("TMPDIR", oldTmp_.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

// Makes path refuse new files, even when the tests run as root. Root ignores the mode bits, so it
// has to act as another user for 0555 to count; the scratch directory is opened to 0777 so that
// this user can still get through it.
RefusingDirectory::RefusingDirectory(const ScratchDir& scratch, std::string path)
    : scratch_(scratch.path()), path_(std::move(path)), wasRoot_(::geteuid() == 0) {
    ::chmod(scratch_.c_str(), 0777);
    ::chmod(path_.c_str(), 0555);
    // The group goes first: once the effective user is no longer root, the process may not change
    // its group this way.
    if (wasRoot_ && (::setegid(65534) != 0 || ::seteuid(65534) != 0))
        throw std::runtime_error("cannot act as the user nobody");
}

RefusingDirectory::~RefusingDirectory() {
    // The reverse order of the constructor: the user comes back first, which restores the right to
    // set the group and to change the modes below.
    if (wasRoot_) {
        (void)::seteuid(0);
        (void)::setegid(0);
    }
    ::chmod(path_.c_str(), 0755);
    ::chmod(scratch_.c_str(), 0700);
}

std::vector<std::string> ScratchDir::tempFiles() const {
    std::vector<std::string> out;
    // rfind with position 0 tests for a prefix only, so a name with VOX further in does not count.
    for (const std::string& e : entries())
        if (e.rfind("VOX", 0) == 0) out.push_back(e);
    return out;
}

// Returns bare names in the order the file system gives them, which is unspecified; sort them
// before comparing with a list.
std::vector<std::string> ScratchDir::entries() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(path_)) out.push_back(e.path().filename());
    return out;
}

void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

void writeText(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
}

// A file that cannot be opened reads as empty, so an empty result does not show that the file
// exists.
Bytes readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

std::string readText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Low byte first, as RIFF files need: 0x1234 is stored as 34 12.
void put16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// No bounds check: two bytes must exist from at onwards, and four for get32.
uint16_t get16(const Bytes& b, size_t at) { return platform::loadLittle16(b.data() + at); }
uint32_t get32(const Bytes& b, size_t at) { return platform::loadLittle32(b.data() + at); }

Bytes samplesToBytes(const std::vector<int16_t>& samples) {
    Bytes b;
    for (int16_t s : samples) put16(b, static_cast<uint16_t>(s));
    return b;
}

std::vector<int16_t> bytesToSamples(const Bytes& bytes) {
    std::vector<int16_t> s;
    // A trailing odd byte is dropped: 5 bytes give 2 samples.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        s.push_back(static_cast<int16_t>(get16(bytes, i)));
    return s;
}

// The size field holds the length without the pad byte, as RIFF requires. Three bytes of content
// make a chunk of 12 bytes: 4 for the id, 4 for the size, 3 of content and 1 of padding.
Bytes chunk(const char id[4], const Bytes& content) {
    Bytes b(id, id + 4);
    put32(b, static_cast<uint32_t>(content.size()));
    b.insert(b.end(), content.begin(), content.end());
    if (content.size() & 1) b.push_back(0);
    return b;
}

Bytes makeWave(const WaveSpec& s) {
    Bytes fmt;
    put16(fmt, s.tag);
    put16(fmt, s.channels);
    put32(fmt, s.rate);
    // Bytes per frame: 2 channels of 16 bits give 4, and at a rate of 8000 the next field becomes
    // 32000.
    const uint16_t align = static_cast<uint16_t>(s.channels * (s.bits / 8));
    put32(fmt, s.rate * align);
    put16(fmt, align);
    put16(fmt, s.bits);
    put16(fmt, 0);
    // The fields so far take 18 bytes. A fmtSize of 16 cuts off the final zero field, and a larger
    // one is filled up with zeros.
    fmt.resize(s.fmtSize, 0);
    Bytes body{'W', 'A', 'V', 'E'};
    const Bytes f = chunk("fmt ", fmt);
    body.insert(body.end(), f.begin(), f.end());
    body.insert(body.end(), s.extraChunks.begin(), s.extraChunks.end());
    // Built by hand instead of with chunk, because the declared size may differ from the real one:
    // 100 bytes of data with an adjustment of -10 declare 90 while all 100 are written. The sum is
    // done in 64 bits so that a negative adjustment works.
    Bytes d{'d', 'a', 't', 'a'};
    put32(d, static_cast<uint32_t>(static_cast<int64_t>(s.data.size()) + s.dataSizeAdjust));
    d.insert(d.end(), s.data.begin(), s.data.end());
    if (s.data.size() & 1) d.push_back(0);
    body.insert(body.end(), d.begin(), d.end());
    Bytes out{'R', 'I', 'F', 'F'};
    // The body counts from WAVE onwards, so the RIFF id and this size field itself are left out of
    // the size.
    put32(out, static_cast<uint32_t>(static_cast<int64_t>(body.size()) + s.riffSizeAdjust));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

void writeSparseFile(const std::string& path, const Bytes& head, uint64_t size) {
    writeFile(path, head);
    // Extending with truncate makes the rest read as zeros, so a huge file needs hardly any disk
    // space on file systems that support holes.
    if (::truncate(path.c_str(), static_cast<off_t>(size)) != 0)
        throw std::runtime_error("cannot extend " + path);
}

void writeSparseWave(const std::string& path, WaveSpec spec, uint32_t dataBytes) {
    // With no data and no extra chunks, the header ends in the data chunk's size field, which is
    // what lets the copy to head.end() - 4 below hit it.
    spec.data.clear();
    spec.extraChunks.clear();
    Bytes head = makeWave(spec);
    Bytes riff, data;
    // With a fmtSize of 16 the header is 44 bytes, so 1000 data bytes give 1036. Both size fields
    // are overwritten, so adjustments in spec have no effect here.
    put32(riff, static_cast<uint32_t>(head.size() - 8 + dataBytes));
    put32(data, dataBytes);
    std::copy(riff.begin(), riff.end(), head.begin() + 4);
    std::copy(data.begin(), data.end(), head.end() - 4);
    writeSparseFile(path, head, uint64_t{head.size()} + dataBytes);
}

std::string testAlsaConfig() {
    // Found relative to this source file as the compiler was given its path, so the source tree
    // must still be there when the tests run.
    std::string here = __FILE__;
    here.erase(here.find_last_of('/'));
    return here + "/../devices/telvane-asound.conf";
}

pid_t startCli(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
               const std::string& outPath, const std::string& errPath) {
    const char* cli = std::getenv("TELVANE_CLI");
    if (cli == nullptr) throw std::runtime_error("TELVANE_CLI is not set");
    std::vector<std::string> argStore{cli};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // Pointers are taken only once argStore is complete; adding a string later could move the
    // others and leave these dangling.
    for (auto& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);

    // Keeps the equals sign in the name, so that HOME= does not match HOMEDIR=.
    auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=') + 1); };
    std::vector<std::string> envStore;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const bool replaced = std::any_of(extraEnv.begin(), extraEnv.end(), [&](const auto& x) {
            return nameOf(x) == nameOf(entry);
        });
        // An inherited entry that extraEnv also names is left out, since with two entries of one
        // name it would be unclear which one the child sees.
        if (!replaced) envStore.push_back(entry);
    }
    envStore.insert(envStore.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> envp;
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const int writeFlags = O_WRONLY | O_CREAT | O_TRUNC;
    posix_spawn_file_actions_addopen(&actions, 1, outPath.empty() ? "/dev/null" : outPath.c_str(),
                                     writeFlags, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.empty() ? "/dev/null" : errPath.c_str(),
                                     writeFlags, 0600);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, cli, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

int waitStatus(pid_t pid) {
    int status = 0;
    // A signal can interrupt the wait, in which case it is simply begun again.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

CliResult runCli(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv) {
    // Not a ScratchDir: that would move $TMPDIR, which the child inherits.
    char outName[] = "/tmp/telvane-cli-out-XXXXXX";
    char errName[] = "/tmp/telvane-cli-err-XXXXXX";
    ::close(::mkstemp(outName));
    ::close(::mkstemp(errName));
    const std::string outPath = outName;
    const std::string errPath = errName;
    CliResult r;
    const pid_t pid = startCli(args, extraEnv, outPath, errPath);
    if (pid > 0) {
        const int status = waitStatus(pid);
        // Follows the shell's convention for a child ended by a signal: signal 9 gives 137.
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // Read after the wait, when the child has written everything it is going to write.
    r.out = readText(outPath);
    r.err = readText(errPath);
    ::unlink(outName);
    ::unlink(errName);
    return r;
}

}  // namespace telvane::test
