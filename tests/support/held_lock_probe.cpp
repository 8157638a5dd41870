// A program that another thread of a test starts while the test holds a
// lock on FILE: it exits 1 when one of the descriptors it inherited refers
// to FILE and holds that lock, 0 when none does, 2 when it cannot tell.
//
//   held_lock_probe FILE
//
// A descriptor that shares the held lock can take it again at once; any
// other descriptor of FILE is refused while the test holds the lock.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <sys/file.h>
#include <sys/stat.h>

int main(int argc, char **argv) {
    struct stat file {};
    if (argc != 2 || ::stat(argv[1], &file) != 0) return 2;
    DIR *fds = ::opendir("/proc/self/fd");
    if (!fds) return 2;
    int result = 0;
    while (dirent *entry = ::readdir(fds)) {
        const int fd = std::atoi(entry->d_name);
        struct stat st {};
        if (entry->d_name[0] == '.' || fd == ::dirfd(fds) || ::fstat(fd, &st) != 0) continue;
        if (st.st_dev != file.st_dev || st.st_ino != file.st_ino) continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            std::fprintf(stderr, "held_lock_probe: descriptor %d holds the lock on %s\n", fd, argv[1]);
            result = 1;
        } else if (errno != EWOULDBLOCK) {
            result = result ? result : 2;
        }
    }
    ::closedir(fds);
    return result;
}
