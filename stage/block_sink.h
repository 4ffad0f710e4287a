#pragma once
// Where a stage's output goes when the next stage takes it through memory instead of a file.

#include <cstddef>
#include <cstdint>

namespace telvane {

class BlockSink {
  public:
    virtual ~BlockSink() = default;
    // The next bytes of the output, in order. False once the taker failed: it has removed its
    // own output and reported its own text.
    virtual bool write(const uint8_t* bytes, size_t count) = 0;
    // The giver failed and reported: the taker removes its output without a word.
    virtual void abandon() = 0;
};

}  // namespace telvane
