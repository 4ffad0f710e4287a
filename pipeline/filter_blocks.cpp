/*
 * Turns a growing run of input samples into overlapping block windows, convolves each one and
 * passes the kept output on in the order given. room and filter fill the batch numbered filling_,
 * and submit releases it by raising submitted_. Workers claim batches by counting up taken_, and
 * handOnOldest waits for the oldest one's done flag before writing it out. The batches form a ring
 * indexed by sequence number, and allocate must succeed before any samples are given.
 */
#include "pipeline/filter_blocks.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <system_error>

#include "platform/little_endian.h"
#include "platform/vector_units.h"

namespace telvane {
namespace {

constexpr size_t kBlockBytes = 2 * kFftPoints;
// A batch holds the block before its first, the new samples of its blocks and room for one block
// read whole; alone, the blocks are handed on one by one and the window moves back to the start
// now and then.
constexpr size_t kInputAlone = kBlockBytes + 16 * kFftPoints;
// 2048 bytes carried over, 64 steps of 1024 new bytes and 2048 spare: 69632 bytes.
constexpr size_t kInputBeside = 2 * kBlockBytes + FilterBlocks::kBlocksPerBatch * kFftPoints;
constexpr size_t kOutputAlone = kBlockBytes;
constexpr size_t kOutputBeside = FilterBlocks::kBlocksPerBatch * kFftPoints + kBlockBytes;

// Both return how many they did; the scalar loops do the rest.
__attribute__((target("avx2"))) size_t loadSamplesVector(int32_t* block, const uint8_t* bytes,
                                                         size_t count) {
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 2 * i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(block + i), _mm256_cvtepi16_epi32(x));
    }
    return i;
}

// The clamp's upper end is the packing's own saturation.
__attribute__((target("avx2"))) size_t storeFilteredVector(uint8_t* out, const int32_t* words,
                                                           size_t count) {
    // Packing saturates at -32768 below, so the lower limit needs this explicit maximum.
    const __m256i low = _mm256_set1_epi32(-32767);
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m256i a = _mm256_max_epi32(
            _mm256_srai_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + i)), 9),
            low);
        const __m256i b = _mm256_max_epi32(
            _mm256_srai_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + i + 8)),
                              9),
            low);
        // The packing works within 128-bit halves: put the quarters back in order.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * i), packed);
    }
    return i;
}

void loadSamples(int32_t* block, const uint8_t* bytes, size_t count) {
    const size_t done = platform::vectorUnitsEnabled() ? loadSamplesVector(block, bytes, count) : 0;
    for (size_t i = done; i < count; ++i) block[i] = platform::loadSample(bytes + 2 * i);
}

// Removes the transform's factor 512; -32768 never comes out.
void storeFiltered(uint8_t* out, const int32_t* words, size_t count) {
    // For 700 words the vector loop does 43 rounds of 16, 688 words, and the scalar loop the last
    // 12. Both shift arithmetically, so -513 becomes -2 and not -1.
    const size_t done = platform::vectorUnitsEnabled() ? storeFilteredVector(out, words, count) : 0;
    for (size_t i = done; i < count; ++i) {
        platform::storeSample(out + 2 * i, std::clamp(words[i] >> 9, -32767, 32767));
    }
}

}  // namespace

FilterBlocks::FilterBlocks(StageHost& host, BlockSink& next, const FftWorkArea& work,
                           unsigned workers)
    : host_(host), next_(next), work_(work), wanted_(workers) {}

FilterBlocks::~FilterBlocks() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the mutex, so that a worker between testing its condition and going to sleep
        // cannot miss the wake-up.
        quit_ = true;
    }
    queued_.notify_all();
    for (std::thread& t : threads_) t.join();
}

bool FilterBlocks::allocate() {
    const bool beside = wanted_ > 0;
    // Enough that the workers never wait for the calling thread to fill the next.
    batches_ = std::vector<Batch>(beside ? size_t{wanted_} + 2 : 1);
    for (Batch& b : batches_) {
        const size_t input = beside ? kInputBeside : kInputAlone;
        const size_t output = beside ? kOutputBeside : kOutputAlone;
        if (!b.bytes.allocate(input + output)) return false;
        b.capacity = input;
        b.outCapacity = output;
        b.blocks.reserve(beside ? kBlocksPerBatch : 1);
    }
    // Threads start last because they index batches_ without the lock, so its size must be final.
    // If none starts, threads_ stays empty and the calling thread does the work in the first
    // batch.
    for (unsigned i = 0; i < wanted_; ++i) {
        try {
            threads_.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            break;  // the ones started do the work
        }
    }
    return true;
}

bool FilterBlocks::stop(StageFault fault) {
    fault_ = fault;
    return false;
}

void FilterBlocks::convolve(Batch& b, int32_t* block) const {
    for (const Kept& k : b.blocks) {
        // The samples are loaded afresh for each block, since windows overlap and the transform
        // overwrites its block. With end at 3072 the window starts at byte 1024; end must be at
        // least 2048.
        loadSamples(block, b.bytes.data() + k.end - kBlockBytes, kFftPoints);
        FftConvolve(block, work_);
        storeFiltered(b.bytes.data() + b.capacity + k.out, block + k.from, k.count);
    }
}

bool FilterBlocks::handOn(Batch& b) {
    for (const Kept& k : b.blocks) {
        if (!next_.write(b.bytes.data() + b.capacity + k.out, 2 * k.count))
            return stop(StageFault::Write);
        if (k.turn.percent >= 0) host_.progress(k.turn.percent);
        if (k.turn.then == BlockTurn::Then::Pump) host_.pump();
        if (k.turn.then == BlockTurn::Then::NextBlock && !host_.nextBlock())
            return stop(StageFault::Read);
    }
    b.blocks.clear();
    b.outUsed = 0;
    return true;
}

void FilterBlocks::submit() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // One past the highest sequence released: submitting batch 3 makes this 4. The batch's
        // contents were written before the lock, so the worker that claims it sees them.
        submitted_ = filling_ + 1;
    }
    open_ = false;
    queued_.notify_one();
}

bool FilterBlocks::handOnOldest() {
    Batch& b = batch(oldest_);
    // A batch still being filled would never become done, so it has to be submitted before the
    // wait.
    if (open_ && oldest_ == filling_) submit();
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // Workers may finish out of order. If batch 5 is done before batch 4, its flag simply
        // stays set until its turn.
        finished_.wait(lock, [&b] { return b.done; });
    }
    ++oldest_;
    return handOn(b);
}

// A new batch begins with the last block's samples, the window the next block looks back into.
bool FilterBlocks::startBatch() {
    Batch* last = started_ ? &batch(filling_) : nullptr;
    const size_t carry = last != nullptr ? std::min(last->used, kBlockBytes) : 0;
    if (threads_.empty()) {
        Batch& b = batches_.front();
        // Blocks here were handed on already, so only the last window is still needed. The ranges
        // can overlap, hence memmove.
        std::memmove(b.bytes.data(), b.bytes.data() + b.used - carry, carry);
        b.used = carry;
        open_ = started_ = true;
        return true;
    }
    if (open_) submit();
    const uint64_t next = started_ ? filling_ + 1 : 0;
    // With 5 batches, sequence 5 reuses the slot of sequence 0, which must therefore be handed on
    // first.
    while (next - oldest_ >= batches_.size()) {
        if (!handOnOldest()) return false;
    }
    Batch& b = batch(next);
    b.blocks.clear();
    b.outUsed = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A flag left from the slot's previous use would let handOnOldest write output not yet
        // convolved.
        b.done = false;
    }
    // A worker may be busy with the last batch, but it only reads the input bytes and writes from
    // capacity on. handOn leaves used and the input alone, so this also works after the batch was
    // handed on.
    if (last != nullptr)
        std::memcpy(b.bytes.data(), last->bytes.data() + last->used - carry, carry);
    b.used = carry;
    filling_ = next;
    open_ = started_ = true;
    return true;
}

uint8_t* FilterBlocks::room(size_t bytes) {
    if (fault_) return nullptr;
    if (!open_ || batch(filling_).used + bytes > batch(filling_).capacity) {
        if (!startBatch()) return nullptr;
    }
    Batch& b = batch(filling_);
    uint8_t* at = b.bytes.data() + b.used;
    // Counted before the caller has filled it: the bytes must be in place by the next call of room
    // or filter, which may copy or convolve them.
    b.used += bytes;
    return at;
}

bool FilterBlocks::filter(size_t from, size_t count, BlockTurn turn) {
    if (fault_) return false;
    // A block may follow without new samples; the carried window then supplies all of its input.
    if (!open_ && !startBatch()) return false;
    Batch& b = batch(filling_);
    b.blocks.push_back({b.used, from, count, b.outUsed, turn});
    b.outUsed += 2 * count;
    if (threads_.empty()) {
        convolve(b, block_);
        return handOn(b);
    }
    // The next block's output, whatever it keeps, must fit.
    if (b.blocks.size() == kBlocksPerBatch || b.outUsed + kBlockBytes > b.outCapacity) submit();
    return true;
}

bool FilterBlocks::finish() {
    if (fault_) return false;
    if (threads_.empty()) return true;
    if (open_) submit();
    while (oldest_ < submitted_) {
        if (!handOnOldest()) return false;
    }
    return true;
}

void FilterBlocks::work() {
    alignas(32) int32_t block[kFftPoints];
    for (;;) {
        uint64_t sequence;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            queued_.wait(lock, [this] { return quit_ || taken_ < submitted_; });
            if (quit_) return;
            // Claimed under the lock so that each batch goes to one worker; the convolution then
            // runs unlocked, beside the others.
            sequence = taken_++;
        }
        Batch& b = batch(sequence);
        convolve(b, block);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            b.done = true;
        }
        finished_.notify_one();
    }
}

}  // namespace telvane
