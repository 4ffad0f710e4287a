#pragma once
// "-" in place of a file name. An input "-" is standard input, read whole into a private
// temporary file first: the readers look at a file more than once and seek in it. An output "-"
// is written to a temporary file and sent to standard output only once it is complete, so a
// failed command writes nothing there.

#include <string>

namespace telvane::cli {

inline bool namesStandardStream(const std::string& argument) { return argument == "-"; }

// What messages call standard input.
inline constexpr const char* kStandardInputName = "standard input";

// An input argument: the named file, or standard input kept in a temporary file.
class InputFile {
  public:
    explicit InputFile(std::string argument);
    ~InputFile();  // removes the kept copy
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Keeps standard input when the argument is "-". False (the reason printed) when it cannot.
    bool ready();
    // What the readers open.
    const std::string& path() const { return path_; }
    // What messages name: the argument, or "standard input".
    std::string name() const;

  private:
    std::string argument_;
    std::string path_;
    bool spooled_ = false;
};

// An output argument: the named file, or a temporary file for standard output.
class OutputFile {
  public:
    explicit OutputFile(std::string argument);
    ~OutputFile();  // removes the temporary file
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // For "-": refuses a terminal and draws the temporary file. An exit status: kOk, else the
    // reason is printed.
    int prepare();
    // Where the writers write.
    const std::string& path() const { return path_; }
    // After a successful command: sends the finished file to standard output. An exit status.
    int deliver();

  private:
    std::string argument_;
    std::string path_;
    bool spooled_ = false;
};

}  // namespace telvane::cli
