// SPDX-License-Identifier: GPL-3.0-or-later
/*
 * zelvo_fail_shim: an LD_PRELOAD library that makes file operations fail, to test what the program
 * does when a disk is full or broken. It acts only on files under one directory; everything else
 * passes through untouched. Environment:
 *
 *   ZELVO_FAIL_DIR     the directory (required; nothing fails without it). Files below it, at any
 *                      depth, are affected.
 *   ZELVO_FAIL_ERRNO   the error to fail with: ENOSPC (the default), EIO, EFBIG, or a number.
 *   ZELVO_FAIL_AFTER   when set, write(), pwrite() and writev() to files under the directory succeed
 *                      for this many bytes in all (counted over the whole process; a write that
 *                      crosses the limit is cut short, as a full disk does), then fail. 0 fails the
 *                      first write. When unset, writes never fail.
 *   ZELVO_FAIL_READ=1  read() and pread() of files under the directory fail the same way after
 *                      ZELVO_FAIL_AFTER bytes read (0 when unset).
 *   ZELVO_FAIL_FSYNC=1 fsync() and fdatasync() of files under the directory fail.
 *   ZELVO_FAIL_RENAME=1 rename(), renameat() and renameat2() fail when either name is under the
 *                      directory.
 *   ZELVO_FAIL_FCHOWN=1 fchown() of files under the directory fails (set ZELVO_FAIL_ERRNO=1 for EPERM).
 *   ZELVO_FAIL_XATTR=1 fsetxattr() of files under the directory fails, and with it acl_set_fd().
 *   ZELVO_FAIL_LINK=1  link() and linkat() fail when the new name is under the directory.
 *   ZELVO_SYNC_LOG     a file (outside the directory) that records, one line each, in order, every
 *                      fsync() and fdatasync() of a file ("sync file") or of a folder ("sync folder")
 *                      under the directory, and every rename into it that succeeded ("rename"), so that
 *                      a test sees what a save makes durable and when.
 *
 * Use: LD_PRELOAD=/path/libzelvo_fail_shim.so ZELVO_FAIL_DIR=/tmp/x ZELVO_FAIL_AFTER=10 program...
 * With a sanitizer build of the program also set ASAN_OPTIONS=verify_asan_link_order=0.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <sys/xattr.h>
#include <unistd.h>

static char g_dir[PATH_MAX];
static size_t g_dirLength;
static int g_active;
static int g_errno = ENOSPC;
static int g_failWrites;
static long long g_writeBudget;
static int g_failReads;
static long long g_readBudget;
static int g_failFsync;
static int g_failRename;
static int g_failFchown;
static int g_failXattr;
static int g_failLink;
static char g_syncLog[PATH_MAX];

static int flag(const char* name) {
    const char* value = getenv(name);
    return value && strcmp(value, "1") == 0;
}

__attribute__((constructor)) static void configure(void) {
    const char* dir = getenv("ZELVO_FAIL_DIR");
    if (!dir || !*dir)
        return;
    if (!realpath(dir, g_dir))
        snprintf(g_dir, sizeof g_dir, "%s", dir);
    g_dirLength = strlen(g_dir);
    while (g_dirLength > 1 && g_dir[g_dirLength - 1] == '/')
        g_dir[--g_dirLength] = '\0';
    g_active = 1;

    const char* err = getenv("ZELVO_FAIL_ERRNO");
    if (err && *err) {
        if (strcmp(err, "ENOSPC") == 0)
            g_errno = ENOSPC;
        else if (strcmp(err, "EIO") == 0)
            g_errno = EIO;
        else if (strcmp(err, "EFBIG") == 0)
            g_errno = EFBIG;
        else
            g_errno = atoi(err) > 0 ? atoi(err) : ENOSPC;
    }
    const char* after = getenv("ZELVO_FAIL_AFTER");
    g_failWrites = after != NULL && *after != '\0';
    g_writeBudget = g_readBudget = after ? atoll(after) : 0;
    g_failReads = flag("ZELVO_FAIL_READ");
    g_failFsync = flag("ZELVO_FAIL_FSYNC");
    g_failRename = flag("ZELVO_FAIL_RENAME");
    g_failFchown = flag("ZELVO_FAIL_FCHOWN");
    g_failXattr = flag("ZELVO_FAIL_XATTR");
    g_failLink = flag("ZELVO_FAIL_LINK");
    const char* log = getenv("ZELVO_SYNC_LOG");
    if (log)
        snprintf(g_syncLog, sizeof g_syncLog, "%s", log);
}

static int underDir(const char* path) {
    return strncmp(path, g_dir, g_dirLength) == 0 && (path[g_dirLength] == '/' || path[g_dirLength] == '\0');
}

static int fdUnderDir(int fd) {
    char link[64], target[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0)
        return 0;
    target[n] = '\0';
    return underDir(target);
}

/* Whether `path`, relative to `dirfd`, names something under the directory. The file itself may not
   exist yet, so only its parent is resolved. */
static int pathUnderDir(int dirfd, const char* path) {
    char full[PATH_MAX * 2], parent[PATH_MAX];
    if (path[0] == '/') {
        snprintf(full, sizeof full, "%s", path);
    } else {
        char base[PATH_MAX];
        if (dirfd == AT_FDCWD) {
            if (!getcwd(base, sizeof base))
                return 0;
        } else {
            char link[64];
            snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
            const ssize_t n = readlink(link, base, sizeof base - 1);
            if (n <= 0)
                return 0;
            base[n] = '\0';
        }
        snprintf(full, sizeof full, "%s/%s", base, path);
    }
    char* slash = strrchr(full, '/');
    if (slash == full)
        return underDir(full);
    *slash = '\0';
    if (!realpath(full, parent))
        return underDir(full);
    char resolved[PATH_MAX * 2];
    snprintf(resolved, sizeof resolved, "%s/%s", parent, slash + 1);
    return underDir(resolved);
}

#define REAL(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

/* How many of `n` bytes a transfer may move from `*budget`; -1 (errno set) when none. */
static ssize_t allowance(long long* budget, size_t n) {
    if (*budget <= 0) {
        errno = g_errno;
        return -1;
    }
    return (long long)n > *budget ? (ssize_t)*budget : (ssize_t)n;
}

static ssize_t spend(long long* budget, ssize_t done) {
    if (done > 0)
        *budget -= done;
    return done;
}

ssize_t write(int fd, const void* buf, size_t n) {
    if (g_active && g_failWrites && n > 0 && fdUnderDir(fd)) {
        const ssize_t allowed = allowance(&g_writeBudget, n);
        return allowed < 0 ? -1 : spend(&g_writeBudget, REAL(write)(fd, buf, (size_t)allowed));
    }
    return REAL(write)(fd, buf, n);
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t offset) {
    if (g_active && g_failWrites && n > 0 && fdUnderDir(fd)) {
        const ssize_t allowed = allowance(&g_writeBudget, n);
        return allowed < 0 ? -1 : spend(&g_writeBudget, REAL(pwrite)(fd, buf, (size_t)allowed, offset));
    }
    return REAL(pwrite)(fd, buf, n, offset);
}

ssize_t pwrite64(int fd, const void* buf, size_t n, off64_t offset) {
    if (g_active && g_failWrites && n > 0 && fdUnderDir(fd)) {
        const ssize_t allowed = allowance(&g_writeBudget, n);
        return allowed < 0 ? -1 : spend(&g_writeBudget, REAL(pwrite64)(fd, buf, (size_t)allowed, offset));
    }
    return REAL(pwrite64)(fd, buf, n, offset);
}

ssize_t writev(int fd, const struct iovec* iov, int count) {
    if (g_active && g_failWrites && fdUnderDir(fd)) {
        size_t total = 0;
        for (int i = 0; i < count; ++i)
            total += iov[i].iov_len;
        /* A vector write is not cut short: it fails unless all of it fits. */
        if (total > 0 && (long long)total > g_writeBudget) {
            errno = g_errno;
            return -1;
        }
        return spend(&g_writeBudget, REAL(writev)(fd, iov, count));
    }
    return REAL(writev)(fd, iov, count);
}

ssize_t read(int fd, void* buf, size_t n) {
    if (g_active && g_failReads && n > 0 && fdUnderDir(fd)) {
        const ssize_t allowed = allowance(&g_readBudget, n);
        return allowed < 0 ? -1 : spend(&g_readBudget, REAL(read)(fd, buf, (size_t)allowed));
    }
    return REAL(read)(fd, buf, n);
}

ssize_t pread(int fd, void* buf, size_t n, off_t offset) {
    if (g_active && g_failReads && n > 0 && fdUnderDir(fd)) {
        const ssize_t allowed = allowance(&g_readBudget, n);
        return allowed < 0 ? -1 : spend(&g_readBudget, REAL(pread)(fd, buf, (size_t)allowed, offset));
    }
    return REAL(pread)(fd, buf, n, offset);
}

static void logSync(const char* line) {
    if (!g_syncLog[0])
        return;
    const int fd = open(g_syncLog, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const ssize_t written = REAL(write)(fd, line, strlen(line));
    (void)written;
    close(fd);
}

static void logFdSync(int fd) {
    struct stat st;
    if (g_active && fdUnderDir(fd) && fstat(fd, &st) == 0)
        logSync(S_ISDIR(st.st_mode) ? "sync folder\n" : "sync file\n");
}

static int logRename(int result, int newDir, const char* newPath) {
    if (result == 0 && g_active && pathUnderDir(newDir, newPath))
        logSync("rename\n");
    return result;
}

int fsync(int fd) {
    logFdSync(fd);
    if (g_active && g_failFsync && fdUnderDir(fd)) {
        errno = g_errno;
        return -1;
    }
    return REAL(fsync)(fd);
}

int fdatasync(int fd) {
    logFdSync(fd);
    if (g_active && g_failFsync && fdUnderDir(fd)) {
        errno = g_errno;
        return -1;
    }
    return REAL(fdatasync)(fd);
}

static int renameFails(int oldDir, const char* oldPath, int newDir, const char* newPath) {
    if (!(g_active && g_failRename && (pathUnderDir(oldDir, oldPath) || pathUnderDir(newDir, newPath))))
        return 0;
    errno = g_errno;
    return 1;
}

int rename(const char* oldPath, const char* newPath) {
    return renameFails(AT_FDCWD, oldPath, AT_FDCWD, newPath)
               ? -1
               : logRename(REAL(rename)(oldPath, newPath), AT_FDCWD, newPath);
}

int renameat(int oldDir, const char* oldPath, int newDir, const char* newPath) {
    return renameFails(oldDir, oldPath, newDir, newPath)
               ? -1
               : logRename(REAL(renameat)(oldDir, oldPath, newDir, newPath), newDir, newPath);
}

int renameat2(int oldDir, const char* oldPath, int newDir, const char* newPath, unsigned int flags) {
    return renameFails(oldDir, oldPath, newDir, newPath)
               ? -1
               : logRename(REAL(renameat2)(oldDir, oldPath, newDir, newPath, flags), newDir, newPath);
}

int fchown(int fd, uid_t owner, gid_t group) {
    if (g_active && g_failFchown && fdUnderDir(fd)) {
        errno = g_errno;
        return -1;
    }
    return REAL(fchown)(fd, owner, group);
}

int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags) {
    if (g_active && g_failXattr && fdUnderDir(fd)) {
        errno = g_errno;
        return -1;
    }
    return REAL(fsetxattr)(fd, name, value, size, flags);
}

int link(const char* oldPath, const char* newPath) {
    if (g_active && g_failLink && pathUnderDir(AT_FDCWD, newPath)) {
        errno = g_errno;
        return -1;
    }
    return REAL(link)(oldPath, newPath);
}

int linkat(int oldDir, const char* oldPath, int newDir, const char* newPath, int flags) {
    if (g_active && g_failLink && pathUnderDir(newDir, newPath)) {
        errno = g_errno;
        return -1;
    }
    return REAL(linkat)(oldDir, oldPath, newDir, newPath, flags);
}
