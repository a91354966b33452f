/* A preload library for the command-line front's tests: it cuts a run at one
 * of its writes of the settings files. The writer replaces a file by renaming
 * a flushed temporary over it; each rename over a property list in the folder
 * QV_CUT_FOLDER is counted (its target appended to QV_CUT_LOG when given), and
 * the QV_CUT_AT-th is cut as QV_CUT_MODE says:
 *   kill       the process is killed (SIGKILL) before the rename;
 *   enospc     the rename fails with ENOSPC (a full disk) and nothing moves;
 *   interrupt  a child process takes the lock QV_CUT_LOCK and holds it for
 *              QV_CUT_HOLD_MS milliseconds (as a run stopped inside a write
 *              does), the process gets SIGINT (Ctrl-C), and the rename goes on.
 * Without QV_CUT_FOLDER nothing is counted or cut. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

static int gCutCount;

static int CutCounts(const char* target) {
    const char* folder = getenv("QV_CUT_FOLDER");
    if (!folder || !*folder || !target) return 0;
    const size_t n = strlen(folder), t = strlen(target);
    return strncmp(target, folder, n) == 0 && t > 6 && strcmp(target + t - 6, ".plist") == 0;
}

static void CutHoldLock(void) {
    const char* lock = getenv("QV_CUT_LOCK");
    const char* hold = getenv("QV_CUT_HOLD_MS");
    if (!lock) return;
    const long ms = hold ? atol(hold) : 1000;
    const pid_t child = (pid_t)syscall(SYS_fork);
    if (child != 0) return;
    /* The child: only system calls. It keeps none of the parent's files, so
     * the reader of the run's output sees its end when the run ends. */
    for (int fd = 0; fd < 1024; ++fd) syscall(SYS_close, fd);
    const int fd = (int)syscall(SYS_openat, AT_FDCWD, lock, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0 && syscall(SYS_flock, fd, LOCK_EX) == 0) {
        struct timespec pause = {ms / 1000, (ms % 1000) * 1000000L};
        syscall(SYS_nanosleep, &pause, NULL);
    }
    syscall(SYS_exit_group, 0);
}

/* 1: the rename is to fail (errno set). */
static int CutHere(const char* target) {
    if (!CutCounts(target)) return 0;
    const int count = __atomic_add_fetch(&gCutCount, 1, __ATOMIC_SEQ_CST);
    const char* log = getenv("QV_CUT_LOG");
    if (log) {
        FILE* f = fopen(log, "a");
        if (f) {
            fprintf(f, "%d %s\n", count, target);
            fclose(f);
        }
    }
    const char* at = getenv("QV_CUT_AT");
    const char* mode = getenv("QV_CUT_MODE");
    if (!at || !mode || atoi(at) != count) return 0;
    /* To the process, not the thread: a worker thread that writes may block
     * the signals the main thread takes. */
    if (strcmp(mode, "kill") == 0) kill(getpid(), SIGKILL);
    if (strcmp(mode, "enospc") == 0) {
        errno = ENOSPC;
        return 1;
    }
    if (strcmp(mode, "interrupt") == 0) {
        CutHoldLock();
        kill(getpid(), SIGINT);
    }
    return 0;
}

int rename(const char* from, const char* to) {
    static int (*next)(const char*, const char*);
    if (!next) next = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
    if (CutHere(to)) return -1;
    return next(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
    static int (*next)(int, const char*, int, const char*);
    if (!next) next = (int (*)(int, const char*, int, const char*))dlsym(RTLD_NEXT, "renameat");
    if (CutHere(to)) return -1;
    return next(fromDir, from, toDir, to);
}
