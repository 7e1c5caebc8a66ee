/*
 * Measures the CPU used by a process tree from /proc and prints one summary line per benchmark
 * figure. AllProcesses reads each numeric /proc entry's stat into a map from pid to parent and
 * user+system seconds. TreeIn collects the descendants of a root from that map. TreeCpuSeconds
 * sums each member's thread CPU, preferring schedstat nanoseconds and otherwise the tick figure.
 */
#include "OutsideFigures.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

struct ProcessTimes {
    int parent;
    double cpuSeconds;
};

std::map<int, ProcessTimes> AllProcesses()
{
    std::map<int, ProcessTimes> all;
    const double tick = double(sysconf(_SC_CLK_TCK));
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line) || line.rfind(')') == std::string::npos)
            continue;
        // The command name in parentheses may hold spaces or ')', so the last ')' is used, and +2
        // skips ") ". That leaves fields[1] as the parent pid and fields[11] and fields[12] as
        // utime and stime, stat fields 14 and 15.
        std::istringstream rest(line.substr(line.rfind(')') + 2));
        std::vector<std::string> fields{std::istream_iterator<std::string>(rest), {}};
        if (fields.size() < 13)
            continue;
        all[std::stoi(name)] = {std::stoi(fields[1]), (std::stod(fields[11]) + std::stod(fields[12])) / tick};
    }
    return all;
}

// The CPU time of a process's living threads in nanoseconds, where the
// system counts it (schedstat), or its clock ticks: an idle window uses a few
// tenths of a percent, a few ticks in ten seconds.
double LiveThreadsCpuSeconds(int pid, double ticksSeconds)
{
    std::error_code error;
    double total = 0;
    for (const auto& task : fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "task", error)) {
        std::ifstream schedstat(task.path() / "schedstat");
        double nanoseconds = 0;
        // A single unreadable thread makes the whole process fall back to its tick figure instead
        // of a partial sum.
        if (!(schedstat >> nanoseconds))
            return ticksSeconds;
        total += nanoseconds / 1e9;
    }
    return error ? ticksSeconds : total;
}

std::vector<int> TreeIn(int root, const std::map<int, ProcessTimes>& all)
{
    std::vector<int> tree{root};
    // The bound is re-read as pids are appended, so each child found is scanned in turn and
    // grandchildren are reached too.
    for (std::size_t i = 0; i < tree.size(); ++i)
        for (const auto& [pid, times] : all)
            if (times.parent == tree[i])
                tree.push_back(pid);
    return tree;
}

}  // namespace

double TreeCpuSeconds(int root)
{
    const auto all = AllProcesses();
    double total = 0;
    for (int pid : TreeIn(root, all))
        if (auto it = all.find(pid); it != all.end())
            total += LiveThreadsCpuSeconds(pid, it->second.cpuSeconds);
    return total;
}

std::vector<int> ProcessTree(int root)
{
    return TreeIn(root, AllProcesses());
}

void Report(const char* name, std::vector<double> values, const char* unit, int tried)
{
    if (values.empty()) {
        std::printf("%-48s no measurement in %d runs\n", name, tried);
        return;
    }
    // With an even count the median is the upper middle value: of four values, index 2, the third
    // smallest.
    std::sort(values.begin(), values.end());
    std::printf("%-48s median %8.2f %s  (min %.2f, max %.2f; %zu of %d runs)\n", name, values[values.size() / 2], unit,
                values.front(), values.back(), values.size(), tried);
    std::fflush(stdout);
}
