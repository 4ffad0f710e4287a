#pragma once
// How many threads one run (a conversion, an effect, one file of a batch) may keep busy at once,
// its own included, and the leases by which its stages side by side and the workers within a
// stage share them, so that together they never ask for more than the machine has.

namespace telvane {

// The machine's cores, or TELVANE_THREADS when it is set; 1 while a batch converts several files
// side by side (each file keeps its one thread); at least 1.
unsigned runThreads();

// Threads not leased now beside the runs' own: the most a lease would get.
unsigned spareThreads();

// While it lives, every run keeps to `threads` threads (a batch with several workers gives 1).
class RunThreadLimit {
  public:
    explicit RunThreadLimit(unsigned threads);
    ~RunThreadLimit();
    RunThreadLimit(const RunThreadLimit&) = delete;
    RunThreadLimit& operator=(const RunThreadLimit&) = delete;

  private:
    unsigned previous_;
};

// Threads taken beside the run's own: at most `wanted`, as many as are not leased already; given
// back when the lease ends. A lease of none means: do the work on the calling thread.
class ThreadLease {
  public:
    explicit ThreadLease(unsigned wanted);
    ~ThreadLease();
    ThreadLease(const ThreadLease&) = delete;
    ThreadLease& operator=(const ThreadLease&) = delete;
    unsigned count() const { return count_; }

  private:
    unsigned count_;
};

}  // namespace telvane
