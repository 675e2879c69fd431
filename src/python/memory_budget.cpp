// The memory check behind every large allocation: the system's, the rlimits' and the cgroup's headroom.
#include "python/memory_budget.hpp"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "python/errors.hpp"

namespace vendrel::python {
namespace {

// From this size on a request is also checked against the system's available memory and the cgroup's
// headroom. Below it, reading them (about ten files) would cost the smallest calls a hundred times their
// work, and neither makes an allocation of a few megabytes fail: the system reclaims, or its OOM
// killer acts, whatever was checked. The address-space and data limits, which do make it fail, are
// checked for every request: two system calls when none is set.
constexpr std::uint64_t kSystemCheckFrom = std::uint64_t{8} << 20;

// Cgroup files hold "max" (v2) or a huge page-aligned number (v1) when no limit is set.
constexpr std::uint64_t kUnlimitedCgroup = std::uint64_t{1} << 62;

thread_local std::optional<ByteCount> t_requested;

std::optional<std::uint64_t> read_number(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) return std::nullopt;
    unsigned long long value = 0;
    const bool read = std::fscanf(file, "%llu", &value) == 1;
    std::fclose(file);
    if (!read) return std::nullopt;
    return static_cast<std::uint64_t>(value);
}

// The value of the line "{key} {number}" (or "{key}: {number} kB" in meminfo) of a keyed file.
std::optional<std::uint64_t> read_keyed(const std::string& path, std::string_view key) {
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) return std::nullopt;
    std::optional<std::uint64_t> found;
    char line[512];
    while (std::fgets(line, sizeof line, file) != nullptr) {
        const std::string_view text(line);
        if (!text.starts_with(key) || text.size() <= key.size()) continue;
        const char next = text[key.size()];
        if (next != ' ' && next != ':' && next != '\t') continue;
        unsigned long long value = 0;
        if (std::sscanf(line + key.size() + 1, " %llu", &value) == 1) found = static_cast<std::uint64_t>(value);
        break;
    }
    std::fclose(file);
    return found;
}

std::optional<std::uint64_t> system_available() {
    if (auto kib = read_keyed("/proc/meminfo", "MemAvailable")) return *kib * 1024;
    const long pages = sysconf(_SC_AVPHYS_PAGES);
    const long page_size = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0) return std::nullopt;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
}

// Headroom under a resource limit, given the process's current use of it.
std::optional<std::uint64_t> rlimit_headroom(int resource, std::optional<std::uint64_t> used) {
    rlimit limit{};
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || !used) return std::nullopt;
    const auto cap = static_cast<std::uint64_t>(limit.rlim_cur);
    return cap > *used ? cap - *used : 0;
}

struct ProcessSizes {
    std::optional<std::uint64_t> virtual_bytes;
    std::optional<std::uint64_t> data_bytes;
};

// /proc/self/statm: size resident shared text lib data dirty, in pages.
ProcessSizes process_sizes() {
    ProcessSizes sizes;
    std::FILE* file = std::fopen("/proc/self/statm", "r");
    if (file == nullptr) return sizes;
    unsigned long long size = 0, resident = 0, shared = 0, text = 0, lib = 0, data = 0;
    const int read = std::fscanf(file, "%llu %llu %llu %llu %llu %llu", &size, &resident, &shared, &text, &lib, &data);
    std::fclose(file);
    const long page_size = sysconf(_SC_PAGESIZE);
    if (read != 6 || page_size <= 0) return sizes;
    sizes.virtual_bytes = static_cast<std::uint64_t>(size) * static_cast<std::uint64_t>(page_size);
    sizes.data_bytes = static_cast<std::uint64_t>(data) * static_cast<std::uint64_t>(page_size);
    return sizes;
}

// Whether the comma-separated `list` holds `item`.
bool lists_item(std::string_view list, std::string_view item) {
    while (!list.empty()) {
        const auto comma = list.find(',');
        if (list.substr(0, comma) == item) return true;
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return false;
}

struct CgroupMount {
    std::string point;  // where the hierarchy is mounted
    std::string root;   // the path inside the hierarchy that the mount shows
    bool unified;       // cgroup2 rather than the v1 memory controller
};

std::vector<CgroupMount> cgroup_memory_mounts() {
    std::vector<CgroupMount> mounts;
    std::FILE* file = std::fopen("/proc/self/mountinfo", "r");
    if (file == nullptr) return mounts;
    char line[4096];
    while (std::fgets(line, sizeof line, file) != nullptr) {
        // "id parent major:minor root point options [optional fields] - fstype source superoptions"
        char root[1024], point[1024];
        if (std::sscanf(line, "%*s %*s %*s %1023s %1023s", root, point) != 2) continue;
        const char* separator = std::strstr(line, " - ");
        if (separator == nullptr) continue;
        char fstype[64], source[256], options[1024];
        if (std::sscanf(separator + 3, "%63s %255s %1023s", fstype, source, options) != 3) continue;
        const std::string_view type(fstype);
        if (type == "cgroup2") {
            mounts.push_back({point, root, true});
        } else if (type == "cgroup") {
            if (lists_item(options, "memory")) mounts.push_back({point, root, false});
        }
    }
    std::fclose(file);
    return mounts;
}

// The process's cgroup path in the v2 hierarchy ("0::/path") or in the v1 memory hierarchy.
std::optional<std::string> cgroup_path(bool unified) {
    std::FILE* file = std::fopen("/proc/self/cgroup", "r");
    if (file == nullptr) return std::nullopt;
    std::optional<std::string> path;
    char line[4096];
    while (std::fgets(line, sizeof line, file) != nullptr) {
        std::string_view text(line);
        if (text.ends_with('\n')) text.remove_suffix(1);
        const auto first = text.find(':');
        const auto second = first == std::string_view::npos ? first : text.find(':', first + 1);
        if (second == std::string_view::npos) continue;
        const std::string_view controllers = text.substr(first + 1, second - first - 1);
        const bool matches = unified ? text.substr(0, first) == "0" && controllers.empty()
                                     : lists_item(controllers, "memory");
        if (matches) {
            path = std::string(text.substr(second + 1));
            break;
        }
    }
    std::fclose(file);
    return path;
}

// Limit minus usage of one cgroup directory; page cache that can be dropped counts as free.
std::optional<std::uint64_t> cgroup_directory_headroom(const std::string& directory, bool unified) {
    const auto limit = unified ? read_number(directory + "/memory.max")
                               : read_number(directory + "/memory.limit_in_bytes");
    if (!limit || *limit >= kUnlimitedCgroup) return std::nullopt;
    const auto usage = unified ? read_number(directory + "/memory.current")
                               : read_number(directory + "/memory.usage_in_bytes");
    if (!usage) return std::nullopt;
    const auto reclaimable = read_keyed(directory + "/memory.stat", unified ? "inactive_file" : "total_inactive_file");
    const std::uint64_t used = *usage - std::min(*usage, reclaimable.value_or(0));
    return *limit > used ? *limit - used : 0;
}

// The smallest headroom of the process's cgroup and every cgroup above it up to the mount.
std::optional<std::uint64_t> cgroup_headroom() {
    std::optional<std::uint64_t> smallest;
    for (const CgroupMount& mount : cgroup_memory_mounts()) {
        const auto path = cgroup_path(mount.unified);
        if (!path) continue;
        // The path is relative to the hierarchy's root; the mount shows the part below mount.root.
        std::string relative = *path;
        if (mount.root != "/" && relative.starts_with(mount.root)) relative = relative.substr(mount.root.size());
        std::string directory = mount.point + relative;
        while (true) {
            if (auto headroom = cgroup_directory_headroom(directory, mount.unified)) {
                smallest = smallest ? std::min(*smallest, *headroom) : *headroom;
            }
            if (directory.size() <= mount.point.size()) break;
            const auto slash = directory.find_last_of('/');
            if (slash == std::string::npos || slash < mount.point.size()) break;
            directory.resize(slash);
        }
    }
    return smallest;
}

// Keeps the largest request of the call.
void remember(ByteCount bytes) noexcept {
    const bool larger = !t_requested || bytes.overflowed() ||
                        (!t_requested->overflowed() && bytes.value() > t_requested->value());
    if (larger) t_requested = bytes;
}

std::string describe(ByteCount bytes) {
    if (bytes.overflowed()) return "more than " + std::to_string(std::numeric_limits<std::uint64_t>::max());
    return std::to_string(bytes.value());
}

// Whether the process has a soft limit on `resource`: one system call, no file read.
bool limited(int resource) {
    rlimit limit{};
    return getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
}

// The smallest of the limits that apply: the headroom under the address-space and data-segment
// limits, and, for a request from kSystemCheckFrom on, the system's available memory and the
// cgroup's headroom. The process's sizes are read only when it has such a limit.
std::uint64_t available_to_process(std::uint64_t bytes) {
    std::uint64_t smallest = std::numeric_limits<std::uint64_t>::max();
    const auto lower_to = [&smallest](std::optional<std::uint64_t> limit) {
        if (limit) smallest = std::min(smallest, *limit);
    };
    if (limited(RLIMIT_AS) || limited(RLIMIT_DATA)) {
        const ProcessSizes sizes = process_sizes();
        lower_to(rlimit_headroom(RLIMIT_AS, sizes.virtual_bytes));
        lower_to(rlimit_headroom(RLIMIT_DATA, sizes.data_bytes));
    }
    if (bytes >= kSystemCheckFrom) {
        lower_to(system_available());
        lower_to(cgroup_headroom());
    }
    return smallest;
}

// Sets MemoryError with the message `compose` builds, or a bare one when even that cannot be built.
template <class Compose>
PendingException raise_with_message(Compose&& compose) noexcept {
    try {
        const std::string message = compose();
        raise(Step::Memory, message);
    } catch (const std::exception&) {
        PyErr_NoMemory();
    }
    return {};
}

}  // namespace

PendingException raise_memory_error(ByteCount bytes) noexcept {
    return raise_with_message([&] { return describe(bytes) + " bytes requested, more than can be allocated"; });
}

Result<void, PendingException> ensure_memory_for(ByteCount bytes) noexcept {
    remember(bytes);
    if (bytes.overflowed()) return fail(raise_memory_error(bytes));
    // Every request, however small: under a tight address-space limit a call of a few megabytes would
    // otherwise do its work first and fail at an allocation on the way.
    std::uint64_t available = std::numeric_limits<std::uint64_t>::max();
    try {
        available = available_to_process(bytes.value());
    } catch (const std::exception&) {
        return {};  // the limits could not be read: leave the request to the allocator
    }
    if (bytes.value() <= available) return {};
    return fail(raise_with_message([&] {
        return describe(bytes) + " bytes requested, more than the " + std::to_string(available) + " bytes available";
    }));
}

PendingException raise_allocation_failure() noexcept {
    return raise_with_message([&] {
        if (!t_requested) return std::string("an allocation failed");
        return describe(*t_requested) + " bytes requested, and an allocation failed on the way";
    });
}

CallMemoryRecord::CallMemoryRecord() noexcept : enclosing_(t_requested) { t_requested.reset(); }

CallMemoryRecord::~CallMemoryRecord() { t_requested = enclosing_; }

}  // namespace vendrel::python
