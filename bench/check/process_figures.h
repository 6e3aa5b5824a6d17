#pragma once
// What the benchmarks read about their own process from /proc/self.
#include <string>
#include <sys/types.h>
#include <vector>

// Open file descriptors (entries of /proc/self/fd, not counting the one
// used to list them).
int openDescriptorCount();

// Resident memory (VmRSS of /proc/self/status) in KiB.
long residentKiB();

// Bytes the C heap holds in use, over all arenas (mallinfo2). Finer than
// resident memory: a leak can hide for a while in pages already resident.
long long heapInUse();

// How often each thread of the process was switched out: each time it went
// to sleep waiting for something (voluntary) and each time the scheduler
// took the CPU from it (nonvoluntary).
struct ThreadSwitches
{
    pid_t tid = 0;
    std::string name;
    long long voluntary = 0;
    long long nonvoluntary = 0;
    long long total() const { return voluntary + nonvoluntary; }
};

// Every thread of the process but `skip` (a measuring thread, say).
std::vector<ThreadSwitches> threadSwitches(pid_t skip = 0);
