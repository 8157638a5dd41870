// An application's view of the sets: a TLS server that reads its
// certificate from one set's "cert.pem" is verified by a client that trusts
// another set's "ca.pem", before and after the certificate is replaced. The
// server listens on 127.0.0.1 alone, on a port that the system picks, and
// ends by itself after one connection or a time bound.
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <regex>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tool_support.h"

namespace tooltest {
namespace {

constexpr auto kServerBound = std::chrono::seconds(20);

// An `openssl s_server` for one connection, killed at the end of its bound.
class Server {
public:
    Server(const std::string &certificate, const std::string &key, std::string log) : log_(std::move(log)) {
        // Its standard input stays open while it lives: at its end, s_server ends.
        int input[2];
        if (::pipe2(input, O_CLOEXEC) != 0) return;
        std::fflush(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            std::FILE *output = std::freopen(log_.c_str(), "w", stdout);
            if (!output || ::dup2(STDOUT_FILENO, STDERR_FILENO) < 0 || ::dup2(input[0], STDIN_FILENO) < 0)
                _exit(127);
            ::close(input[1]);
            std::string bound = std::to_string(kServerBound.count());
            ::execlp("timeout", "timeout", bound.c_str(), "openssl", "s_server", "-accept", "127.0.0.1:0", "-cert",
                     certificate.c_str(), "-key", key.c_str(), "-naccept", "1", nullptr);
            _exit(127);
        }
        ::close(input[0]);
        input_ = input[1];
    }
    ~Server() {
        if (input_ >= 0) ::close(input_);
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    // The port that it listens on, once it says so; 0 when it does not in time.
    int port() const {
        static const std::regex accept("ACCEPT 127\\.0\\.0\\.1:([0-9]+)");
        for (auto end = std::chrono::steady_clock::now() + kServerBound; std::chrono::steady_clock::now() < end;) {
            std::smatch found;
            std::string log = test::read_file(log_);
            if (std::regex_search(log, found, accept)) return std::stoi(found[1]);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return 0;
    }

private:
    std::string log_;
    pid_t pid_ = -1;
    int input_ = -1;
};

// What a client that trusts `ca_file` alone is served: the server's
// certificate, or "" when it does not verify.
std::string served_certificate(int port, const std::string &ca_file) {
    std::string bound = std::to_string(kServerBound.count());
    Outcome client = run({"sh", "-c",
                          "timeout " + bound + " openssl s_client -connect 127.0.0.1:" + std::to_string(port) +
                              " -CAfile '" + ca_file + "' -verify_return_error -showcerts </dev/null"});
    if (client.status != 0 || client.out.find("Verify return code: 0 (ok)") == std::string::npos) {
        ADD_FAILURE() << "the client did not verify the server: " << client.out << client.err;
        return "";
    }
    std::size_t begin = client.out.find("-----BEGIN CERTIFICATE-----");
    std::size_t end = client.out.find("-----END CERTIFICATE-----\n", begin);
    if (begin == std::string::npos || end == std::string::npos) return "";
    return client.out.substr(begin, end + 26 - begin);
}

class ApplicationViewTest : public ToolTest {};

TEST_F(ApplicationViewTest, AServerOfOneSetIsVerifiedThroughAnothersCaFile) {
    REQUIRE_REAL_ROOT();  // the sets' files go to other accounts
    add_account("web", 4101);
    add_account("client", 4102);
    TempDir dir;
    std::string root = sign_certificate(dir, "root", "/CN=application root", dir / "root.pem", "20250101000000Z",
                                        "20450101000000Z", true);
    std::string first = sign_certificate(dir, "first", "/CN=localhost", root, "20250101000000Z", "20450101000000Z");
    std::string renewed = sign_certificate(dir, "renewed", "/CN=localhost", root, "20250101000000Z",
                                           "20450101000000Z");
    ASSERT_EQ(cert_util({"install", "--type", "ca", "root", root}).status, 0);
    ASSERT_EQ(cert_util({"install", "server", first}).status, 0);
    ASSERT_EQ(cert_util(
                  {"set", "add", "web", "--dir", "apps/web", "--owner", "web", "--group", "web", "--cert", "server"})
                  .status,
              0);
    ASSERT_EQ(cert_util({"set", "add", "client", "--dir", "apps/client", "--owner", "client", "--group", "client",
                         "--ca", "root"})
                  .status,
              0);

    {
        Server server("/etc/certs/apps/web/cert.pem", dir / "first.key", dir / "first.log");
        int port = server.port();
        ASSERT_NE(port, 0) << test::read_file(dir / "first.log");
        EXPECT_EQ(served_certificate(port, "/etc/certs/apps/client/ca.pem"), test::read_file(first));
    }
    ASSERT_EQ(cert_util({"replace", "server", renewed}).status, 0);
    {
        Server server("/etc/certs/apps/web/cert.pem", dir / "renewed.key", dir / "renewed.log");
        int port = server.port();
        ASSERT_NE(port, 0) << test::read_file(dir / "renewed.log");
        EXPECT_EQ(served_certificate(port, "/etc/certs/apps/client/ca.pem"), test::read_file(renewed));
    }
}

}  // namespace
}  // namespace tooltest
