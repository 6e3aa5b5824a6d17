/*
 * Reads this process's CPU time, start time, resident memory and open descriptor count from /proc
 * for a scrape. readProcessFigures parses /proc/self/stat for tick counts, asks bootTimeSeconds
 * for the boot time in /proc/stat to turn the start tick into Unix seconds, reads resident pages
 * from /proc/self/statm, and counts /proc/self/fd. A figure whose file or system constant is not
 * available is left empty.
 */
#include "metrics/process_figures.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

// The boot time in Unix seconds: /proc/self/stat counts the start from it.
std::optional<double> bootTimeSeconds()
{
    std::ifstream stat("/proc/stat");
    std::string key;
    while (stat >> key) {
        if (key == "btime") {
            double seconds = 0;
            if (stat >> seconds)
                return seconds;
            return std::nullopt;
        }
        // Drops the rest of a line that is not btime, so only a line's first word is compared as a
        // key.
        stat.ignore(4096, '\n');
    }
    return std::nullopt;
}

std::optional<std::uint64_t> openFdCount()
{
    std::error_code error;
    std::filesystem::directory_iterator entries("/proc/self/fd", error);
    if (error)
        return std::nullopt;
    std::uint64_t count = 0;
    for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        if (error)
            return std::nullopt;
        ++count;
    }
    // The directory's own descriptor, open while it was read.
    return count > 0 ? count - 1 : 0;
}

} // namespace

ProcessFigures readProcessFigures()
{
    ProcessFigures figures;
    const long ticks = ::sysconf(_SC_CLK_TCK);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    std::ifstream statFile("/proc/self/stat");
    std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
    // The command name may hold spaces and parentheses: the fields that
    // follow start after its last ')'.
    if (const std::size_t close = stat.rfind(')'); close != std::string::npos && ticks > 0) {
        // Skips the ')' and the blank after it, so the first word read is field 3.
        std::istringstream fields(stat.substr(close + 2));
        std::string field;
        unsigned long long utime = 0;
        unsigned long long stime = 0;
        unsigned long long start = 0;
        // Fields from 3 (state) on; utime is 14, stime 15, starttime 22.
        for (int number = 3; fields >> field; ++number) {
            if (number == 14)
                utime = std::strtoull(field.c_str(), nullptr, 10);
            else if (number == 15)
                stime = std::strtoull(field.c_str(), nullptr, 10);
            else if (number == 22) {
                start = std::strtoull(field.c_str(), nullptr, 10);
                break;
            }
        }
        // With utime 250 and stime 50 at 100 ticks a second, this gives 3.0 seconds.
        figures.cpuSeconds = static_cast<double>(utime + stime) / static_cast<double>(ticks);
        if (const std::optional<double> boot = bootTimeSeconds())
            figures.startTimeSeconds = *boot + static_cast<double>(start) / static_cast<double>(ticks);
    }
    std::ifstream statm("/proc/self/statm");
    unsigned long long size = 0;
    unsigned long long resident = 0;
    if (statm >> size >> resident && pageSize > 0)
        figures.residentBytes = resident * static_cast<unsigned long long>(pageSize);
    figures.openFds = openFdCount();
    return figures;
}
