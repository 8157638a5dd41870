// What making a small store write durable costs on the file system of a
// directory: a 30 kB file written in place, then fsync() of the file,
// then sync() of everything; the median of many rounds, in microseconds.
//
//   cert_util_sync_cost DIR [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/statfs.h>
#include <unistd.h>
#include <vector>

namespace {

double microseconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DIR [ROUNDS]\n", argv[0]);
        return 2;
    }
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 50;
    std::string path = std::string(argv[1]) + "/sync_cost.XXXXXX";
    int fd = ::mkstemp(path.data());
    if (fd < 0) {
        std::perror("mkstemp");
        return 1;
    }
    const std::string data(30000, 'x');
    std::vector<double> write_us, fsync_us, sync_us;
    for (int i = 0; i < rounds; ++i) {
        auto start = std::chrono::steady_clock::now();
        if (::pwrite(fd, data.data(), data.size(), 0) != static_cast<ssize_t>(data.size())) {
            std::perror("pwrite");
            return 1;
        }
        write_us.push_back(microseconds_since(start));
        start = std::chrono::steady_clock::now();
        ::fsync(fd);
        fsync_us.push_back(microseconds_since(start));
        if (::pwrite(fd, data.data(), data.size(), 0) != static_cast<ssize_t>(data.size())) return 1;
        start = std::chrono::steady_clock::now();
        ::sync();
        sync_us.push_back(microseconds_since(start));
    }
    ::close(fd);
    ::unlink(path.c_str());

    struct statfs fs {};
    ::statfs(argv[1], &fs);
    std::printf("dir=%s fs_type=0x%lx rounds=%d write_us=%.1f fsync_us=%.1f sync_us=%.1f\n", argv[1],
                static_cast<unsigned long>(fs.f_type), rounds, median(write_us), median(fsync_us), median(sync_us));
    return 0;
}
