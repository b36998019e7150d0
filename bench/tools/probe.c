/* probe: prints, as one JSON line, the open handles and the private memory
 * of the process with the given Windows process id, each as Windows reports
 * it and as counted another way, because Wine leaves the first at zero:
 *   handles    GetProcessHandleCount;
 *   table      entries of that process in the system handle table
 *              (NtQuerySystemInformation, SystemHandleInformation);
 *   private    PrivateUsage of PROCESS_MEMORY_COUNTERS_EX
 *              (K32GetProcessMemoryInfo);
 *   committed  the sizes of its committed private regions, summed over its
 *              address space with VirtualQueryEx;
 *   workingset WorkingSetSize.
 *
 * Usage: probe.exe PID
 */
/* <windows.h> first: the other Win32 headers build on its types. */
/* clang-format off */
#include <windows.h>
#include <psapi.h>
/* clang-format on */
#include <stdio.h>
#include <stdlib.h>

/* The layout of SystemHandleInformation (class 16), which the headers leave
 * out. */
typedef struct {
    ULONG ownerPid;
    BYTE objectType;
    BYTE flags;
    USHORT handleValue;
    PVOID object;
    ULONG access;
} HandleEntry;

typedef struct {
    ULONG count;
    HandleEntry entries[1];
} HandleTable;

typedef LONG(WINAPI* QuerySystemInformation)(ULONG, PVOID, ULONG, PULONG);

static long CountTableHandles(DWORD pid) {
    QuerySystemInformation query = (QuerySystemInformation)(void*)GetProcAddress(
        GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation");
    if (query == NULL) return -1;
    ULONG size = 1 << 16;
    for (int attempt = 0; attempt < 12; ++attempt, size *= 2) {
        HandleTable* table = (HandleTable*)malloc(size);
        if (table == NULL) return -1;
        ULONG needed = 0;
        LONG status = query(16, table, size, &needed);
        if (status == 0) {
            long count = 0;
            for (ULONG i = 0; i < table->count; ++i) count += table->entries[i].ownerPid == pid;
            free(table);
            return count;
        }
        free(table);
        if (status != (LONG)0xC0000004) return -1; /* not STATUS_INFO_LENGTH_MISMATCH */
    }
    return -1;
}

static unsigned long long CommittedPrivateBytes(HANDLE process) {
    unsigned long long total = 0;
    MEMORY_BASIC_INFORMATION region;
    for (char* address = NULL; VirtualQueryEx(process, address, &region, sizeof region) == sizeof region;
         address = (char*)region.BaseAddress + region.RegionSize) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) total += region.RegionSize;
        if ((char*)region.BaseAddress + region.RegionSize <= address) break;
    }
    return total;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        puts("{\"ok\":false,\"error\":\"usage: probe PID\"}");
        return 2;
    }
    DWORD pid = (DWORD)strtoul(argv[1], NULL, 0);
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    if (process == NULL) {
        printf("{\"ok\":false,\"error\":\"OpenProcess failed, error %lu\"}\n", GetLastError());
        return 1;
    }
    DWORD handles = 0;
    BOOL haveHandles = GetProcessHandleCount(process, &handles);
    PROCESS_MEMORY_COUNTERS_EX memory = {0};
    memory.cb = sizeof memory;
    BOOL haveMemory = K32GetProcessMemoryInfo(process, (PROCESS_MEMORY_COUNTERS*)&memory, sizeof memory);
    unsigned long long committed = CommittedPrivateBytes(process);
    CloseHandle(process);
    /* Counted after our own handle to it is closed. */
    long table = CountTableHandles(pid);
    if (!haveHandles || !haveMemory || table < 0) {
        printf("{\"ok\":false,\"error\":\"query failed, error %lu\"}\n", GetLastError());
        return 1;
    }
    printf(
        "{\"ok\":true,\"handles\":%lu,\"table\":%ld,\"private\":%llu,\"committed\":%llu,\"workingset\":%llu}"
        "\n",
        handles, table, (unsigned long long)memory.PrivateUsage, committed,
        (unsigned long long)memory.WorkingSetSize);
    return 0;
}
