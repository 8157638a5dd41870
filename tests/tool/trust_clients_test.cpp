// OpenSSL's clients and curl against the published trust: a TLS handshake
// over the loopback, and readers that look up a CA while others come and go.
#include <atomic>
#include <chrono>
#include <csignal>
#include <mutex>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <glib.h>
#include <gtest/gtest.h>

#include "trust_support.h"

namespace tooltest {
namespace {

class TrustClientsTest : public ToolTest {
protected:
    TempDir dir;
};

// `openssl s_server` on 127.0.0.1 at a port that the system picks, serving a
// status page; it stops by itself after `kServerSeconds`, or when the object goes.
class LoopbackServer {
public:
    static constexpr int kServerSeconds = 60;

    LoopbackServer(const TestCertificate &leaf) {
        std::string seconds = std::to_string(kServerSeconds);
        const char *argv[] = {"timeout", seconds.c_str(),  "openssl", "s_server",       "-accept", "127.0.0.1:0",
                              "-cert",   leaf.pem.c_str(), "-key",    leaf.key.c_str(), "-www",    nullptr};
        int out = -1;
        GError *error = nullptr;
        if (!g_spawn_async_with_pipes(nullptr, const_cast<char **>(argv), nullptr,
                                      GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                                  G_SPAWN_STDERR_TO_DEV_NULL),
                                      nullptr, nullptr, &pid_, nullptr, &out, nullptr, &error)) {
            ADD_FAILURE() << "cannot start openssl s_server: " << error->message;
            g_error_free(error);
            return;
        }
        port_ = read_port(out);
        ::close(out);
    }
    ~LoopbackServer() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    std::string address() const { return "127.0.0.1:" + port_; }

private:
    // The port from the line "ACCEPT 127.0.0.1:PORT", waiting 10 seconds at most.
    static std::string read_port(int fd) {
        std::string seen;
        const std::string marker = "ACCEPT 127.0.0.1:";
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            std::size_t at = seen.find(marker);
            if (at != std::string::npos && seen.find('\n', at) != std::string::npos)
                return seen.substr(at + marker.size(), seen.find('\n', at) - at - marker.size());
            struct pollfd ready = {fd, POLLIN, 0};
            if (::poll(&ready, 1, 100) <= 0) continue;
            char buffer[256];
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) break;
            seen.append(buffer, static_cast<std::size_t>(n));
        }
        ADD_FAILURE() << "openssl s_server did not say its port: " << seen;
        return "0";
    }

    GPid pid_ = 0;
    std::string port_ = "0";
};

TEST_F(TrustClientsTest, TlsHandshakeOverLoopbackUntilTheCaIsRemoved) {
    TestCertificate ca = make_ca(dir, "ca", "/CN=Handshake CA"), leaf = make_leaf(dir, "leaf", ca);
    // Another CA stays: OpenSSL refuses to load a CA file without any.
    ASSERT_EQ(
        cert_util({"install", "--type", "ca", "unrelated", make_ca(dir, "unrelated", "/CN=Unrelated").pem}).status,
        0);
    ASSERT_EQ(cert_util({"install", "--type", "ca", "handshake", ca.pem}).status, 0);
    LoopbackServer server(leaf);
    std::string address = server.address(), url = "https://" + address + "/";
    struct Client {
        const char *name;
        std::vector<std::string> argv;
    } clients[] = {
        {"s_client -CAfile",
         {"timeout", "20", "openssl", "s_client", "-connect", address, "-verify_return_error", "-CAfile", kBundle}},
        {"s_client -CApath",
         {"timeout", "20", "openssl", "s_client", "-connect", address, "-verify_return_error", "-CApath",
          kHashedDir}},
        {"curl --cacert", {"curl", "-sS", "-m", "20", "-o", "/dev/null", "--cacert", kBundle, url}},
        {"curl --capath", {"curl", "-sS", "-m", "20", "-o", "/dev/null", "--capath", kHashedDir, url}},
    };
    for (const Client &client : clients) {
        Outcome outcome = run(client.argv);
        EXPECT_EQ(outcome.status, 0) << client.name << ": " << outcome.err;
    }
    ASSERT_EQ(cert_util({"remove", "handshake"}).status, 0);
    for (const Client &client : clients) {
        Outcome outcome = run(client.argv);
        EXPECT_NE(outcome.status, 0) << client.name;
        // Refused for the certificate, not for want of a server.
        EXPECT_NE(outcome.err.find(client.argv[0] == "curl" ? "SSL certificate problem" : "verify error"),
                  std::string::npos)
            << client.name << ": " << outcome.err;
    }
}

// While CAs are installed and removed, readers that look up another CA that
// stays installed always find it, through the CA file and the directory.
TEST_F(TrustClientsTest, ReadersNeverSeeAHalfPublishedTrust) {
    constexpr auto kChanging = std::chrono::seconds(3), kLongest = std::chrono::seconds(60);
    constexpr int kRounds = 20;
    TestCertificate steady = make_ca(dir, "steady", "/CN=Steady CA"), leaf = make_leaf(dir, "leaf", steady);
    std::vector<std::string> others;
    for (int i = 0; i < 3; ++i)
        others.push_back(make_ca(dir, "other" + std::to_string(i), "/CN=Other " + std::to_string(i)).pem);
    ASSERT_EQ(cert_util({"install", "--type", "ca", "steady", steady.pem}).status, 0);

    std::atomic<bool> stop{false};
    std::mutex guard;
    std::vector<std::string> failures;
    std::atomic<int> lookups{0}, changes{0};
    auto reader = [&](const char *option, const char *trust) {
        while (!stop) {
            Outcome outcome = run({"openssl", "verify", option, trust, leaf.pem});
            ++lookups;
            if (outcome.status == 0) continue;
            std::lock_guard<std::mutex> hold(guard);
            failures.push_back(std::string(option) + ": " + outcome.out + outcome.err);
        }
    };
    std::thread file_reader(reader, "-CAfile", kBundle), dir_reader(reader, "-CApath", kHashedDir);
    // At least kChanging, and on a slow machine as long as it takes for
    // enough changes and lookups to meet, within a bound.
    auto start = std::chrono::steady_clock::now();
    auto enough = [&] {
        auto spent = std::chrono::steady_clock::now() - start;
        if (spent >= kLongest) return true;
        return spent >= kChanging && changes >= kRounds && lookups >= kRounds;
    };
    for (int round = 0; !enough(); ++round) {
        const std::string &other = others[static_cast<std::size_t>(round) % others.size()];
        std::string id = "other " + std::to_string(round);
        EXPECT_EQ(cert_util({"install", "--type", "ca", id, other}).status, 0);
        EXPECT_EQ(cert_util({"remove", id}).status, 0);
        changes += 2;
    }
    stop = true;
    file_reader.join();
    dir_reader.join();
    EXPECT_TRUE(failures.empty()) << failures.size() << " failed lookups, the first: " << failures.front();
    EXPECT_GE(lookups.load(), kRounds);
    EXPECT_GE(changes.load(), kRounds);
}

}  // namespace
}  // namespace tooltest
