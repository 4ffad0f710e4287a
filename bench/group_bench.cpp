// Group to indexed of a large prompt script, its phone files named in upper case (as the script
// names its prompts) and in lower case (as Ungroup names them from a lower-case file): the time
// must grow with the prompts, not with their square.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cctype>
#include <filesystem>
#include <string>

#include "platform/file.h"
#include "telephony/indexed_file.h"

namespace telvane {
namespace {

class PromptSet {
  public:
    PromptSet(int prompts, bool lowerCaseFiles) {
        std::string pattern = platform::tempDirectory() + "/telvane-group-bench-XXXXXX";
        dir_ = mkdtemp(pattern.data()) ? pattern : std::string();
        std::string script = "BEGIN SCRIPT\r\n\r\n";
        const std::string data(100, '\x11');
        for (int i = 0; i < prompts; ++i) {
            std::string name = "PROMPT" + std::to_string(i);
            script += name + "\r\nPrompt number " + std::to_string(i) + ".\r\n\r\n";
            if (lowerCaseFiles)
                for (char& c : name) c = static_cast<char>(std::tolower(c));
            write(dir_ + "/" + name + ".vox", data);
        }
        script += "END SCRIPT\r\n";
        write(dir_ + "/voice.txt", script);
        params.scriptPath = dir_ + "/voice.txt";
        params.outputDirectory = dir_;
        params.rate = 8000;
        params.capacity = static_cast<uint32_t>(prompts);
        params.phoneExtensions = "vox";
        params.indexedExtension = "vap";
    }
    ~PromptSet() {
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    GroupParams params;

  private:
    static void write(const std::string& path, const std::string& bytes) {
        platform::File f = platform::File::create(path);
        f.writeAll(bytes.data(), bytes.size());
        f.close();
    }
    std::string dir_;
};

void groupPrompts(benchmark::State& state) {
    PromptSet set(static_cast<int>(state.range(0)), state.range(1) != 0);
    for (auto _ : state) {
        const GroupResult r = GroupToIndexed(set.params);
        if (!r.ok) state.SkipWithError(r.message.c_str());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(groupPrompts)
    ->ArgNames({"prompts", "lower"})
    ->Args({1000, 0})
    ->Args({1000, 1})
    ->Args({4000, 0})
    ->Args({4000, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace telvane
