/*
 * Measures what a Windows process holds: handles, threads and committed memory, each given as -1
 * when it cannot be had. Handles are asked of the process first and, failing that, counted in the
 * list of the whole system. Threads are likewise picked out of a system-wide list by their owner's
 * id.
 */
#include "heldcounts.h"

#include <psapi.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <cstdint>
#include <vector>

namespace {

using QuerySystem = NTSTATUS(NTAPI*)(ULONG, PVOID, ULONG, PULONG);

long handlesInTheSystemList(DWORD processId) {
    constexpr ULONG kSystemHandleInformation = 16;
    constexpr auto kInfoLengthMismatch = static_cast<NTSTATUS>(0xC0000004L);
    struct Entry {
        ULONG processId;  // on Windows a 16-bit id and a 16-bit index that is 0
        UCHAR type;
        UCHAR flags;
        USHORT handle;
        PVOID object;
        ULONG access;
    };
    static const auto query = fromNtdll<QuerySystem>("NtQuerySystemInformation");
    // Kept between calls, so a size once reached is not grown again; calls must not overlap on
    // different threads.
    static std::vector<std::uint8_t> buffer(1 << 20);
    // This starting value enters the loop, and it also leads to -1 when the function was not
    // found.
    NTSTATUS status = kInfoLengthMismatch;
    while (query != nullptr && status == kInfoLengthMismatch) {
        status = query(kSystemHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()),
                       nullptr);
        if (status == kInfoLengthMismatch) {
            buffer.resize(buffer.size() * 2);
        }
    }
    if (status != 0) {
        return -1;
    }
    const ULONG count = *reinterpret_cast<const ULONG*>(buffer.data());
    // The entries hold pointers and so begin at pointer alignment: 4 bytes in for a 32-bit build,
    // 8 for a 64-bit one.
    const auto* entries = reinterpret_cast<const Entry*>(buffer.data() + sizeof(void*));
    long handles = 0;
    for (ULONG i = 0; i < count; ++i) {
        handles += entries[i].processId == processId ? 1 : 0;
    }
    return handles;
}

}  // namespace

// A count of 0 is taken as no answer, like a failed call, and leads to the system list.
long kernelHandles(HANDLE process, DWORD processId) {
    DWORD handles = 0;
    return GetProcessHandleCount(process, &handles) && handles != 0
               ? static_cast<long>(handles)
               : handlesInTheSystemList(processId);
}

long threadCount(DWORD processId) {
    // The snapshot covers every process's threads whatever id is passed, hence the owner test
    // below.
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return -1;
    }
    long count = 0;
    THREADENTRY32 entry{};
    // Thread32First fails unless the size is set beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        count += entry.th32OwnerProcessID == processId ? 1 : 0;
    }
    // Left open, the snapshot would add a handle to this process with each count.
    CloseHandle(snapshot);
    return count;
}

// PagefileUsage is the committed memory in bytes; 5000000 gives 4882 KiB, the remainder dropped.
long privateKiB(HANDLE process) {
    PROCESS_MEMORY_COUNTERS memory{};
    memory.cb = sizeof memory;
    return GetProcessMemoryInfo(process, &memory, sizeof memory)
               ? static_cast<long>(memory.PagefileUsage / 1024)
               : -1;
}
