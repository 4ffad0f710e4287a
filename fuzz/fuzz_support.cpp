/*
 * Gives the fuzz targets a private directory, simple file access and checks that stop the process.
 * The first call of Scratch::get() makes the directory and points TMPDIR at it, so it has to come
 * before any code that looks up TMPDIR. A target then writes its input there, runs the code under
 * test and ends with finish(), which looks for left-over files and empties the directory for the
 * next input.
 */
#include "fuzz/fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace telvane::fuzz {

namespace fs = std::filesystem;

// abort() does not run the exit handlers, so the scratch directory stays on disk after a broken
// invariant.
void broken(const std::string& what) {
    std::fprintf(stderr, "\n*** invariant broken: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

Scratch& Scratch::get() {
    // Never destroyed: the exit handler below still needs the path.
    static Scratch* scratch = new Scratch;
    return *scratch;
}

Scratch::Scratch() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        (base != nullptr && *base != '\0' ? std::string(base) : std::string("/tmp")) +
        "/telvane-fuzz-XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs a writable buffer that ends in a
    // null byte.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) == nullptr) broken("cannot make the scratch directory " + pattern);
    path_ = name.data();
    ::setenv("TMPDIR", path_.c_str(), 1);
    // The directory goes with the process, however libFuzzer ends a run that found nothing.
    std::atexit([] {
        // With an error code, a failed removal does not throw out of the exit handler, which would
        // terminate the process.
        std::error_code ec;
        fs::remove_all(Scratch::get().path_, ec);
    });
}

std::vector<std::string> Scratch::entries() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(path_, ec)) out.push_back(e.path().filename());
    return out;
}

std::vector<std::string> Scratch::tempFiles() const {
    std::vector<std::string> out;
    for (const std::string& e : entries())
        if (e.rfind("VOX", 0) == 0) out.push_back(e);
    return out;
}

void Scratch::clear() const {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(path_, ec)) fs::remove_all(e.path(), ec);
}

// The check must come before clear(), which would remove the evidence. On failure broken() does
// not return, so the directory is left as it was.
void Scratch::finish(const char* target) const {
    const auto left = tempFiles();
    if (!left.empty()) broken(std::string(target) + " left the temporary file " + left.front());
    clear();
}

void writeFile(const std::string& path, const uint8_t* data, size_t size) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!f) broken("cannot write " + path);
}

// A file that cannot be opened gives the same empty result as an empty file, so test for existence
// first where the difference matters.
Bytes readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

void FuzzHost::progress(int percent) {
    require(percent >= 0 && percent <= 100, "progress out of 0..100: " + std::to_string(percent));
    lastPercent = percent;
}

bool hasStageTag(const std::string& text) {
    static const char* const kTags[] = {
        "D2I:", "I2D:", "I2W:", "RSP:", "FLT:", "CTR:", "VOL:", "SIL:", "WAV:", "VOX:"};
    for (const char* tag : kTags)
        if (text.rfind(tag, 0) == 0) return true;
    return false;
}

}  // namespace telvane::fuzz
