#pragma once
// Sound files of the formats beyond the Parts, made in the test with libsndfile (and with
// ffmpeg where libsndfile writes no such file), and the peers that read our outputs.

#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

namespace telvane::test {

// format is an SF_FORMAT_ value; samples are interleaved frames. Integer samples are on
// libsndfile's 32-bit scale (a 16-bit value v is v << 16). True when the file was written.
bool writeSoundFile(const std::string& path, int format, int channels, int rate,
                    const std::vector<int32_t>& samples);
bool writeSoundFile(const std::string& path, int format, int channels, int rate,
                    const std::vector<float>& samples);

// Whether a program is found on PATH.
bool haveTool(const std::string& name);
// Runs a shell command line, its output discarded; its exit status.
int runQuiet(const std::string& commandLine);
// A shell word.
std::string quoted(const std::string& s);

}  // namespace telvane::test
