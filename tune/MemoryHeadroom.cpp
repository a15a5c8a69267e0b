/*
 * Works out how many more bytes the process may take: the smallest of the machine's available
 * memory and what each control group limit leaves. The group's folder comes from joining two
 * files, one naming the process's group, the other telling where the cgroup2 hierarchy is mounted.
 * From that folder the search climbs to the mount point, and a smaller figure replaces both the
 * bytes and the text naming what set them. A figure that can't be read is left out.
 */
#include "tune/MemoryHeadroom.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace zentrik::tune {

namespace {

// Takes the text only when the number uses all of it, so "max", an empty line or "12 kB" gives
// none.
std::optional<std::uint64_t> Number(const std::string& text)
{
    std::uint64_t value = 0;
    std::size_t used = 0;
    try {
        value = std::stoull(text, &used);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return used == text.size() ? std::optional(value) : std::nullopt;
}

std::string FirstLine(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

std::optional<std::uint64_t> AvailableBytes(const std::string& meminfo)
{
    std::ifstream in(meminfo);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name, unit;
        std::uint64_t kilobytes = 0;
        // "MemAvailable: 2048 kB" gives 2097152 bytes; a line without a unit fails to parse and is
        // passed over.
        if (fields >> name >> kilobytes >> unit && name == "MemAvailable:" && unit == "kB") {
            return kilobytes * 1024;
        }
    }
    return std::nullopt;
}

// The process's group in the cgroup v2 hierarchy ("0::/user.slice/..."),
// as a folder under the hierarchy's mount point; empty when there is none.
std::filesystem::path OwnGroupFolder(const MemoryFiles& files, std::filesystem::path& mountPoint)
{
    std::string group;
    {
        std::ifstream in(files.ownGroup);
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("0::", 0) == 0) {
                group = line.substr(3);
            }
        }
    }
    if (group.empty()) {
        return {};
    }
    // mountinfo: ID PARENT MAJOR:MINOR ROOT MOUNTPOINT OPTIONS... - TYPE SOURCE ...
    std::ifstream in(files.mounts);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::vector<std::string> field;
        for (std::string each; fields >> each;) {
            field.push_back(each);
        }
        // The number of optional fields before the dash varies, so the type is found from the
        // dash, not by a fixed index.
        std::size_t dash = 0;
        while (dash < field.size() && field[dash] != "-") {
            ++dash;
        }
        if (field.size() < 5 || dash + 1 >= field.size() || field[dash + 1] != "cgroup2") {
            continue;
        }
        // A mount of part of the hierarchy (a container's) shows the group
        // below its root.
        const std::string& root = field[3];
        std::string below = group;
        if (root != "/") {
            if (group.rfind(root, 0) != 0) {
                continue;
            }
            // With root "/box" and group "/box/app" this leaves "/app".
            below = group.substr(root.size());
        }
        mountPoint = field[4];
        // Joining an absolute path would replace the mount point, so the leading slash goes first.
        const std::filesystem::path relative = std::filesystem::path(below).relative_path();
        return relative.empty() ? mountPoint : mountPoint / relative;
    }
    return {};
}

// "/user.slice/app.scope", as /proc/self/cgroup names it.
std::string GroupName(const std::filesystem::path& folder, const std::filesystem::path& mountPoint)
{
    // At the mount point itself the relative path is ".", which is dropped so that the name is
    // "/".
    const std::filesystem::path below = folder.lexically_relative(mountPoint);
    return (std::filesystem::path("/") / (below == "." ? std::filesystem::path() : below))
        .generic_string();
}

}  // namespace

std::optional<MemoryHeadroom> ReadMemoryHeadroom(const MemoryFiles& files)
{
    std::optional<MemoryHeadroom> headroom;
    if (const auto available = AvailableBytes(files.meminfo)) {
        headroom = MemoryHeadroom{*available, "the available memory"};
    }
    std::filesystem::path mountPoint;
    std::filesystem::path folder = OwnGroupFolder(files, mountPoint);
    // Each group's limit counts what its whole subtree holds, so every group
    // from the process's own up to the root may be the one that binds.
    for (; !folder.empty(); folder = folder.parent_path()) {
        const auto current = Number(FirstLine(folder / "memory.current"));
        for (const char* limit : {"memory.max", "memory.high"}) {
            const auto cap = Number(FirstLine(folder / limit));  // "max": none
            if (!cap || !current) {
                continue;
            }
            // Usage can stand above a limit such as memory.high, and the unsigned difference would
            // then wrap to a huge figure.
            const std::uint64_t left = *cap > *current ? *cap - *current : 0;
            if (!headroom || left < headroom->bytes) {
                headroom = MemoryHeadroom{left, std::string("the ") + limit + " of control group " +
                                                    GroupName(folder, mountPoint)};
            }
        }
        // The parent of "/" is "/" again, so without the second test a climb that reached it would
        // never end.
        if (folder == mountPoint || folder == folder.root_path()) {
            break;
        }
    }
    return headroom;
}

std::string MemoryText(std::uint64_t bytes)
{
    const char* units[] = {"bytes", "KB", "MB", "GB", "TB"};
    double value = double(bytes);
    int unit = 0;
    // Steps are of 1000, not 1024: 134217728 bytes show as "134.2 MB".
    while (value >= 1000 && unit < 4) {
        value /= 1000;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", value, units[unit]);
    return text;
}

}  // namespace zentrik::tune
