/*
 * Writes test sound files through libsndfile and runs shell commands quietly, giving back success
 * or an exit status.
 */
#include "tests/support/sound_files.h"

#include <sys/wait.h>

#include <cstdlib>

namespace telvane::test {
namespace {

template <typename T, typename Write>
bool writeWith(const std::string& path, int format, int channels, int rate,
               const std::vector<T>& samples, Write write) {
    SF_INFO info{};
    info.format = format;
    info.channels = channels;
    info.samplerate = rate;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return false;
    // libsndfile counts frames, not samples: 6 samples on 2 channels are 3 frames.
    const sf_count_t frames = static_cast<sf_count_t>(samples.size()) / channels;
    const bool ok = write(f, samples.data(), frames) == frames;
    // sf_close stands first so that a short write cannot skip it.
    return sf_close(f) == 0 && ok;
}

}  // namespace

bool writeSoundFile(const std::string& path, int format, int channels, int rate,
                    const std::vector<int32_t>& samples) {
    return writeWith(path, format, channels, rate, samples, sf_writef_int);
}

bool writeSoundFile(const std::string& path, int format, int channels, int rate,
                    const std::vector<float>& samples) {
    return writeWith(path, format, channels, rate, samples, sf_writef_float);
}

std::string quoted(const std::string& s) {
    std::string q = "'";
    // Inside single quotes nothing can be escaped, so each quote closes the word, adds \' and
    // reopens it: a'b becomes 'a'\''b'.
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

int runQuiet(const std::string& commandLine) {
    const int status = std::system((commandLine + " >/dev/null 2>&1").c_str());
    // A shell that was ended by a signal or never started gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool haveTool(const std::string& name) { return runQuiet("command -v " + quoted(name)) == 0; }

}  // namespace telvane::test
