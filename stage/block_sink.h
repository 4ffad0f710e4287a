#pragma once
// Where a stage's output goes when the next stage takes it through memory instead of a file.

#include <cstddef>
#include <cstdint>

#include "stage/stage_host.h"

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

// A first stage giving its output to the next through memory as it goes.
class BlockGiver {
  public:
    virtual ~BlockGiver() = default;
    // The bytes run gives; an estimate when lengthKnown is false.
    virtual uint32_t length() const = 0;
    // False for a source that may hold more or fewer than it says: the count is known only once
    // run ends.
    virtual bool lengthKnown() const { return true; }
    // Every block given, with the progress of the source read. On its own failure next abandons
    // its output and the giver's text is reported; a write next refused it has reported.
    virtual bool run(BlockSink& next) = 0;
    // Where the giver reports from now on (its host, or what carries its calls to it).
    virtual void reportTo(StageHost& host) = 0;
};

}  // namespace telvane
