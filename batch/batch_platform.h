#pragma once
// The few platform services of a batch run that a test stands in for: free space and the clock.

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace telvane {

class BatchPlatform {
  public:
    virtual ~BatchPlatform() = default;
    // Bytes available to the user on the volume holding directory; nullopt when unknown.
    virtual std::optional<uint64_t> freeSpace(const std::string& directory);
    virtual std::tm localTime();

    static BatchPlatform& system();
};

}  // namespace telvane
