/*
 * Reads figures about the running process from procfs and from the C library's allocator. A shared
 * helper scans a /proc status file line by line for a key prefix and parses the number after it;
 * residentKiB and threadSwitches both use it. When a proc entry cannot be opened, the results are
 * -1 or an empty list, so callers must check for that.
 */
#include "process_figures.h"

#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <malloc.h>

namespace {
// The number after `key` in a /proc status file, or -1.
long long statusField(const std::string &path, const std::string &key)
{
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        // std::atoll skips the spaces after the key and stops at the unit, so "VmRSS:    1234 kB"
        // gives 1234; a missing file or key ends the loop and gives -1.
        if (line.compare(0, key.size(), key) == 0)
            return std::atoll(line.c_str() + key.size());
    }
    return -1;
}
} // namespace

int openDescriptorCount()
{
    DIR *dir = ::opendir("/proc/self/fd");
    if (!dir)
        return -1;
    // The open directory stream holds a descriptor of its own, which appears in the listing;
    // skipping its number counts only the caller's descriptors.
    const std::string own = std::to_string(::dirfd(dir));
    int count = 0;
    while (const dirent *entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != ".." && name != own)
            ++count;
    }
    ::closedir(dir);
    return count;
}

long residentKiB()
{
    return static_cast<long>(statusField("/proc/self/status", "VmRSS:"));
}

long long heapInUse()
{
    // uordblks counts arena bytes in use and hblkhd the bytes in mmapped blocks; the size_t fields
    // of mallinfo2 do not wrap past 2 GiB.
    const struct mallinfo2 info = ::mallinfo2();
    return static_cast<long long>(info.uordblks + info.hblkhd);
}

std::vector<ThreadSwitches> threadSwitches(pid_t skip)
{
    std::vector<ThreadSwitches> threads;
    DIR *dir = ::opendir("/proc/self/task");
    if (!dir)
        return threads;
    while (const dirent *entry = ::readdir(dir)) {
        // "." and ".." parse to 0, so the test below drops them along with the skipped thread.
        const pid_t tid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (tid <= 0 || tid == skip)
            continue;
        const std::string base = std::string("/proc/self/task/") + entry->d_name;
        ThreadSwitches thread;
        thread.tid = tid;
        std::ifstream comm(base + "/comm");
        std::getline(comm, thread.name);
        thread.voluntary = statusField(base + "/status", "voluntary_ctxt_switches:");
        thread.nonvoluntary = statusField(base + "/status", "nonvoluntary_ctxt_switches:");
        // A thread that exits between the listing and the reads gives -1 and is left out.
        if (thread.voluntary >= 0 && thread.nonvoluntary >= 0)
            threads.push_back(thread);
    }
    ::closedir(dir);
    return threads;
}
