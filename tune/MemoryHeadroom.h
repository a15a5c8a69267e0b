#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zentrik::tune {

// How much more memory this process may take without the machine swapping
// or its control group reclaiming: the machine's available memory
// (MemAvailable), or less where the process's cgroup v2 group, or a group
// above it, caps it (memory.max, memory.high) nearer to what it holds
// (memory.current).
struct MemoryHeadroom {
    std::uint64_t bytes = 0;
    // What sets it, for messages: "the available memory", or "the memory.max
    // of control group /user.slice".
    std::string limitedBy;
};

// Where the figures are read; other files only for tests.
struct MemoryFiles {
    std::string meminfo = "/proc/meminfo";
    std::string ownGroup = "/proc/self/cgroup";
    std::string mounts = "/proc/self/mountinfo";
};

// Nullopt when neither the available memory nor a group's limit can be read
// (not Linux, or /proc not mounted): nothing is known to limit the process.
std::optional<MemoryHeadroom> ReadMemoryHeadroom(const MemoryFiles& files = {});

// `bytes` for a person: "57.6 KB", "5.8 GB".
std::string MemoryText(std::uint64_t bytes);

}  // namespace zentrik::tune
