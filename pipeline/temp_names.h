#pragma once
// The temporary names of a chain: whatever is still named when the chain ends is deleted.

#include <string>

#include "pipeline/chain_host.h"
#include "platform/file.h"

namespace telvane {

// Deletes the file and forgets its name.
inline void dropTemp(std::string& name) {
    if (!name.empty()) platform::removeOutput(name);
    name.clear();
}

// A, which carries the current data, and B, which the running stage writes.
struct TempNames {
    std::string a;
    std::string b;
    TempNames() = default;
    TempNames(const TempNames&) = delete;
    TempNames& operator=(const TempNames&) = delete;
    ~TempNames() {
        dropTemp(a);
        dropTemp(b);
    }
};

// The hourglass for as long as a chain runs.
class BusyCursor {
  public:
    explicit BusyCursor(ChainHost& host) : host_(host) { host_.setBusy(true); }
    ~BusyCursor() { host_.setBusy(false); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

  private:
    ChainHost& host_;
};

}  // namespace telvane
