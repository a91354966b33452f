/* A preload library for the command-line front's tests: it cuts a run at one
 * of its writes of the settings files. The writer replaces a file by renaming
 * a flushed temporary over it; each rename (rename, renameat, renameat2) over
 * a property list (or a file whose name ends in QV_CUT_SUFFIX, when given) in
 * the folder QV_CUT_FOLDER or below it is counted, however the run spells the
 * target: its folder is resolved (realpath) and compared with the resolved
 * QV_CUT_FOLDER. Each counted write is appended to QV_CUT_LOG when given
 * ("<count> <file>", the file named under QV_CUT_FOLDER as the caller spells
 * it), and the QV_CUT_AT-th is cut as QV_CUT_MODE says:
 *   kill       the process is killed (SIGKILL) before the rename;
 *   enospc     the rename fails with ENOSPC (a full disk) and nothing moves;
 *   interrupt  the rename goes on. Without QV_CUT_LOCK the process gets
 *              SIGINT (Ctrl-C) as the write is made. With it, another process
 *              takes the lock QV_CUT_LOCK (as a run stopped inside a write
 *              holds it), and once it says it holds it the process gets
 *              SIGINT. Where the run
 *              itself holds that lock at the cut (it is inside its write
 *              under it), the other process takes it as the run lets go
 *              (flock LOCK_UN), and the run waits there until it has. The
 *              other process holds the lock until something is written to
 *              the FIFO QV_CUT_RELEASE (the test does, once the run says it
 *              waits for the lock) or until the run ends; it keeps the run's
 *              standard output open, so the reader of the output sees its
 *              end only once both have ended. Every wait is bounded: a lock
 *              not taken in time ends the run with status 125, saying so.
 *   nomemory   nothing is cut at a rename. A save of a property list asks
 *              the system for its room first (an anonymous private mapping,
 *              read and write, of 1 MiB or more, let go untouched), and
 *              each such ask is counted apart and logged ("room <n>
 *              <length>") when QV_CUT_LOG is given; with
 *              QV_CUT_ROOM_LENGTH, only those of that length are counted.
 *              Memory runs out at the QV_CUT_AT-th counted and stays out:
 *              it and every later ask, of any length, are refused (ENOMEM),
 *              so each save from there on, a put-back's among them, is
 *              refused as one short of memory (0: none is). The room a
 *              write's save asked is the last one logged before the
 *              write's line; counted by its length, the saves other
 *              threads make meanwhile leave its number as it was.
 * Without QV_CUT_FOLDER nothing is counted or cut (a room is refused
 * without it).
 *
 * With QV_NFS_FLOCK=1, flock() keeps the rule of a home over NFS, where the
 * client emulates it as a byte-range lock on the whole file (flock(2), "NFS
 * details", without the local_lock mount option): an exclusive lock needs a
 * descriptor open for writing, and a shared one a descriptor open for
 * reading; on any other the call fails with EBADF. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

/* The bound of every wait of the cut, in seconds. */
#define CUT_WAIT_LIMIT 120

static int gCutCount;

/* The interrupt cut waiting for the run to let go of the lock: the lock's
 * identity, the holder's id and the pipe where it says it holds the lock. */
static int gCutPending;
static dev_t gCutLockDevice;
static ino_t gCutLockInode;
static pid_t gCutHolder;
static int gCutHeldFd = -1;

/* The target of a rename as the caller of the library names it: the folder
 * QV_CUT_FOLDER as spelled there, then the target's path below it. 0 when
 * the target is no file of the suffix at or below that folder. */
static int CutCounts(int dirFd, const char* target, char* named, size_t size) {
    const char* folder = getenv("QV_CUT_FOLDER");
    if (!folder || !*folder || !target || !*target) return 0;
    const char* suffix = getenv("QV_CUT_SUFFIX");
    if (!suffix || !*suffix) suffix = ".plist";
    const size_t t = strlen(target), s = strlen(suffix);
    if (t <= s || strcmp(target + t - s, suffix) != 0) return 0;
    /* The target's full spelling: relative to dirFd's folder or the working
     * folder where it is not absolute. */
    char spelled[2 * PATH_MAX];
    if (target[0] == '/' || dirFd == AT_FDCWD) {
        if ((size_t)snprintf(spelled, sizeof spelled, "%s", target) >= sizeof spelled) return 0;
    } else {
        char link[64], base[PATH_MAX];
        snprintf(link, sizeof link, "/proc/self/fd/%d", dirFd);
        const ssize_t n = readlink(link, base, sizeof base - 1);
        if (n <= 0) return 0;
        base[n] = '\0';
        if ((size_t)snprintf(spelled, sizeof spelled, "%s/%s", base, target) >= sizeof spelled) return 0;
    }
    /* Its folder resolved (the file itself may not be there yet). */
    char* slash = strrchr(spelled, '/');
    const char* name = slash ? slash + 1 : spelled;
    char parent[2 * PATH_MAX], real[PATH_MAX], realFolder[PATH_MAX];
    if (!slash) strcpy(parent, ".");
    else if (slash == spelled) strcpy(parent, "/");
    else {
        memcpy(parent, spelled, (size_t)(slash - spelled));
        parent[slash - spelled] = '\0';
    }
    if (!realpath(parent, real) || !realpath(folder, realFolder)) return 0;
    const size_t f = strlen(realFolder);
    const char* below = NULL;
    if (strcmp(real, realFolder) == 0) below = "";
    else if (strncmp(real, realFolder, f) == 0 && (real[f] == '/' || f == 1)) below = real + (f == 1 ? 0 : f);
    if (!below) return 0;
    /* Named under the folder as QV_CUT_FOLDER spells it. */
    size_t spelledFolder = strlen(folder);
    while (spelledFolder > 1 && folder[spelledFolder - 1] == '/') --spelledFolder;
    return (size_t)snprintf(named, size, "%.*s%s/%s", (int)spelledFolder, folder, below, name) < size;
}

/* The other process that takes the lock: only system calls (it is forked from
 * a process with threads). It keeps none of the run's files but its standard
 * output, the pipe where it says it holds the lock and the pipe that ends
 * with the run. */
static void CutHold(const char* lock, const char* release, int heldWrite, int lifeRead) {
    for (int fd = 0; fd < 1024; ++fd)
        if (fd != 1 && fd != heldWrite && fd != lifeRead) syscall(SYS_close, fd);
    /* The FIFO is opened before the lock is taken, so the test finds a
     * reader once the run can meet the held lock. */
    const int releaseFd =
        release ? (int)syscall(SYS_openat, AT_FDCWD, release, O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    const int fd = (int)syscall(SYS_openat, AT_FDCWD, lock, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0 || syscall(SYS_flock, fd, LOCK_EX) != 0) syscall(SYS_exit_group, 1);
    syscall(SYS_write, heldWrite, "h", 1);
    syscall(SYS_close, heldWrite);
    /* Held until the test releases it or the run ends (its end of the pipe
     * closes). */
    struct pollfd ends[2] = {{lifeRead, POLLIN, 0}, {releaseFd, POLLIN, 0}};
    struct timespec limit = {CUT_WAIT_LIMIT, 0};
    syscall(SYS_ppoll, ends, releaseFd >= 0 ? 2 : 1, &limit, NULL, (size_t)8);
    syscall(SYS_exit_group, 0);
}

/* Waits until the other process holds the lock, then Ctrl-C. */
static void CutAwaitHolder(void) {
    struct timespec start, now;
    clock_gettime(CLOCK_MONOTONIC, &start);
    int polled = 0;
    struct pollfd held = {gCutHeldFd, POLLIN, 0};
    for (;;) {
        clock_gettime(CLOCK_MONOTONIC, &now);
        const long left = CUT_WAIT_LIMIT * 1000L - ((now.tv_sec - start.tv_sec) * 1000L +
                                                    (now.tv_nsec - start.tv_nsec) / 1000000L);
        if (left <= 0) break;
        polled = poll(&held, 1, (int)left);
        if (polled >= 0 || errno != EINTR) break;
    }
    char byte = 0;
    const int ok = polled > 0 && read(gCutHeldFd, &byte, 1) == 1;
    close(gCutHeldFd);
    gCutHeldFd = -1;
    if (!ok) {
        kill(gCutHolder, SIGKILL);
        fprintf(stderr, "CliWriteCut: no other process took the lock %s within %d s; the cut is not made\n",
                getenv("QV_CUT_LOCK"), CUT_WAIT_LIMIT);
        _exit(125);
    }
    /* To the process, not the thread: a worker thread that writes may block
     * the signals the main thread takes. */
    kill(getpid(), SIGINT);
}

static void CutInterrupt(void) {
    const char* lock = getenv("QV_CUT_LOCK");
    if (!lock) {
        kill(getpid(), SIGINT);
        return;
    }
    /* Whether the lock is held now (by the run, inside its write): a lock
     * of this process's own open of the file tells. */
    const int probe = open(lock, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    struct stat identity;
    if (probe < 0 || fstat(probe, &identity) != 0) {
        fprintf(stderr, "CliWriteCut: cannot open the lock %s (%s)\n", lock, strerror(errno));
        _exit(125);
    }
    const int heldByRun = flock(probe, LOCK_EX | LOCK_NB) != 0;
    close(probe);
    gCutLockDevice = identity.st_dev;
    gCutLockInode = identity.st_ino;
    int heldPipe[2], lifePipe[2];
    if (pipe2(heldPipe, O_CLOEXEC) != 0 || pipe2(lifePipe, O_CLOEXEC) != 0) {
        fprintf(stderr, "CliWriteCut: no pipe (%s)\n", strerror(errno));
        _exit(125);
    }
    const pid_t child = (pid_t)syscall(SYS_fork);
    if (child == 0) CutHold(lock, getenv("QV_CUT_RELEASE"), heldPipe[1], lifePipe[0]);
    if (child < 0) {
        fprintf(stderr, "CliWriteCut: no other process (%s)\n", strerror(errno));
        _exit(125);
    }
    /* The run keeps its end of lifePipe open until it ends. */
    close(heldPipe[1]);
    close(lifePipe[0]);
    gCutHolder = child;
    gCutHeldFd = heldPipe[0];
    if (heldByRun) __atomic_store_n(&gCutPending, 1, __ATOMIC_SEQ_CST);
    else CutAwaitHolder();
}

/* 1: the rename is to fail (errno set). */
static int CutHere(int dirFd, const char* target) {
    char named[2 * PATH_MAX];
    const int saved = errno;
    if (!CutCounts(dirFd, target, named, sizeof named)) {
        errno = saved;
        return 0;
    }
    const int count = __atomic_add_fetch(&gCutCount, 1, __ATOMIC_SEQ_CST);
    const char* log = getenv("QV_CUT_LOG");
    if (log) {
        FILE* f = fopen(log, "a");
        if (f) {
            fprintf(f, "%d %s\n", count, named);
            fclose(f);
        }
    }
    errno = saved;
    const char* at = getenv("QV_CUT_AT");
    const char* mode = getenv("QV_CUT_MODE");
    if (!at || !mode || atoi(at) != count) return 0;
    if (strcmp(mode, "kill") == 0) kill(getpid(), SIGKILL);
    if (strcmp(mode, "enospc") == 0) {
        errno = ENOSPC;
        return 1;
    }
    if (strcmp(mode, "interrupt") == 0) CutInterrupt();
    errno = saved;
    return 0;
}

int rename(const char* from, const char* to) {
    static int (*next)(const char*, const char*);
    if (!next) next = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
    if (CutHere(AT_FDCWD, to)) return -1;
    return next(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
    static int (*next)(int, const char*, int, const char*);
    if (!next) next = (int (*)(int, const char*, int, const char*))dlsym(RTLD_NEXT, "renameat");
    if (CutHere(toDir, to)) return -1;
    return next(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags) {
    static int (*next)(int, const char*, int, const char*, unsigned int);
    if (!next) next = (int (*)(int, const char*, int, const char*, unsigned int))dlsym(RTLD_NEXT, "renameat2");
    if (CutHere(toDir, to)) return -1;
    return next(fromDir, from, toDir, to, flags);
}

/* The rooms the saves asked for, counted under QV_CUT_MODE=nomemory. */
static int gRoomCount;

void* mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
    static void* (*next)(void*, size_t, int, int, int, off_t);
    if (!next) next = (void* (*)(void*, size_t, int, int, int, off_t))dlsym(RTLD_NEXT, "mmap");
    const char* mode = getenv("QV_CUT_MODE");
    if (mode && strcmp(mode, "nomemory") == 0 && !address && length >= ((size_t)1 << 20) &&
        protection == (PROT_READ | PROT_WRITE) && flags == (MAP_PRIVATE | MAP_ANONYMOUS) && fd == -1 && offset == 0) {
        const int saved = errno;
        /* The rooms are counted by their length where QV_CUT_ROOM_LENGTH
           names one: the saves of a file ask rooms of their own lengths,
           whatever other threads save meanwhile. */
        const char* only = getenv("QV_CUT_ROOM_LENGTH");
        const int counted = !only || strtoull(only, NULL, 10) == (unsigned long long)length;
        const int count = counted ? __atomic_add_fetch(&gRoomCount, 1, __ATOMIC_SEQ_CST)
                                  : __atomic_load_n(&gRoomCount, __ATOMIC_SEQ_CST);
        const char* log = getenv("QV_CUT_LOG");
        if (log) {
            FILE* f = fopen(log, "a");
            if (f) {
                fprintf(f, "room %d %zu\n", count, length);
                fclose(f);
            }
        }
        const char* at = getenv("QV_CUT_AT");
        if (at && atoi(at) > 0 && atoi(at) <= count) {
            errno = ENOMEM;
            return MAP_FAILED;
        }
        errno = saved;
    }
    return next(address, length, protection, flags, fd, offset);
}

/* Whether a lock of the operation on fd is refused under the NFS rule. */
static int NfsRefuses(int fd, int operation) {
    const char* rule = getenv("QV_NFS_FLOCK");
    if (!rule || strcmp(rule, "1") != 0) return 0;
    const int saved = errno;
    const int flags = fcntl(fd, F_GETFL);
    errno = saved;
    if (flags < 0) return 0;
    const int access = flags & O_ACCMODE;
    return ((operation & LOCK_EX) && access == O_RDONLY) || ((operation & LOCK_SH) && access == O_WRONLY);
}

/* The run letting go of a lock: where it is the cut's, the other process
 * takes it now, and Ctrl-C follows once it has. */
int flock(int fd, int operation) {
    static int (*next)(int, int);
    if (!next) next = (int (*)(int, int))dlsym(RTLD_NEXT, "flock");
    if (NfsRefuses(fd, operation)) {
        errno = EBADF;
        return -1;
    }
    const int result = next(fd, operation);
    if ((operation & LOCK_UN) && __atomic_load_n(&gCutPending, __ATOMIC_SEQ_CST)) {
        const int saved = errno;
        struct stat identity;
        if (fstat(fd, &identity) == 0 && identity.st_dev == gCutLockDevice && identity.st_ino == gCutLockInode &&
            __atomic_exchange_n(&gCutPending, 0, __ATOMIC_SEQ_CST))
            CutAwaitHolder();
        errno = saved;
    }
    return result;
}

/* A run that ends still holding the cut's lock never got its Ctrl-C: said,
 * and the run fails. */
__attribute__((destructor)) static void CutAtEnd(void) {
    if (!__atomic_load_n(&gCutPending, __ATOMIC_SEQ_CST)) return;
    fprintf(stderr, "CliWriteCut: the run ended without letting go of the lock %s; no Ctrl-C was sent\n",
            getenv("QV_CUT_LOCK"));
    _exit(125);
}
