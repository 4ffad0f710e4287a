#pragma once
// Test hook for the platform layer: make the n-th call of an operation fail or come back short.
// Production code never arms it; every file and memory operation asks it first. Calls are
// counted only once a test has reset or armed it, so the run's threads share no counter.

namespace telvane::platform {

// Exchange stands for a file system that has no exchange of two names (ReplacingOutput's
// commit): it refuses with EINVAL, as such a file system does.
enum class FaultOp { Allocate, Open, Create, Read, Write, Exchange, Count };

class FaultInjector {
  public:
    // The n-th call (1-based, counted from the last reset or the first arm) of op fails. With
    // shortResult a read or write transfers half the bytes instead of failing outright.
    static void arm(FaultOp op, long n, bool shortResult = false);
    static void reset();
    static long calls(FaultOp op);

    enum class Outcome { Proceed, Fail, Short };
    static Outcome check(FaultOp op);
};

}  // namespace telvane::platform
